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
// `width` x `height`. A JPEG is read at the smallest of the DCT scales 2/8,
// 4/8 and 8/8 that leaves its luma at least 1.75 times the target (so that
// the Lanczos has a reduction of its own to do), as its own YCbCr planes
// where every plane is there at least the target's size; a lossy WebP as
// its YUV planes. Planes go to the resizer, which converts them to RGB at
// the target's size. Of an RGB or palette picture, a side at least four
// times the target's is first averaged down by a whole factor that leaves
// at least twice the target; then the Lanczos.
PosterImageResult make_poster_picture(std::string_view bytes, int width, int height,
                                      const PosterImageLimits& limits = {});

}  // namespace nuvelta
