#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/poster_image.h"

namespace nuvelta {

// The most a poster shows is a 4K screen's worth of pixels, 3840 x 2160:
// not even the details window at a device pixel ratio of 2 (560 x 840)
// comes near it. The dearest decodes take up to 8 bytes a pixel: a lossless
// WebP's ARGB canvas beside its RGB picture (7) and the planes that is
// averaged down into, a progressive 4:4:4 JPEG's coefficients (6) beside its
// planes, a PNG with alpha inflated whole (4) beside a copy of its file. So
// nine bytes for each of those pixels, with room for the decoders' own
// bookkeeping, is the most that the decode of one poster may take; an image
// whose estimate is larger is refused before decoding.
inline constexpr std::uint64_t kPosterScreenPixels = std::uint64_t{3840} * 2160;
inline constexpr std::uint64_t kPosterMaxDecodeBytes = kPosterScreenPixels * 9;
// What all decodes running at once may take together: three of the largest
// posters, or a few dozen ordinary ones.
inline constexpr std::uint64_t kPosterDecodeBudgetBytes = std::uint64_t{192} << 20;
// Blocks of this size or more are mapped from the system for themselves and
// given back as soon as they are freed.
inline constexpr int kPosterMapThresholdBytes = 1 << 20;
// Once the decodes of a burst that took at least this much have ended, the
// memory they freed is handed back to the system.
inline constexpr std::uint64_t kPosterTrimAfterBytes = std::uint64_t{64} << 20;

// What the decode of one poster takes at its peak, worked out from the
// image's header alone, before any pixel is decoded.
struct DecodeEstimate {
  ImageFormat format = ImageFormat::Unknown;
  std::uint64_t width = 0;  // as the header gives it; 0 when unreadable
  std::uint64_t height = 0;
  std::uint64_t frame_width = 0;  // a GIF's first frame
  std::uint64_t frame_height = 0;
  bool progressive = false;  // a JPEG that keeps all its coefficients
  unsigned jpeg_scale = 8;   // the DCT scale M/8 a JPEG is read at
  std::uint64_t bytes = 0;   // the peak, with the scaled picture of the target size
};

// The estimate for turning `bytes` into a picture of `target_width` x
// `target_height`: what the decoders will allocate, from the headers as the
// libraries read them and from what the headers do not tell (a GIF's first
// frame, which may be larger than its screen; the tables of a lossless
// WebP's groups of codes; the copies of a file's data). A header that
// cannot be read gives only what the target picture and bookkeeping take:
// the decoder then fails on it before allocating anything larger. A JPEG
// is read at the decoder's own DCT scale; a progressive or multi-scan JPEG
// holds all its coefficients whatever that scale.
DecodeEstimate estimate_decode(std::string_view bytes, int target_width, int target_height);

// Nothing when the estimate is within `max_bytes`, else why the image is
// refused.
std::string check_decode_estimate(const DecodeEstimate& estimate, std::uint64_t max_bytes);

}  // namespace nuvelta
