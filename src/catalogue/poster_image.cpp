#include "catalogue/poster_image.h"

#include <webp/decode.h>

// libjpeg's header needs the standard types declared before it.
#include <csetjmp>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <zimg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "catalogue/poster_decoded.h"

namespace nuvelta {

namespace poster_detail {

AlignedBlock aligned_block(std::size_t bytes) {
  const std::size_t rounded = aligned_stride(std::max<std::size_t>(bytes, 1));
  return AlignedBlock(static_cast<std::uint8_t*>(std::aligned_alloc(kPlaneAlignment, rounded)));
}

bool Plane::allocate(int w, int h, std::size_t min_stride) {
  width = w;
  height = h;
  stride = aligned_stride(std::max(static_cast<std::size_t>(w), min_stride));
  data = aligned_block(stride * static_cast<std::size_t>(h));
  return data != nullptr;
}

bool Decoded::allocate(int w, int h, int bytes_per_pixel) {
  width = w;
  height = h;
  channels = bytes_per_pixel;
  stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(bytes_per_pixel);
  pixels = aligned_block(stride * static_cast<std::size_t>(h));
  origin = pixels.get();
  return pixels != nullptr;
}

Decoded failed(std::string error) {
  Decoded decoded;
  decoded.error = std::move(error);
  return decoded;
}

std::string size_text(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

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

RgbPicture to_rgb(const Decoded& decoded) {
  RgbPicture picture;
  picture.width = decoded.width;
  picture.height = decoded.height;
  const auto width = static_cast<std::size_t>(decoded.width);
  picture.rgb.resize(width * 3 * static_cast<std::size_t>(decoded.height));
  for (int y = 0; y < decoded.height; ++y) {
    const std::uint8_t* from = decoded.row(y);
    std::uint8_t* to = picture.rgb.data() + width * 3 * static_cast<std::size_t>(y);
    if (decoded.layout == Decoded::Layout::Indexed) {
      for (std::size_t x = 0; x < width; ++x)
        std::memcpy(to + 3 * x, decoded.palette[from[x]].data(), 3);
    } else if (decoded.channels == 3) {
      std::memcpy(to, from, width * 3);
    } else {
      const auto step = static_cast<std::size_t>(decoded.channels);
      for (std::size_t x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + step * x, 3);
    }
  }
  return picture;
}

}  // namespace poster_detail

namespace {

using poster_detail::aligned_block;
using poster_detail::AlignedBlock;
using poster_detail::check_size;
using poster_detail::Decoded;
using poster_detail::failed;
using poster_detail::Plane;
using poster_detail::size_text;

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
// lines up with the luma are used: at 3/8, 5/8 and 7/8 the library's
// upsampled colour planes come out visibly shifted.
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
  bool raw_unsuitable = false;  // the raw planes cannot be used; decode to RGB instead
  std::array<std::vector<JSAMPROW>, 3> rows;

