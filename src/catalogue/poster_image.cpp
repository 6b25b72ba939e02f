#include "catalogue/poster_image.h"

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
  written_width = w;
  written_height = h;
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

Decoded unknown_format(std::string_view bytes) {
  if (bytes.empty()) return failed("the reply is empty, not an image");
  return failed("the data is not an image in a known format");
}

Decoded decode_any(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                   int want_h) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg: return poster_detail::decode_jpeg(bytes, limits, want_w, want_h, false);
    case ImageFormat::Png: return poster_detail::decode_png(bytes, limits);
    case ImageFormat::Gif: return poster_detail::decode_gif(bytes, limits);
    case ImageFormat::WebP: return poster_detail::decode_webp(bytes, limits, false);
    case ImageFormat::Unknown: break;
  }
  return unknown_format(bytes);
}

Decoded decode_for_poster(std::string_view bytes, const PosterImageLimits& limits, int width,
                          int height) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Jpeg: return poster_detail::decode_jpeg(bytes, limits, width, height, true);
    case ImageFormat::WebP: return poster_detail::decode_webp(bytes, limits, true);
    default: return decode_any(bytes, limits, 0, 0);
  }
}

// --- Resize --------------------------------------------------------------------

struct GraphDeleter {
  void operator()(zimg_filter_graph* graph) const { zimg_filter_graph_free(graph); }
};

// What a resize graph is built for.
struct GraphKey {
  bool ycbcr = false;
  bool limited_range = false;
  bool soft_chroma = false;  // see chroma_filter_is_soft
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
    // BT.601, colour samples centred between the luma's: JFIF's in the full
    // range, a WebP's in the video range.
    from.color_family = ZIMG_COLOR_YUV;
    from.matrix_coefficients = ZIMG_MATRIX_BT470_BG;
    from.pixel_range = key.limited_range ? ZIMG_RANGE_LIMITED : ZIMG_RANGE_FULL;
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
  if (key.soft_chroma) {
    // Mitchell and Netravali's cubic (b = c = 1/3).
    params.resample_filter_uv = ZIMG_RESIZE_BICUBIC;
    params.filter_param_a_uv = 1.0 / 3.0;
    params.filter_param_b_uv = 1.0 / 3.0;
  }
  params.dither_type = ZIMG_DITHER_NONE;
  // 512-bit vectors where the processor has them (every buffer here is
  // aligned to 64 bytes, as they need): a quarter to a third less time.
  params.cpu_type = ZIMG_CPU_AUTO_64B;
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

// Whether the colour planes, at less than the luma's resolution, are
// scaled with a softer filter than the Lanczos: when they are reduced by
// less than half. The libraries that decode to RGB upsample such planes to
// the luma's resolution with a linear filter before any Lanczos of the RGB
// picture sees them; a Lanczos straight from the planes keeps colour edges
// those have softened (a textured WebP shown at twice the grid's size fell
// from 56 to 48 dB against the Lanczos of the library's RGB picture; with
// the cubic it keeps 53). Reduced further, the Lanczos is the closer.
bool chroma_filter_is_soft(const Decoded& decoded, int width, int height) {
  if (decoded.chroma_shift_x == 0 && decoded.chroma_shift_y == 0) return false;
  const double across = decoded.extent_w / (1 << decoded.chroma_shift_x) / width;
  const double down = decoded.extent_h / (1 << decoded.chroma_shift_y) / height;
  return std::max(across, down) < 2.0;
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
// an integer box average first along each side of an RGB or palette picture
// at least four times the target's (see box_factor), then the Lanczos (and,
// for YCbCr, the conversion to RGB) at the target size. YCbCr planes are
// never averaged first: the box aliases fine detail (a textured picture
// falls to 43 dB against the Lanczos of the whole), and the Lanczos from
// the planes, a colour plane being a quarter of the luma, costs no more than
// the box and the Lanczos after it.
PosterImageResult scale_decoded(const Decoded& decoded, int width, int height, bool box_first) {
  std::array<Plane, 3> planes;
  GraphKey key;
  key.dst_w = width;
  key.dst_h = height;
  if (decoded.layout == Decoded::Layout::YCbCr) {
    const int fx = 1;
    const int fy = 1;
    const int sx = decoded.chroma_shift_x;
    const int sy = decoded.chroma_shift_y;
    key.ycbcr = true;
    key.limited_range = decoded.limited_range;
    key.soft_chroma = chroma_filter_is_soft(decoded, width, height);
    key.shift_x = sx;
    key.shift_y = sy;
    // The resizer wants the luma size a multiple of the colour subsampling.
    const int luma_w = ((decoded.width + fx - 1) / fx + (1 << sx) - 1) >> sx << sx;
    const int luma_h = ((decoded.height + fy - 1) / fy + (1 << sy) - 1) >> sy << sy;
    const auto written = [&](std::size_t p) {
      const Plane& plane = decoded.planes[p];
      const int w = p == 0 ? luma_w : luma_w >> sx;
      const int h = p == 0 ? luma_h : luma_h >> sy;
      return plane.written_width >= w && plane.written_height >= h;
    };
    if (fx == 1 && fy == 1 && written(0) && written(1) && written(2)) {
      // The decoder's planes as they are: what a size rounded up to the
      // subsampling reads beyond the picture is the decoder's own padding,
      // outside the region that is scaled.
      key.src_w = luma_w;
      key.src_h = luma_h;
      key.extent_w = decoded.extent_w;
      key.extent_h = decoded.extent_h;
      return run_graph(key, decoded.planes);
    }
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
