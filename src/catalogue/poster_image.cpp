#include "catalogue/poster_image.h"

#include <gif_lib.h>
#include <spng.h>
#include <webp/decode.h>

// libjpeg's header needs the standard types declared before it.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <zimg.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace nuvelta {

namespace {

// A decoded picture whose rows are `stride` bytes apart, in RGB or, where the
// decoder gives it cheaper, RGBA whose alpha is then left unread.
struct Decoded {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::size_t stride = 0;
  std::size_t size = 0;
  std::unique_ptr<std::uint8_t[]> pixels;  // not cleared: every decoder writes every row
  std::string error;

  void allocate(int w, int h, int bytes_per_pixel = 3) {
    width = w;
    height = h;
    channels = bytes_per_pixel;
    stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes_per_pixel);
    size = stride * static_cast<std::size_t>(h);
    pixels = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  }
  std::uint8_t* row(int y) { return pixels.get() + stride * static_cast<std::size_t>(y); }
};

Decoded failed(std::string error) {
  Decoded decoded;
  decoded.error = std::move(error);
  return decoded;
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// Nothing when the size is acceptable, else why not.
std::string check_size(std::uint64_t width, std::uint64_t height, const PosterImageLimits& limits) {
  if (width == 0 || height == 0)
    return "the image has no pixels (" + size_text(width, height) + ")";
  if (width > static_cast<std::uint64_t>(INT32_MAX / 4) ||
      height > static_cast<std::uint64_t>(INT32_MAX / 4) || width * height > limits.max_pixels) {
    return "the image is too large: " + size_text(width, height) + " pixels, at most " +
           std::to_string(limits.max_pixels) + " pixels are decoded";
  }
  return {};
}

// --- JPEG ----------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  std::string message;
  int max_scans = 0;
};

std::string jpeg_message(j_common_ptr info) {
  std::array<char, JMSG_LENGTH_MAX> text{};
  (*info->err->format_message)(info, text.data());
  return text.data();
}

[[noreturn]] void jpeg_fail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (errors->message.empty()) errors->message = jpeg_message(info);
  std::longjmp(errors->jump, 1);
}

void jpeg_on_message(j_common_ptr info, int level) {
  // A file that ends early is padded by the library with a warning; such a
  // picture is incomplete, so it is refused like any other damage. Other
  // warnings (stray bytes between markers) are tolerated.
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    errors->message = "the JPEG data ends early: " + jpeg_message(info);
    std::longjmp(errors->jump, 1);
  }
}

void jpeg_on_progress(j_common_ptr info) {
  if (info->is_decompressor == 0) return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (errors->max_scans > 0 && decompress->input_scan_number > errors->max_scans) {
    errors->message =
        "the progressive JPEG has more than " + std::to_string(errors->max_scans) + " scans";
    std::longjmp(errors->jump, 1);
  }
}

// The smallest scale M/8 at which the picture is still at least `want_w` x
// `want_h` (libjpeg rounds the scaled size up). Only the scales whose chroma
// lines up with the luma are used: at 3/8, 5/8 and 7/8 the subsampled
// colour planes come out visibly shifted.
unsigned jpeg_scale_for(unsigned width, unsigned height, int want_w, int want_h) {
  if (want_w <= 0 || want_h <= 0) return 8;
  for (const unsigned m : {1U, 2U, 4U, 6U}) {
    const unsigned scaled_w = (width * m + 7) / 8;
    const unsigned scaled_h = (height * m + 7) / 8;
    if (scaled_w >= static_cast<unsigned>(want_w) && scaled_h >= static_cast<unsigned>(want_h)) {
      return m;
    }
  }
  return 8;
}