  explicit JpegJob(const PosterImageLimits& limits) {
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpeg_fail;
    errors.manager.emit_message = jpeg_on_message;
    errors.max_scans = limits.max_jpeg_scans;
    progress.progress_monitor = jpeg_on_progress;
  }
  ~JpegJob() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

bool start_jpeg(JpegJob& job, std::string_view bytes, const PosterImageLimits& limits) {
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
  return true;
}

bool run_jpeg(JpegJob& job, std::string_view bytes, const PosterImageLimits& limits, int want_w,
              int want_h) {
  if (setjmp(job.errors.jump) != 0) return false;
  if (!start_jpeg(job, bytes, limits)) return false;
  job.info.out_color_space = JCS_RGB;
  job.info.scale_num = jpeg_scale_for(job.info.image_width, job.info.image_height, want_w, want_h);
  job.info.scale_denom = 8;
  jpeg_calc_output_dimensions(&job.info);
  if (!job.out.allocate(static_cast<int>(job.info.output_width),
                        static_cast<int>(job.info.output_height))) {
    job.errors.message = "out of memory";
    return false;
  }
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

// log2 of `ratio` when it is 1, 2 or 4, else -1.
int shift_of(unsigned ratio) {
  switch (ratio) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
  }
}

// The YCbCr planes as the file holds them, at a DCT scale near the target,
// without the library's upsampling and colour conversion.
bool run_jpeg_raw(JpegJob& job, std::string_view bytes, const PosterImageLimits& limits, int want_w,
                  int want_h) {
  if (setjmp(job.errors.jump) != 0) return false;
  if (!start_jpeg(job, bytes, limits)) return false;
  jpeg_decompress_struct& info = job.info;
  const auto unsuitable = [&job] {
    job.raw_unsuitable = true;
    return false;
  };
  if (info.num_components != 3 || info.jpeg_color_space != JCS_YCbCr) return unsuitable();
  const jpeg_component_info* comp = info.comp_info;
  if (comp[1].h_samp_factor != comp[2].h_samp_factor ||
      comp[1].v_samp_factor != comp[2].v_samp_factor ||
      comp[0].h_samp_factor != info.max_h_samp_factor ||
      comp[0].v_samp_factor != info.max_v_samp_factor) {
    return unsuitable();
  }
  info.raw_data_out = TRUE;
  info.out_color_space = JCS_YCbCr;
  // The smallest scale M/8 from 2/8 up at which every plane, the colour
  // ones too, is still at least the target: the resizer then only ever
  // shrinks them. 1/8 is never used: it keeps only each block's mean. A
  // poster larger than the colour planes can be is left to the library's
  // upsampling, as other decoders do it.
  unsigned scale = 0;
  for (unsigned m = 2; m <= 8 && scale == 0; ++m) {
    info.scale_num = m;
    info.scale_denom = 8;
    jpeg_calc_output_dimensions(&info);
    bool large_enough = true;
    for (int c = 0; c < 3; ++c) {
      large_enough = large_enough &&
                     info.comp_info[c].downsampled_width >= static_cast<JDIMENSION>(want_w) &&
                     info.comp_info[c].downsampled_height >= static_cast<JDIMENSION>(want_h);
    }
    if (large_enough) scale = m;
  }
  if (scale == 0) return unsuitable();
  jpeg_start_decompress(&info);

  // How much smaller the colour planes come out than the luma.
  const unsigned across_luma =
      static_cast<unsigned>(comp[0].h_samp_factor * comp[0].DCT_scaled_size);
  const unsigned across_chroma =
      static_cast<unsigned>(comp[1].h_samp_factor * comp[1].DCT_scaled_size);
  const unsigned down_luma = static_cast<unsigned>(comp[0].v_samp_factor * comp[0].DCT_scaled_size);
  const unsigned down_chroma =
      static_cast<unsigned>(comp[1].v_samp_factor * comp[1].DCT_scaled_size);
  if (across_chroma == 0 || down_chroma == 0 || across_luma % across_chroma != 0 ||
      down_luma % down_chroma != 0 || comp[1].DCT_scaled_size != comp[2].DCT_scaled_size) {
    return unsuitable();
  }
  const int shift_x = shift_of(across_luma / across_chroma);
  const int shift_y = shift_of(down_luma / down_chroma);
  if (shift_x < 0 || shift_y < 0) return unsuitable();

  Decoded& out = job.out;
  out.layout = Decoded::Layout::YCbCr;
  out.width = static_cast<int>(comp[0].downsampled_width);
  out.height = static_cast<int>(comp[0].downsampled_height);
  out.chroma_shift_x = shift_x;
  out.chroma_shift_y = shift_y;
  out.extent_w = static_cast<double>(info.image_width) * scale / 8.0;
  out.extent_h = static_cast<double>(info.image_height) * scale / 8.0;
  const unsigned imcu_rows = info.total_iMCU_rows;
  for (std::size_t c = 0; c < 3; ++c) {
    const jpeg_component_info& component = comp[c];
    const auto lines = static_cast<unsigned>(component.v_samp_factor * component.DCT_scaled_size);
    const auto written_w = static_cast<std::size_t>(component.width_in_blocks) *
                           static_cast<std::size_t>(component.DCT_scaled_size);
    Plane& plane = out.planes[c];
    if (!plane.allocate(static_cast<int>(component.downsampled_width),
                        static_cast<int>(imcu_rows * lines), written_w)) {
      job.errors.message = "out of memory";
      return false;
    }
    plane.height = static_cast<int>(component.downsampled_height);
    job.rows[c].resize(lines);
  }
  const auto lines_per_call =
      static_cast<JDIMENSION>(info.max_v_samp_factor * info.min_DCT_scaled_size);
  for (unsigned imcu = 0; imcu < imcu_rows && info.output_scanline < info.output_height; ++imcu) {
    std::array<JSAMPARRAY, 3> planes{};
    for (std::size_t c = 0; c < 3; ++c) {
      const std::size_t lines = job.rows[c].size();
      for (std::size_t r = 0; r < lines; ++r) {
        job.rows[c][r] = out.planes[c].data.get() + out.planes[c].stride * (imcu * lines + r);
      }
      planes[c] = job.rows[c].data();
    }
    if (jpeg_read_raw_data(&info, planes.data(), lines_per_call) == 0) {
      job.errors.message = "the JPEG data ends early";
      return false;
    }
  }
  if (info.output_scanline < info.output_height) {
    job.errors.message = "the JPEG data ends early";
    return false;
  }
  jpeg_finish_decompress(&info);
  return true;
}

Decoded jpeg_failure(const JpegJob& job) {
  return failed(job.errors.message.empty() ? "the JPEG image cannot be decoded"
                                           : "JPEG: " + job.errors.message);
}

Decoded decode_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                    int want_h) {
  auto job = std::make_unique<JpegJob>(limits);
  if (!run_jpeg(*job, bytes, limits, want_w, want_h)) return jpeg_failure(*job);
  return std::move(job->out);
}

// For a poster of `want_w` x `want_h`: the raw planes where the file allows,
// else RGB at a scale that keeps each side at least 1.75 times the target
// (with the library's upsampling, that keeps the result within a few
// hundredths of a grey level of the full-size path).
Decoded decode_jpeg_for_poster(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                               int want_h) {
  {
    auto job = std::make_unique<JpegJob>(limits);
    if (run_jpeg_raw(*job, bytes, limits, want_w, want_h)) return std::move(job->out);
    if (!job->raw_unsuitable) return jpeg_failure(*job);
  }
  const auto at_least = [](int side) { return (side * 7 + 3) / 4; };
  return decode_jpeg(bytes, limits, at_least(want_w), at_least(want_h));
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
  if (!out.allocate(features.width, features.height)) return failed("WebP: out of memory");
  if (WebPDecodeRGBInto(data, bytes.size(), out.pixels.get(), out.stride * out.height,
                        static_cast<int>(out.stride)) == nullptr) {
    return failed("WebP: the image cannot be decoded");
  }
  return out;
}

Decoded unknown_format(std::string_view bytes) {
  if (bytes.empty()) return failed("the reply is empty, not an image");
  return failed("the data is not an image in a known format");
}

Decoded decode_any(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                   int want_h) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg: return decode_jpeg(bytes, limits, want_w, want_h);
    case ImageFormat::Png: return poster_detail::decode_png(bytes, limits);
    case ImageFormat::Gif: return poster_detail::decode_gif(bytes, limits);
    case ImageFormat::WebP: return decode_webp(bytes, limits);
    case ImageFormat::Unknown: break;
  }
  return unknown_format(bytes);
}

