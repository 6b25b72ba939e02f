#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta {

// The largest picture that a poster may decode to, in pixels, and the most
// scans a progressive JPEG may have; both are checked before the pixels are
// decoded.
inline constexpr std::uint64_t kPosterMaxPixels = 50'000'000;
inline constexpr int kPosterMaxJpegScans = 500;

// A picture in 8-bit RGB, three bytes a pixel, rows packed one after another.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

struct PosterImageLimits {
  std::uint64_t max_pixels = kPosterMaxPixels;
  int max_jpeg_scans = kPosterMaxJpegScans;
};

// What came of turning bytes into a poster: the picture, or why there is none.
struct PosterImageResult {
  RgbPicture picture;
  std::string error;  // empty on success

  bool ok() const { return error.empty(); }
};

enum class ImageFormat { Unknown, Jpeg, Png, Gif, WebP };

// The format that the bytes themselves announce.
ImageFormat sniff_image_format(std::string_view bytes);

// Decodes the picture in `bytes` (JPEG, PNG, the first frame of a GIF, or a
// still WebP) into 8-bit RGB at its own size. Grey and palette pictures are
// expanded; an alpha channel is dropped without blending, so transparent
// pixels keep the colours stored in them. A JPEG may come out smaller, but
// never below `at_least_width` x `at_least_height`, when its DCT scaling
// gets there cheaper (zero: full size).
PosterImageResult decode_rgb(std::string_view bytes, const PosterImageLimits& limits,
                             int at_least_width = 0, int at_least_height = 0);

// Resizes to exactly `width` x `height` with the three-lobe Lanczos filter,
// widened by the scale factor when shrinking; the aspect ratio is not kept.
PosterImageResult resize_lanczos(const RgbPicture& picture, int width, int height);

// The whole image stage of a poster: decode, convert and resize to exactly
// `width` x `height`. A JPEG's YCbCr planes are read at the smallest DCT
// scale from 2/8 up that keeps every plane at least the target's size, and
// converted to RGB at the target's size; a picture more than twice the
// target on a side is first averaged down by a whole factor; then the
// Lanczos.
PosterImageResult make_poster_picture(std::string_view bytes, int width, int height,
                                      const PosterImageLimits& limits = {});

}  // namespace nuvelta