// The state that must survive a longjmp lives outside the function that
// calls setjmp.
struct JpegJob {
  jpeg_decompress_struct info{};
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  Decoded out;
  bool created = false;

  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

bool run_jpeg(JpegJob& job, std::string_view bytes, const PosterImageLimits& limits, int want_w,
              int want_h) {
  if (setjmp(job.errors.jump) != 0) return false;
  jpeg_create_decompress(&job.info);
  job.created = true;
  // Set after creation, which clears everything but the error handler.
  job.info.progress = &job.progress;
  jpeg_mem_src(&job.info, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&job.info, TRUE);
  job.errors.message = check_size(job.info.image_width, job.info.image_height, limits);
  if (!job.errors.message.empty()) return false;
  if (job.info.jpeg_color_space == JCS_CMYK || job.info.jpeg_color_space == JCS_YCCK) {
    job.errors.message = "CMYK JPEG images are not supported";
    return false;
  }
  job.info.out_color_space = JCS_RGB;
  job.info.scale_num = jpeg_scale_for(job.info.image_width, job.info.image_height, want_w, want_h);
  job.info.scale_denom = 8;
  jpeg_calc_output_dimensions(&job.info);
  job.out.allocate(static_cast<int>(job.info.output_width),
                   static_cast<int>(job.info.output_height));
  // A progressive file is read whole here, scan by scan.
  jpeg_start_decompress(&job.info);
  while (job.info.output_scanline < job.info.output_height) {
    JSAMPROW row = job.out.row(static_cast<int>(job.info.output_scanline));
    if (jpeg_read_scanlines(&job.info, &row, 1) != 1) {
      job.errors.message = "the JPEG data ends early";
      return false;
    }
  }
  jpeg_finish_decompress(&job.info);
  return true;
}

Decoded decode_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                    int want_h) {
  auto job = std::make_unique<JpegJob>();
  job->info.err = jpeg_std_error(&job->errors.manager);
  job->errors.manager.error_exit = jpeg_fail;
  job->errors.manager.emit_message = jpeg_on_message;
  job->errors.max_scans = limits.max_jpeg_scans;
  job->progress.progress_monitor = jpeg_on_progress;
  if (!run_jpeg(*job, bytes, limits, want_w, want_h)) {
    return failed(job->errors.message.empty() ? "the JPEG image cannot be decoded"
                                              : "JPEG: " + job->errors.message);
  }
  return std::move(job->out);
}

// --- PNG -----------------------------------------------------------------------

struct SpngDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

Decoded decode_png(std::string_view bytes, const PosterImageLimits& limits) {
  std::unique_ptr<spng_ctx, SpngDeleter> context(spng_ctx_new(0));
  if (!context) return failed("PNG: out of memory");
  spng_ctx* png = context.get();
  // Ancillary chunks are bounded too, so that text chunks cannot eat memory.
  spng_set_chunk_limits(png, std::size_t{8} << 20, std::size_t{16} << 20);
  spng_set_png_buffer(png, bytes.data(), bytes.size());
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(png, &header); error != 0) {
    return failed(std::string("PNG: ") + spng_strerror(error));
  }
  if (std::string size_error = check_size(header.width, header.height, limits);
      !size_error.empty()) {
    return failed(std::move(size_error));
  }
  // 8-bit RGBA is taken as it is stored, its alpha then skipped; every
  // other kind is expanded to RGB by the library.
  const bool rgba = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA && header.bit_depth == 8;
  const int format = rgba ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  if (const int error = spng_decode_image(png, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE);
      error != 0) {
    return failed(std::string("PNG: ") + spng_strerror(error));
  }
  Decoded out;
  out.allocate(static_cast<int>(header.width), static_cast<int>(header.height), rgba ? 4 : 3);
  const std::size_t row_bytes = out.stride;
  int error = 0;
  do {
    spng_row_info row{};
    error = spng_get_row_info(png, &row);
    if (error != 0) break;
    error = spng_decode_row(png, out.row(static_cast<int>(row.row_num)), row_bytes);
  } while (error == 0);
  if (error != SPNG_EOI) return failed(std::string("PNG: ") + spng_strerror(error));
  return out;
}