Decoded decode_for_poster(std::string_view bytes, const PosterImageLimits& limits, int width,
                          int height) {
  if (sniff_image_format(bytes) == ImageFormat::Jpeg) {
    return decode_jpeg_for_poster(bytes, limits, width, height);
  }
  return decode_any(bytes, limits, 0, 0);
}

// --- Resize --------------------------------------------------------------------

struct GraphDeleter {
  void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};

// What a resize graph is built for.
struct GraphKey {
  bool ycbcr = false;
  int shift_x = 0;
  int shift_y = 0;
  int src_w = 0;
  int src_h = 0;
  double extent_w = 0;  // the picture's width and height in source samples
  double extent_h = 0;
  int dst_w = 0;
  int dst_h = 0;

  bool operator==(const GraphKey&) const = default;
};

// Building a graph costs more than running it, and posters come in few
// sizes, so each thread keeps the last few it built.
struct ResizeGraph {
  GraphKey key;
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

const ResizeGraph* resize_graph(const GraphKey& key, std::string& error) {
  constexpr std::size_t kKept = 6;
  thread_local std::vector<ResizeGraph> kept;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (kept[i].key == key) {
      if (i != 0)
        std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                    kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return &kept.front();
    }
  }
  zimg_image_format from = rgb_format(key.src_w, key.src_h);
  if (key.ycbcr) {
    // JFIF: BT.601 full range, colour samples centred between the luma's.
    from.color_family = ZIMG_COLOR_YUV;
    from.matrix_coefficients = ZIMG_MATRIX_BT470_BG;
    from.subsample_w = static_cast<unsigned>(key.shift_x);
    from.subsample_h = static_cast<unsigned>(key.shift_y);
    from.chroma_location = ZIMG_CHROMA_CENTER;
  }
  from.active_region.left = 0;
  from.active_region.top = 0;
  from.active_region.width = key.extent_w;
  from.active_region.height = key.extent_h;
  const zimg_image_format to = rgb_format(key.dst_w, key.dst_h);
  zimg_graph_builder_params params;
  zimg_graph_builder_params_default(&params, ZIMG_API_VERSION);
  // Three lobes; the library widens the kernel by the factor when shrinking.
  params.resample_filter = ZIMG_RESIZE_LANCZOS;
  params.filter_param_a = 3;
  params.resample_filter_uv = ZIMG_RESIZE_LANCZOS;
  params.filter_param_a_uv = 3;
  params.dither_type = ZIMG_DITHER_NONE;
  ResizeGraph entry;
  entry.key = key;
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
  if (kept.size() == kKept) kept.pop_back();
  kept.insert(kept.begin(), std::move(entry));
  return &kept.front();
}

