#include "catalogue/poster_budget.h"

#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cstddef>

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

std::uint64_t le16(std::string_view bytes, std::size_t at) {
  return (std::uint64_t{static_cast<unsigned char>(bytes[at + 1])} << 8) |
         static_cast<unsigned char>(bytes[at]);
}

std::uint64_t round_up(std::uint64_t value, std::uint64_t step) {
  return step == 0 ? value : (value + step - 1) / step * step;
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

// --- JPEG ----------------------------------------------------------------------

struct JpegComponent {
  unsigned h = 1;
  unsigned v = 1;
};

struct JpegHeader {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool progressive = false;
  bool multi_scan = false;  // the first scan does not hold every component
  std::array<JpegComponent, 4> components{};
  unsigned count = 0;
  bool seen = false;
};

bool is_frame_marker(unsigned marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

JpegHeader read_jpeg_header(std::string_view bytes) {
  JpegHeader header;
  std::size_t at = 2;
  while (at + 1 < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) {
      ++at;  // stray bytes between segments, as decoders tolerate them
      continue;
    }
    const auto marker = static_cast<unsigned char>(bytes[at + 1]);
    at += 2;
    if (marker == 0xFF) {
      --at;  // a fill byte
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9 || at + 2 > bytes.size()) break;
    const std::uint64_t length = be16(bytes, at);
    if (length < 2 || at + length > bytes.size()) break;
    const std::string_view segment = bytes.substr(at + 2, length - 2);
    if (is_frame_marker(marker) && !header.seen && segment.size() >= 6) {
      header.seen = true;
      header.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      header.height = be16(segment, 1);
      header.width = be16(segment, 3);
      const unsigned declared = static_cast<unsigned char>(segment[5]);
      header.count = std::min<unsigned>(declared, static_cast<unsigned>(header.components.size()));
      for (unsigned i = 0; i < header.count && 6 + 3 * i + 2 < segment.size(); ++i) {
        const unsigned factors = static_cast<unsigned char>(segment[6 + 3 * i + 1]);
        header.components[i].h = std::max(1U, factors >> 4U);
        header.components[i].v = std::max(1U, factors & 0x0FU);
      }
    } else if (marker == 0xDA) {
      if (header.seen && !segment.empty()) {
        header.multi_scan = static_cast<unsigned char>(segment[0]) < header.count;
      }
      break;  // the header ends with the first scan
    }
    at += length;
  }
  return header;
}

// The DCT scale M/8 that the decoder uses: the smallest of 1, 2, 4 and 6
// eighths that keeps each side at least `want` (libjpeg rounds up).
unsigned jpeg_scale(std::uint64_t width, std::uint64_t height, int want_w, int want_h) {
  if (want_w <= 0 || want_h <= 0) return 8;
  for (const unsigned m : {1U, 2U, 4U, 6U}) {
    if (ceil_div(width * m, 8) >= static_cast<std::uint64_t>(want_w) &&
        ceil_div(height * m, 8) >= static_cast<std::uint64_t>(want_h)) {
      return m;
    }
  }
  return 8;
}

void estimate_jpeg(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  const JpegHeader header = read_jpeg_header(bytes);
  if (!header.seen) return;
  estimate.width = header.width;
  estimate.height = header.height;
  estimate.progressive = header.progressive;
  unsigned h_max = 1;
  unsigned v_max = 1;
  for (unsigned i = 0; i < header.count; ++i) {
    h_max = std::max(h_max, header.components[i].h);
    v_max = std::max(v_max, header.components[i].v);
  }
  // Blocks of 64 coefficients of two bytes, for each component, the block
  // rows and columns rounded up to whole sampling units as libjpeg keeps them.
  std::uint64_t coefficients = 0;
  for (unsigned i = 0; i < header.count; ++i) {
    const JpegComponent& c = header.components[i];
    const std::uint64_t columns = round_up(ceil_div(header.width * c.h, 8ULL * h_max), c.h);
    const std::uint64_t rows = round_up(ceil_div(header.height * c.v, 8ULL * v_max), c.v);
    coefficients += columns * rows * 64 * 2;
  }
  const auto at_least = [](int side) { return (side * 7 + 3) / 4; };
  const unsigned m =
      jpeg_scale(header.width, header.height, at_least(target_w), at_least(target_h));
  const std::uint64_t out_w = ceil_div(header.width * m, 8);
  const std::uint64_t out_h = ceil_div(header.height * m, 8);
  // One row of sampling units of every component, twice over for the
  // upsampler's context.
  const std::uint64_t rows = header.width * 8 * v_max * std::max(1U, header.count) * 2;
  const bool buffered = header.progressive || header.multi_scan;
  estimate.bytes = (buffered ? coefficients : 0) + out_w * out_h * 3 + rows +
                   common_bytes(out_w, target_w, target_h);
}

// --- PNG, GIF, WebP ------------------------------------------------------------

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
  // The decoder may inflate the whole image before it undoes the filters:
  // the raw rows are counted beside the picture.
  estimate.bytes = row * height + width * height * out_channels + 3 * row +
                   common_bytes(width, target_w, target_h);
}

void estimate_gif(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  if (bytes.size() < 10) return;
  const std::uint64_t width = le16(bytes, 6);
  const std::uint64_t height = le16(bytes, 8);
  estimate.width = width;
  estimate.height = height;
  // The RGB screen, and a palette index for each of its pixels.
  estimate.bytes = width * height * 4 + common_bytes(width, target_w, target_h);
}

void estimate_webp(DecodeEstimate& estimate, std::string_view bytes, int target_w, int target_h) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                      &features) != VP8_STATUS_OK) {
    return;
  }
  const auto width = static_cast<std::uint64_t>(std::max(0, features.width));
  const auto height = static_cast<std::uint64_t>(std::max(0, features.height));
  estimate.width = width;
  estimate.height = height;
  // A lossy picture is decoded into the RGB picture, with a plane for its
  // alpha; a lossless one (or one whose kind the header does not tell)
  // first into an ARGB canvas of four bytes a pixel.
  const bool lossy = features.format == 1;
  const std::uint64_t per_pixel = lossy ? (features.has_alpha != 0 ? 4 : 3) : 7;
  estimate.bytes = width * height * per_pixel + common_bytes(width, target_w, target_h);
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
  return "the image is too large: " + std::to_string(estimate.width) + " x " +
         std::to_string(estimate.height) + " pixels would take about " + megabytes(estimate.bytes) +
         " to decode, at most " + megabytes(max_bytes) + " are allowed";
}

}  // namespace nuvelta