// --- GIF -----------------------------------------------------------------------

struct GifSource {
  std::string_view bytes;
  std::size_t offset = 0;
};

int gif_read(GifFileType* file, GifByteType* into, int length) {
  auto* source = static_cast<GifSource*>(file->UserData);
  const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t count = std::min(wanted, source->bytes.size() - source->offset);
  std::memcpy(into, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text != nullptr ? text : "the data cannot be decoded");
}

Decoded decode_gif(std::string_view bytes, const PosterImageLimits& limits) {
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gif_read, &error));
  if (!file) return failed(gif_error(error));
  GifFileType* gif = file.get();
  const auto screen_w = static_cast<std::uint64_t>(std::max(0, gif->SWidth));
  const auto screen_h = static_cast<std::uint64_t>(std::max(0, gif->SHeight));
  if (std::string size_error = check_size(screen_w, screen_h, limits); !size_error.empty()) {
    return failed(std::move(size_error));
  }
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return failed("GIF: the file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 &&
          (block[1] & 0x01) != 0) {
        transparent = block[4];
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    // The first frame, placed on the logical screen. What it leaves
    // uncovered shows palette entry 0, or the transparent entry when the
    // frame has one.
    if (DGifGetImageDesc(gif) == GIF_ERROR) return failed(gif_error(gif->Error));
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return failed("GIF: the first frame is empty");
    if (std::string size_error = check_size(static_cast<std::uint64_t>(frame.Width),
                                            static_cast<std::uint64_t>(frame.Height), limits);
        !size_error.empty()) {
      return failed(std::move(size_error));
    }
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    if (map != nullptr) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        palette[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green,
                                                map->Colors[i].Blue};
      }
    } else {
      for (std::size_t i = 0; i < palette.size(); ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        palette[i] = {grey, grey, grey};
      }
    }
    const int fill = transparent >= 0 ? transparent : 0;
    Decoded out;
    out.allocate(static_cast<int>(screen_w), static_cast<int>(screen_h));
    const bool covers = frame.Left <= 0 && frame.Top <= 0 &&
                        frame.Left + frame.Width >= out.width &&
                        frame.Top + frame.Height >= out.height;
    if (!covers) {
      const auto& colour = palette[static_cast<std::size_t>(fill)];
      for (int y = 0; y < out.height; ++y) {
        std::uint8_t* row = out.row(y);
        for (std::size_t x = 0; x < static_cast<std::size_t>(out.width); ++x) {
          row[3 * x] = colour[0];
          row[3 * x + 1] = colour[1];
          row[3 * x + 2] = colour[2];
        }
      }
    }
    // Rows in the order the file holds them: interlaced files in four passes.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(frame.Height));
    if (frame.Interlace) {
      constexpr std::array<int, 4> kStart{0, 4, 2, 1};
      constexpr std::array<int, 4> kStep{8, 8, 4, 2};
      for (std::size_t pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.Height; ++y) order.push_back(y);
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
    for (const int frame_y : order) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        return failed(gif_error(gif->Error));
      }
      const int y = frame.Top + frame_y;
      if (y < 0 || y >= out.height) continue;
      std::uint8_t* row = out.row(y);
      const int first = std::max(0, -frame.Left);
      const int last = std::min(frame.Width, out.width - frame.Left);
      for (int x = first; x < last; ++x) {
        const auto& colour = palette[line[static_cast<std::size_t>(x)]];
        std::uint8_t* pixel = row + static_cast<std::size_t>(frame.Left + x) * 3;
        pixel[0] = colour[0];
        pixel[1] = colour[1];
        pixel[2] = colour[2];
      }
    }
    return out;
  }
}

// --- WebP ----------------------------------------------------------------------