PosterImageResult empty_target(int width, int height) {
  PosterImageResult result;
  result.error =
      "the poster size " + size_text(std::max(width, 0), std::max(height, 0)) + " is empty";
  return result;
}

// Rows of a decoded picture at its own size handed to the resizer as it
// asks for them, split into the three planes of a ring of rows: the whole
// picture is never copied into planes.
struct Streamed {
  const Decoded* decoded;
  std::array<Plane, 3>* ring;
  unsigned mask;
};

int unpack_rows(void* user, unsigned y, unsigned left, unsigned right) {
  const auto* job = static_cast<const Streamed*>(user);
  const Decoded& decoded = *job->decoded;
  const std::uint8_t* from = decoded.row(static_cast<int>(y));
  const auto at = static_cast<int>(y & job->mask);
  std::uint8_t* r = (*job->ring)[0].row(at);
  std::uint8_t* g = (*job->ring)[1].row(at);
  std::uint8_t* b = (*job->ring)[2].row(at);
  if (decoded.layout == Decoded::Layout::Indexed) {
    for (std::size_t x = left; x < right; ++x) {
      const auto& colour = decoded.palette[from[x]];
      r[x] = colour[0];
      g[x] = colour[1];
      b[x] = colour[2];
    }
  } else {
    const auto step = static_cast<std::size_t>(decoded.channels);
    for (std::size_t x = left; x < right; ++x) {
      r[x] = from[step * x];
      g[x] = from[step * x + 1];
      b[x] = from[step * x + 2];
    }
  }
  return 0;
}

