#include "catalogue/poster_budget.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include "catalogue/poster_decoded.h"

namespace nuvelta {

namespace {

// Bookkeeping of any decode beside its pixels: the decoder's own state, the
// resizer's graph, tables and the like.
constexpr std::uint64_t kFixedBytes = std::uint64_t{1} << 20;
// Rows of the decoded picture that the resizer keeps in its ring, per plane.
constexpr std::uint64_t kResizeRingRows = 256;

std::uint64_t be16(std::string_view bytes, std::size_t at) {
  return (std::uint64_t{static_cast<unsigned char>(bytes[at])} << 8) |
         static_cast<unsigned char>(bytes[at + 1]);
}

std::uint64_t be32(std::string_view bytes, std::size_t at) {
  return (be16(bytes, at) << 16) | be16(bytes, at + 2);
}

std::uint64_t ceil_div(std::uint64_t value, std::uint64_t by) {
  return by == 0 ? 0 : (value + by - 1) / by;
}

// What every decode takes beside its own buffers: the body-independent
// bookkeeping, the resizer's rings over a picture `decoded_width` wide, and
// the scaled picture of the target size.
std::uint64_t common_bytes(std::uint64_t decoded_width, int target_width, int target_height) {
  const auto target = static_cast<std::uint64_t>(std::max(0, target_width)) *
                      static_cast<std::uint64_t>(std::max(0, target_height)) * 3;
  return kFixedBytes + decoded_width * kResizeRingRows * 3 + target * 2;
}

// The three planes an RGB or palette picture is averaged down into when a
// side is at least four times the target's: at most half of its pixels
// each.
std::uint64_t box_bytes(std::uint64_t width, std::uint64_t height, int target_w, int target_h) {
  const bool across = target_w > 0 && width >= 4 * static_cast<std::uint64_t>(target_w);
  const bool down = target_h > 0 && height >= 4 * static_cast<std::uint64_t>(target_h);
  if (!across && !down) return 0;
  return 3 * ceil_div(width * height, across && down ? 4 : 2);
}

// Limits that refuse nothing: the estimate covers what a decode with any
// limits may take.
PosterImageLimits unlimited() {
  PosterImageLimits limits;
  limits.max_pixels = std::numeric_limits<std::uint64_t>::max();
  limits.max_jpeg_scans = 0;
  return limits;
}

// --- JPEG ----------------------------------------------------------------------

// The header read by libjpeg itself and the decoder's own choice of scale
// and output: the planes or picture at that scale, every coefficient of a
// file read in several scans, the library's rows.
void estimate_jpeg(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  const poster_detail::JpegPlan plan = poster_detail::plan_jpeg(bytes, unlimited(), target_w, target_h);
  if (plan.width == 0) return;
  estimate.width = plan.width;
  estimate.height = plan.height;
  estimate.progressive = plan.progressive;
  estimate.jpeg_scale = plan.scale;
  if (!plan.error.empty()) return;  // refused from its header, before any buffer
  estimate.bytes = plan.coefficient_bytes + plan.picture_bytes + plan.library_bytes +
                   common_bytes(plan.picture_width, target_w, target_h);
}

// --- PNG -----------------------------------------------------------------------

void estimate_png(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  if (bytes.size() < 29 || bytes.substr(12, 4) != "IHDR") return;
  const std::uint64_t width = be32(bytes, 16);
  const std::uint64_t height = be32(bytes, 20);
  const unsigned depth = static_cast<unsigned char>(bytes[24]);
  const unsigned colour = static_cast<unsigned char>(bytes[25]);
  unsigned channels = 3;
  switch (colour) {
    case 0: channels = 1; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  estimate.width = width;
  estimate.height = height;
  const std::uint64_t row = ceil_div(width * channels * std::max(1U, depth), 8) + 1;
  const unsigned out_channels = colour == 6 && depth == 8 ? 4 : 3;
  // The fast path inflates the whole image and undoes the filters in place,
  // its picture the raw rows; spng decodes row by row into the picture. Each
  // holds a copy of at most the file beside it: the image data joined, or
  // the file without its ancillary chunks. A side four times the target's
  // or more is then averaged down into three planes.
  estimate.bytes = std::max(row * height, width * height * out_channels) + 3 * row +
                   bytes.size() + box_bytes(width, height, target_w, target_h) +
                   common_bytes(width, target_w, target_h);
}

// --- GIF -----------------------------------------------------------------------

// The logical screen as giflib reads it and the first frame's own size: a
// palette index for each pixel of the screen, and of the frame, which is
// decoded whole before it is placed on the screen, whatever part of it the
// screen shows; its data, a copy of at most the file; the screen averaged
// down into planes, or rows of it in the resizer's ring.
void estimate_gif(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  const poster_detail::GifLayout layout = poster_detail::gif_layout(bytes);
  if (!layout.readable) return;
  estimate.width = layout.screen_width;
  estimate.height = layout.screen_height;
  const std::uint64_t screen = layout.screen_width * layout.screen_height;
  const std::uint64_t frame = layout.has_frame ? layout.frame_width * layout.frame_height : 0;
  estimate.frame_width = layout.frame_width;
  estimate.frame_height = layout.frame_height;
  estimate.bytes = screen + frame + bytes.size() +
                   box_bytes(layout.screen_width, layout.screen_height, target_w, target_h) +
                   common_bytes(layout.screen_width, target_w, target_h);
}

// --- WebP ----------------------------------------------------------------------

// The header read by libwebp; a lossy picture's planes and the decoder's
// rows; a lossless one's ARGB canvas, its transforms' data and entropy
// image, the tables of every group of codes that image names, and the RGB
// picture, averaged down into planes when large.
void estimate_webp(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  const poster_detail::WebpPlan plan = poster_detail::plan_webp(bytes, unlimited());
  if (plan.width == 0) return;
  estimate.width = plan.width;
  estimate.height = plan.height;
  if (!plan.error.empty()) return;
  estimate.bytes = plan.picture_bytes + plan.library_bytes +
                   (plan.lossy ? 0 : box_bytes(plan.width, plan.height, target_w, target_h)) +
                   common_bytes(plan.width, target_w, target_h);
}

std::string megabytes(std::uint64_t bytes) {
  return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

}  // namespace

DecodeEstimate estimate_decode(std::string_view bytes, int target_width, int target_height) {
  DecodeEstimate estimate;
  estimate.format = sniff_image_format(bytes);
  switch (estimate.format) {
    case ImageFormat::Jpeg: estimate_jpeg(estimate, bytes, target_width, target_height); break;
    case ImageFormat::Png: estimate_png(estimate, bytes, target_width, target_height); break;
    case ImageFormat::Gif: estimate_gif(estimate, bytes, target_width, target_height); break;
    case ImageFormat::WebP: estimate_webp(estimate, bytes, target_width, target_height); break;
    case ImageFormat::Unknown: break;
  }
  if (estimate.bytes == 0) estimate.bytes = common_bytes(0, target_width, target_height);
  return estimate;
}

std::string check_decode_estimate(const DecodeEstimate& estimate, std::uint64_t max_bytes) {
  if (estimate.bytes <= max_bytes) return {};
  const bool frame_larger = estimate.frame_width * estimate.frame_height >
                            estimate.width * estimate.height;
  const std::string what =
      frame_larger ? "its first frame of " + std::to_string(estimate.frame_width) + " x " +
                         std::to_string(estimate.frame_height) + " pixels"
                   : std::to_string(estimate.width) + " x " + std::to_string(estimate.height) +
                         " pixels";
  return "the image is too large: " + what + " would take about " + megabytes(estimate.bytes) +
         " to decode, at most " + megabytes(max_bytes) + " are allowed";
}

}  // namespace nuvelta