Decoded decode_webp(std::string_view bytes, const PosterImageLimits& limits) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    return failed("WebP: the header cannot be read");
  }
  if (features.has_animation != 0) return failed("WebP: animated images are not supported");
  if (std::string size_error = check_size(static_cast<std::uint64_t>(features.width),
                                          static_cast<std::uint64_t>(features.height), limits);
      !size_error.empty()) {
    return failed(std::move(size_error));
  }
  Decoded out;
  out.allocate(features.width, features.height);
  if (WebPDecodeRGBInto(data, bytes.size(), out.pixels.get(), out.size,
                        static_cast<int>(out.stride)) == nullptr) {
    return failed("WebP: the image cannot be decoded");
  }
  return out;
}

Decoded decode_any(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                   int want_h) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg: return decode_jpeg(bytes, limits, want_w, want_h);
    case ImageFormat::Png: return decode_png(bytes, limits);
    case ImageFormat::Gif: return decode_gif(bytes, limits);
    case ImageFormat::WebP: return decode_webp(bytes, limits);
    case ImageFormat::Unknown: break;
  }
  if (bytes.empty()) return failed("the reply is empty, not an image");
  return failed("the data is not an image in a known format");
}

// --- Resize --------------------------------------------------------------------

// Plane rows for the resizer start on 64-byte boundaries, as its vector code
// requires.
constexpr std::size_t kPlaneAlignment = 64;

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t, FreeDeleter>;

AlignedBlock aligned_block(std::size_t bytes) {
  const std::size_t rounded = (bytes + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
  return AlignedBlock(static_cast<std::uint8_t*>(
      std::aligned_alloc(kPlaneAlignment, std::max<std::size_t>(rounded, kPlaneAlignment))));
}

struct GraphDeleter {
  void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};

// A resize graph from one size to another. Building one costs more than
// running it, and posters come in few sizes, so each thread keeps the last
// few it built.
struct ResizeGraph {
  int src_w = 0;
  int src_h = 0;
  int dst_w = 0;
  int dst_h = 0;
  std::unique_ptr<zimg_filter_graph, GraphDeleter> graph;
  unsigned input_lines = 0;
  unsigned output_lines = 0;
  std::size_t tmp_bytes = 0;
};

std::string zimg_error() {
  std::array<char, 256> text{};
  zimg_get_last_error(text.data(), text.size());
  return text.data();
}

zimg_image_format rgb_format(int width, int height) {
  zimg_image_format format;
  zimg_image_format_default(&format, ZIMG_API_VERSION);
  format.width = static_cast<unsigned>(width);
  format.height = static_cast<unsigned>(height);
  format.pixel_type = ZIMG_PIXEL_BYTE;
  format.color_family = ZIMG_COLOR_RGB;
  format.matrix_coefficients = ZIMG_MATRIX_RGB;
  format.pixel_range = ZIMG_RANGE_FULL;
  return format;
}

const ResizeGraph* resize_graph(int src_w, int src_h, int dst_w, int dst_h, std::string& error) {
  constexpr std::size_t kKept = 4;
  thread_local std::vector<ResizeGraph> kept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const ResizeGraph& entry = kept[i];
    if (entry.src_w == src_w && entry.src_h == src_h && entry.dst_w == dst_w &&
        entry.dst_h == dst_h) {
      if (i != 0)
        std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                    kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &kept.front();
    }
  }
  const zimg_image_format from = rgb_format(src_w, src_h);
  const zimg_image_format to = rgb_format(dst_w, dst_h);
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  // Three lobes; the library widens the kernel by the factor when shrinking.
  params.resample_filter = ZIMG_RESIZE_LANCZOS;
  params.filter_param_a = 3;
  params.dither_type = ZIMG_DITHER_NONE;
  ResizeGraph entry;
  entry.graph.reset(zimg_filter_graph_build(&from, &to, &params));
  if (!entry.graph) {
    error = zimg_error();
    return nullptr;
  }
  if (zimg_filter_graph_get_input_buffering(entry.graph.get(), &entry.input_lines) != 0 ||
      zimg_filter_graph_get_output_buffering(entry.graph.get(), &entry.output_lines) != 0 ||
      zimg_filter_graph_get_tmp_size(entry.graph.get(), &entry.tmp_bytes) != 0) {
    error = zimg_error();
    return nullptr;
  }
  entry.src_w = src_w;
  entry.src_h = src_h;
  entry.dst_w = dst_w;
  entry.dst_h = dst_h;
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(entry));
  return &kept.front();
}