// Runs the graph from three whole source planes, or from `streamed`'s rows,
// to three whole target planes and packs them into RGB.
PosterImageResult run_graph(const GraphKey& key, const std::array<Plane, 3>& source,
                            const Decoded* streamed = nullptr) {
  PosterImageResult result;
  std::string error;
  const ResizeGraph* graph = resize_graph(key, error);
  std::array<Plane, 3> target;
  std::array<Plane, 3> ring;
  unsigned ring_mask = ZIMG_BUFFER_MAX;
  AlignedBlock tmp;
  if (graph != nullptr) {
    tmp = aligned_block(graph->tmp_bytes);
    bool allocated = tmp != nullptr;
    for (Plane& plane : target) allocated = allocated && plane.allocate(key.dst_w, key.dst_h);
    if (streamed != nullptr) {
      ring_mask = zimg_select_buffer_mask(graph->input_lines);
      const int rows = ring_mask == ZIMG_BUFFER_MAX ? key.src_h : static_cast<int>(ring_mask) + 1;
      for (Plane& plane : ring) allocated = allocated && plane.allocate(key.src_w, rows);
    }
    if (!allocated) error = "out of memory";
  }
  if (error.empty()) {
    zimg_image_buffer_const from{};
    from.version = ZIMG_API_VERSION;
    zimg_image_buffer to{};
    to.version = ZIMG_API_VERSION;
    const std::array<Plane, 3>& input = streamed != nullptr ? ring : source;
    for (std::size_t p = 0; p < 3; ++p) {
      from.plane[p].data = input[p].data.get();
      from.plane[p].stride = static_cast<std::ptrdiff_t>(input[p].stride);
      from.plane[p].mask = ring_mask;
      to.plane[p].data = target[p].data.get();
      to.plane[p].stride = static_cast<std::ptrdiff_t>(target[p].stride);
      to.plane[p].mask = ZIMG_BUFFER_MAX;
    }
    Streamed job{streamed, &ring, ring_mask};
    if (zimg_filter_graph_process(graph->graph.get(), &from, &to, tmp.get(),
                                  streamed != nullptr ? unpack_rows : nullptr, &job, nullptr,
                                  nullptr) != 0) {
      error = zimg_error();
    }
  }
  if (!error.empty()) {
    result.error = "the picture cannot be scaled from " + size_text(key.src_w, key.src_h) + " to " +
                   size_text(key.dst_w, key.dst_h) + ": " + error;
    return result;
  }
  const auto width = static_cast<std::size_t>(key.dst_w);
  result.picture.width = key.dst_w;
  result.picture.height = key.dst_h;
  result.picture.rgb.resize(width * 3 * static_cast<std::size_t>(key.dst_h));
  for (int y = 0; y < key.dst_h; ++y) {
    const std::uint8_t* r = target[0].row(y);
    const std::uint8_t* g = target[1].row(y);
    const std::uint8_t* b = target[2].row(y);
    std::uint8_t* to = result.picture.rgb.data() + width * 3 * static_cast<std::size_t>(y);
    for (std::size_t x = 0; x < width; ++x) {
      to[3 * x] = r[x];
      to[3 * x + 1] = g[x];
      to[3 * x + 2] = b[x];
    }
  }
  return result;
}

// The integer factor by which a side is averaged down before the Lanczos:
// as much as still leaves at least twice the target, at most 16.
int box_factor(double source, int target) {
  const int factor = static_cast<int>(source / (2.0 * target));
  return std::clamp(factor, 1, 16);
}

// 2^16 / n, for the rounded mean of n samples without a division: for a sum
// of at most 255 n, (sum * reciprocal + 2^15) >> 16 stays at most 255.
struct Reciprocals {
  std::array<std::uint32_t, 257> of{};
  Reciprocals() {
    for (std::size_t n = 1; n < of.size(); ++n)
      of[n] = static_cast<std::uint32_t>((65536 + n / 2) / n);
  }
};

const Reciprocals& reciprocals() {
  static const Reciprocals table;
  return table;
}

inline std::uint8_t mean_of(std::uint64_t lanes, int lane, std::uint32_t reciprocal) {
  const auto sum = static_cast<std::uint32_t>((lanes >> (16 * lane)) & 0xFFFF);
  return static_cast<std::uint8_t>((sum * reciprocal + 32768) >> 16);
}

// Box sizes along one side: `factor` samples each, the last cut by the edge.
int boxes_along(int size, int factor) {
  return (size + factor - 1) / factor;
}

// Boxes wholly beyond the right or bottom edge repeat the last ones.
void repeat_edges(Plane* out, int planes, int full_w, int full_h) {
  for (int p = 0; p < planes; ++p) {
    Plane& plane = out[p];
    for (int y = 0; y < std::min(full_h, plane.height); ++y) {
      std::uint8_t* row = plane.row(y);
      for (int x = full_w; x < plane.width; ++x) row[x] = row[full_w - 1];
    }
    for (int y = full_h; y < plane.height; ++y) {
      std::memcpy(plane.row(y), plane.row(full_h - 1), static_cast<std::size_t>(plane.width));
    }
  }
}