// Three planes of a ring of rows, as the resizer reads and writes them; the
// rows are moved to and from the interleaved pictures as it asks.
struct PlaneRing {
  std::array<AlignedBlock, 3> planes;
  std::size_t stride = 0;
  unsigned mask = 0;

  bool allocate(int width, int height, unsigned lines) {
    mask = zimg_select_buffer_mask(lines);
    const auto rows = mask == ZIMG_BUFFER_MAX ? static_cast<std::size_t>(height)
                                              : static_cast<std::size_t>(mask) + 1;
    stride =
        (static_cast<std::size_t>(width) + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
    for (auto& plane : planes) {
      plane = aligned_block(stride * rows);
      if (!plane) return false;
    }
    return true;
  }
  std::uint8_t* row(std::size_t plane, unsigned y) const {
    return planes[plane].get() + static_cast<std::size_t>(y & mask) * stride;
  }
};

struct Interleaved {
  std::uint8_t* pixels;
  std::size_t stride;
  const PlaneRing* ring;
};

template <std::size_t kChannels>
int unpack_rows(void* user, unsigned y, unsigned left, unsigned right) {
  const auto* job = static_cast<const Interleaved*>(user);
  const std::uint8_t* from = job->pixels + job->stride * y;
  std::uint8_t* r = job->ring->row(0, y);
  std::uint8_t* g = job->ring->row(1, y);
  std::uint8_t* b = job->ring->row(2, y);
  for (std::size_t x = left; x < right; ++x) {
    r[x] = from[kChannels * x];
    g[x] = from[kChannels * x + 1];
    b[x] = from[kChannels * x + 2];
  }
  return 0;
}

int pack_rows(void* user, unsigned y, unsigned left, unsigned right) {
  const auto* job = static_cast<const Interleaved*>(user);
  std::uint8_t* to = job->pixels + job->stride * y;
  const std::uint8_t* r = job->ring->row(0, y);
  const std::uint8_t* g = job->ring->row(1, y);
  const std::uint8_t* b = job->ring->row(2, y);
  for (std::size_t x = left; x < right; ++x) {
    to[3 * x] = r[x];
    to[3 * x + 1] = g[x];
    to[3 * x + 2] = b[x];
  }
  return 0;
}

// Resizes rows of `channels` bytes a pixel (RGB, or RGBA whose alpha is
// skipped) to packed RGB.
PosterImageResult resize_rows(const std::uint8_t* pixels, std::size_t stride, int channels,
                              int src_w, int src_h, int width, int height) {
  PosterImageResult result;
  if (width <= 0 || height <= 0) {
    result.error =
        "the poster size " + size_text(std::max(width, 0), std::max(height, 0)) + " is empty";
    return result;
  }
  const std::size_t packed = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> out(packed * static_cast<std::size_t>(height));
  if (src_w == width && src_h == height) {
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* from = pixels + stride * static_cast<std::size_t>(y);
      std::uint8_t* to = out.data() + packed * static_cast<std::size_t>(y);
      if (channels == 3) {
        std::memcpy(to, from, packed);
      } else {
        const auto step = static_cast<std::size_t>(channels);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
          std::memcpy(to + 3 * x, from + step * x, 3);
        }
      }
    }
  } else {
    std::string error;
    const ResizeGraph* graph = resize_graph(src_w, src_h, width, height, error);
    PlaneRing input;
    PlaneRing output;
    AlignedBlock tmp;
    if (graph != nullptr) {
      tmp = aligned_block(graph->tmp_bytes);
      if (!tmp || !input.allocate(src_w, src_h, graph->input_lines) ||
          !output.allocate(width, height, graph->output_lines)) {
        error = "out of memory";
      }
    }
    if (error.empty()) {
      zimg_image_buffer_const from{};
      from.version = ZIMG_API_VERSION;
      zimg_image_buffer to{};
      to.version = ZIMG_API_VERSION;
      for (std::size_t p = 0; p < 3; ++p) {
        from.plane[p].data = input.planes[p].get();
        from.plane[p].stride = static_cast<std::ptrdiff_t>(input.stride);
        from.plane[p].mask = input.mask;
        to.plane[p].data = output.planes[p].get();
        to.plane[p].stride = static_cast<std::ptrdiff_t>(output.stride);
        to.plane[p].mask = output.mask;
      }
      Interleaved source{const_cast<std::uint8_t*>(pixels), stride, &input};
      Interleaved target{out.data(), packed, &output};
      const zimg_filter_graph_callback unpack = channels == 4 ? unpack_rows<4> : unpack_rows<3>;
      if (zimg_filter_graph_process(graph->graph.get(), &from, &to, tmp.get(), unpack, &source,
                                    pack_rows, &target) != 0) {
        error = zimg_error();
      }
    }
    if (!error.empty()) {
      result.error = "the picture cannot be scaled from " + size_text(src_w, src_h) + " to " +
                     size_text(width, height) + ": " + error;
      return result;
    }
  }
  result.picture.width = width;
  result.picture.height = height;
  result.picture.rgb = std::move(out);
  return result;
}

}  // namespace

ImageFormat sniff_image_format(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3)) {
    return ImageFormat::Jpeg;
  }
  if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) {
    return ImageFormat::Png;
  }
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
    return ImageFormat::Gif;
  }
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return ImageFormat::WebP;
  }
  return ImageFormat::Unknown;
}

PosterImageResult decode_rgb(std::string_view bytes, const PosterImageLimits& limits,
                             int at_least_width, int at_least_height) {
  Decoded decoded = decode_any(bytes, limits, at_least_width, at_least_height);
  PosterImageResult result;
  if (!decoded.error.empty()) {
    result.error = std::move(decoded.error);
    return result;
  }
  return resize_rows(decoded.pixels.get(), decoded.stride, decoded.channels, decoded.width,
                     decoded.height, decoded.width, decoded.height);
}

PosterImageResult resize_lanczos(const RgbPicture& picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() <
          static_cast<std::size_t>(picture.width) * 3 * static_cast<std::size_t>(picture.height)) {
    PosterImageResult result;
    result.error = "there is no picture to scale";
    return result;
  }
  return resize_rows(picture.rgb.data(), static_cast<std::size_t>(picture.width) * 3, 3,
                     picture.width, picture.height, width, height);
}

PosterImageResult make_poster_picture(std::string_view bytes, int width, int height,
                                      const PosterImageLimits& limits) {
  if (width <= 0 || height <= 0) {
    PosterImageResult result;
    result.error =
        "the poster size " + size_text(std::max(width, 0), std::max(height, 0)) + " is empty";
    return result;
  }
  // Each side at least 1.75 times the target: with the even DCT scales that
  // keeps the result within a few hundredths of a grey level of the
  // full-size path, at a fraction of its cost.
  const auto at_least = [](int side) { return (side * 7 + 3) / 4; };
  Decoded decoded = decode_any(bytes, limits, at_least(width), at_least(height));
  if (!decoded.error.empty()) {
    PosterImageResult result;
    result.error = std::move(decoded.error);
    return result;
  }
  return resize_rows(decoded.pixels.get(), decoded.stride, decoded.channels, decoded.width,
                     decoded.height, width, height);
}

}  // namespace nuvelta