// Averages boxes of `fx` x `fy` pixels of rows of `channels` interleaved
// bytes (three planes from RGB or RGBA, whose alpha is skipped, or one from
// one byte a pixel) into planes of `out[p].width` x `out[p].height`, which
// are allocated here. The rows are summed down in 16-bit lanes, then across
// with the lanes of a pixel packed in one 64-bit word.
bool box_interleaved(const Decoded& decoded, const Plane& single, int fx, int fy, int out_w,
                     int out_h, Plane* out) {
  const bool one_plane = decoded.layout == Decoded::Layout::YCbCr;
  const int width = one_plane ? single.width : decoded.width;
  const int height = one_plane ? single.height : decoded.height;
  const int channels = one_plane ? 1 : decoded.channels;
  const int planes = one_plane ? 1 : 3;
  const auto row_of = [&](int y) -> const std::uint8_t* {
    return one_plane ? single.row(y) : decoded.row(y);
  };
  for (int p = 0; p < planes; ++p) {
    if (!out[p].allocate(out_w, out_h)) return false;
  }
  const int full_w = std::min(boxes_along(width, fx), out_w);
  const int full_h = std::min(boxes_along(height, fy), out_h);
  const auto step = static_cast<std::size_t>(channels);
  const auto row_bytes = static_cast<std::size_t>(width) * step;
  if (fx == 1 && fy == 1) {
    for (int y = 0; y < full_h; ++y) {
      const std::uint8_t* from = row_of(y);
      for (int p = 0; p < planes; ++p) {
        std::uint8_t* to = out[p].row(y);
        for (std::size_t x = 0; x < static_cast<std::size_t>(full_w); ++x) {
          to[x] = from[step * x + static_cast<std::size_t>(p)];
        }
      }
    }
    repeat_edges(out, planes, full_w, full_h);
    return true;
  }
  // Four lanes of slack, for the eight-byte reads of the last pixel.
  std::vector<std::uint16_t> sums(row_bytes + 4, 0);
  const Reciprocals& table = reciprocals();
  for (int oy = 0; oy < full_h; ++oy) {
    const int y0 = oy * fy;
    const int y1 = std::min(height, y0 + fy);
    std::uint16_t* const summing = sums.data();
    {
      const std::uint8_t* from = row_of(y0);
      for (std::size_t i = 0; i < row_bytes; ++i) summing[i] = from[i];
    }
    for (int y = y0 + 1; y < y1; ++y) {
      const std::uint8_t* from = row_of(y);
      for (std::size_t i = 0; i < row_bytes; ++i) {
        summing[i] = static_cast<std::uint16_t>(summing[i] + from[i]);
      }
    }
    const int rows = y1 - y0;
    // Held here: the stores below would otherwise make the planes be read
    // again for every pixel.
    const std::uint16_t* const summed = sums.data();
    std::uint8_t* const to0 = out[0].row(oy);
    std::uint8_t* const to1 = one_plane ? nullptr : out[1].row(oy);
    std::uint8_t* const to2 = one_plane ? nullptr : out[2].row(oy);
    for (int ox = 0; ox < full_w; ++ox) {
      const int x0 = ox * fx;
      const int x1 = std::min(width, x0 + fx);
      const std::uint32_t reciprocal = table.of[static_cast<std::size_t>((x1 - x0) * rows)];
      if (one_plane) {
        std::uint32_t sum = 0;
        for (int x = x0; x < x1; ++x) sum += summed[static_cast<std::size_t>(x)];
        to0[ox] = static_cast<std::uint8_t>((sum * reciprocal + 32768) >> 16);
        continue;
      }
      // Each lane's total stays below 2^16, so lanes never carry into the
      // next; the fourth lane (alpha, or the next pixel's red) is ignored.
      std::uint64_t lanes = 0;
      for (int x = x0; x < x1; ++x) {
        std::uint64_t pixel = 0;
        std::memcpy(&pixel, summed + step * static_cast<std::size_t>(x), 8);
        lanes += pixel;
      }
      to0[ox] = mean_of(lanes, 0, reciprocal);
      to1[ox] = mean_of(lanes, 1, reciprocal);
      to2[ox] = mean_of(lanes, 2, reciprocal);
    }
  }
  repeat_edges(out, planes, full_w, full_h);
  return true;
}

// The same for palette indices: each pixel's colour is looked up as three
// 16-bit lanes of one word and summed as it is.
bool box_indexed(const Decoded& decoded, int fx, int fy, int out_w, int out_h, Plane* out) {
  for (int p = 0; p < 3; ++p) {
    if (!out[p].allocate(out_w, out_h)) return false;
  }
  std::array<std::uint64_t, 256> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const auto& c = decoded.palette[i];
    colours[i] = std::uint64_t{c[0]} | (std::uint64_t{c[1]} << 16) | (std::uint64_t{c[2]} << 32);
  }
  const int width = decoded.width;
  const int height = decoded.height;
  const int full_w = std::min(boxes_along(width, fx), out_w);
  const int full_h = std::min(boxes_along(height, fy), out_h);
  if (fx == 1 && fy == 1) {
    for (int y = 0; y < full_h; ++y) {
      const std::uint8_t* indices = decoded.row(y);
      std::uint8_t* r = out[0].row(y);
      std::uint8_t* g = out[1].row(y);
      std::uint8_t* b = out[2].row(y);
      for (std::size_t x = 0; x < static_cast<std::size_t>(full_w); ++x) {
        const auto& colour = decoded.palette[indices[x]];
        r[x] = colour[0];
        g[x] = colour[1];
        b[x] = colour[2];
      }
    }
    repeat_edges(out, 3, full_w, full_h);
    return true;
  }
  // Each column's colours summed down the box's rows, then across.
  std::vector<std::uint64_t> columns(static_cast<std::size_t>(width));
  const Reciprocals& table = reciprocals();
  for (int oy = 0; oy < full_h; ++oy) {
    const int y0 = oy * fy;
    const int y1 = std::min(height, y0 + fy);
    {
      const std::uint8_t* indices = decoded.row(y0);
      for (std::size_t x = 0; x < columns.size(); ++x) columns[x] = colours[indices[x]];
    }
    for (int y = y0 + 1; y < y1; ++y) {
      const std::uint8_t* indices = decoded.row(y);
      for (std::size_t x = 0; x < columns.size(); ++x) columns[x] += colours[indices[x]];
    }
    const int rows = y1 - y0;
    const std::uint64_t* const summed = columns.data();
    std::uint8_t* const to0 = out[0].row(oy);
    std::uint8_t* const to1 = out[1].row(oy);
    std::uint8_t* const to2 = out[2].row(oy);
    for (int ox = 0; ox < full_w; ++ox) {
      const int x0 = ox * fx;
      const int x1 = std::min(width, x0 + fx);
      std::uint64_t lanes = 0;
      for (int x = x0; x < x1; ++x) lanes += summed[static_cast<std::size_t>(x)];
      const std::uint32_t reciprocal = table.of[static_cast<std::size_t>((x1 - x0) * rows)];
      to0[ox] = mean_of(lanes, 0, reciprocal);
      to1[ox] = mean_of(lanes, 1, reciprocal);
      to2[ox] = mean_of(lanes, 2, reciprocal);
    }
  }
  repeat_edges(out, 3, full_w, full_h);
  return true;
}

PosterImageResult out_of_memory() {
  PosterImageResult result;
  result.error = "out of memory";
  return result;
}

// Scales a decoded picture to exactly `width` x `height`: with `box_first`
// an integer box average first where the picture is more than twice the
// target, then the Lanczos (and, for JPEG's YCbCr, the conversion to RGB) at
// the target size.
PosterImageResult scale_decoded(const Decoded& decoded, int width, int height, bool box_first) {
  std::array<Plane, 3> planes;
  GraphKey key;
  key.dst_w = width;
  key.dst_h = height;
  if (decoded.layout == Decoded::Layout::YCbCr) {
    const int fx = box_first ? box_factor(decoded.extent_w, width) : 1;
    const int fy = box_first ? box_factor(decoded.extent_h, height) : 1;
    const int sx = decoded.chroma_shift_x;
    const int sy = decoded.chroma_shift_y;
    key.ycbcr = true;
    key.shift_x = sx;
    key.shift_y = sy;
    const auto same_size = [&decoded](const Plane& plane) {
      return plane.width == decoded.width && plane.height == decoded.height;
    };
    if (fx == 1 && fy == 1 && sx == 0 && sy == 0 &&
        std::all_of(decoded.planes.begin(), decoded.planes.end(), same_size)) {
      // The decoder's planes as they are.
      key.src_w = decoded.width;
      key.src_h = decoded.height;
      key.extent_w = decoded.extent_w;
      key.extent_h = decoded.extent_h;
      return run_graph(key, decoded.planes);
    }
    // The resizer wants the luma size a multiple of the colour subsampling.
    const int luma_w = ((decoded.width + fx - 1) / fx + (1 << sx) - 1) >> sx << sx;
    const int luma_h = ((decoded.height + fy - 1) / fy + (1 << sy) - 1) >> sy << sy;
    for (std::size_t p = 0; p < 3; ++p) {
      const Plane& from = decoded.planes[p];
      const int out_w = p == 0 ? luma_w : luma_w >> sx;
      const int out_h = p == 0 ? luma_h : luma_h >> sy;
      if (!box_interleaved(decoded, from, fx, fy, out_w, out_h, &planes[p])) {
        return out_of_memory();
      }
    }
    key.src_w = luma_w;
    key.src_h = luma_h;
    key.extent_w = decoded.extent_w / fx;
    key.extent_h = decoded.extent_h / fy;
    return run_graph(key, planes);
  }

  const int fx = box_first ? box_factor(decoded.width, width) : 1;
  const int fy = box_first ? box_factor(decoded.height, height) : 1;
  const int out_w = (decoded.width + fx - 1) / fx;
  const int out_h = (decoded.height + fy - 1) / fy;
  if (fx == 1 && fy == 1) {
    if (decoded.width == width && decoded.height == height) {
      // Already the size asked for.
      PosterImageResult result;
      result.picture = poster_detail::to_rgb(decoded);
      return result;
    }
    key.src_w = decoded.width;
    key.src_h = decoded.height;
    key.extent_w = decoded.width;
    key.extent_h = decoded.height;
    return run_graph(key, planes, &decoded);
  }
  const bool reduced =
      decoded.layout == Decoded::Layout::Indexed
          ? box_indexed(decoded, fx, fy, out_w, out_h, planes.data())
          : box_interleaved(decoded, planes[0], fx, fy, out_w, out_h, planes.data());
  if (!reduced) return out_of_memory();
  key.src_w = out_w;
  key.src_h = out_h;
  key.extent_w = static_cast<double>(decoded.width) / fx;
  key.extent_h = static_cast<double>(decoded.height) / fy;
  return run_graph(key, planes);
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
  const Decoded decoded = decode_any(bytes, limits, at_least_width, at_least_height);
  PosterImageResult result;
  if (!decoded.error.empty()) {
    result.error = decoded.error;
    return result;
  }
  result.picture = poster_detail::to_rgb(decoded);
  return result;
}

PosterImageResult resize_lanczos(const RgbPicture& picture, int width, int height) {
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() <
          static_cast<std::size_t>(picture.width) * 3 * static_cast<std::size_t>(picture.height)) {
    PosterImageResult result;
    result.error = "there is no picture to scale";
    return result;
  }
  if (width <= 0 || height <= 0) return empty_target(width, height);
  // The picture is read in place: a view of it as a decoded one.
  Decoded view;
  view.width = picture.width;
  view.height = picture.height;
  view.channels = 3;
  view.stride = static_cast<std::size_t>(picture.width) * 3;
  view.origin = const_cast<std::uint8_t*>(picture.rgb.data());
  return scale_decoded(view, width, height, false);
}

PosterImageResult make_poster_picture(std::string_view bytes, int width, int height,
                                      const PosterImageLimits& limits) {
  if (width <= 0 || height <= 0) return empty_target(width, height);
  const Decoded decoded = decode_for_poster(bytes, limits, width, height);
  if (!decoded.error.empty()) {
    PosterImageResult result;
    result.error = decoded.error;
    return result;
  }
  return scale_decoded(decoded, width, height, true);
}

}  // namespace nuvelta
