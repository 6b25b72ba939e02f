#pragma once

// What the poster decoders hand to the scaler: a picture at its own size in
// whichever layout the decoder gives cheapest. Shared by the decoders of
// poster_image.cpp, poster_png.cpp and poster_gif.cpp; not for callers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "catalogue/poster_image.h"

namespace nuvelta::poster_detail {

// Plane rows for the resizer start on 64-byte boundaries, as its vector code
// requires; other buffers use the same blocks.
inline constexpr std::size_t kPlaneAlignment = 64;

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using AlignedBlock = std::unique_ptr<std::uint8_t, FreeDeleter>;

// An uninitialised block of at least `bytes` (and at least one alignment).
AlignedBlock aligned_block(std::size_t bytes);

inline std::size_t aligned_stride(std::size_t bytes) {
  return (bytes + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
}

// One plane of one byte a sample.
struct Plane {
  int width = 0;
  int height = 0;
  std::size_t stride = 0;
  AlignedBlock data;

  bool allocate(int w, int h, std::size_t min_stride = 0);
  std::uint8_t* row(int y) const { return data.get() + stride * static_cast<std::size_t>(y); }
};

struct Decoded {
  enum class Layout {
    Interleaved,  // `channels` bytes a pixel: RGB, or RGBA whose alpha is left unread
    Indexed,      // one palette index a pixel
    YCbCr,        // three planes, JPEG's full-range YCbCr, chroma centred
  };
  Layout layout = Layout::Interleaved;
  int width = 0;
  int height = 0;

  // Interleaved and Indexed.
  int channels = 3;
  std::size_t stride = 0;
  AlignedBlock pixels;             // not cleared: every decoder writes every row
  std::uint8_t* origin = nullptr;  // the first pixel of the first row, within `pixels`
  std::array<std::array<std::uint8_t, 3>, 256> palette{};

  // YCbCr: Y at the picture's size, Cb and Cr at 1 / 2^chroma_shift_x across
  // and 1 / 2^chroma_shift_y down (rounded up).
  std::array<Plane, 3> planes;
  int chroma_shift_x = 0;
  int chroma_shift_y = 0;
  // The picture's width and height in luma samples, which a DCT scale
  // leaves fractional.
  double extent_w = 0;
  double extent_h = 0;

  std::string error;

  bool allocate(int w, int h, int bytes_per_pixel = 3);
  std::uint8_t* row(int y) const { return origin + stride * static_cast<std::size_t>(y); }
};

Decoded failed(std::string error);

std::string size_text(std::uint64_t width, std::uint64_t height);

// Nothing when the size is acceptable, else why not.
std::string check_size(std::uint64_t width, std::uint64_t height, const PosterImageLimits& limits);

// The picture as packed RGB at its own size (Interleaved and Indexed only).
RgbPicture to_rgb(const Decoded& decoded);

Decoded decode_png(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_png_spng(std::string_view bytes, const PosterImageLimits& limits);
// Declined (not failed) with an empty error and no pixels.
Decoded decode_png_fast(std::string_view bytes, const PosterImageLimits& limits);

Decoded decode_gif(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_gif_giflib(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_gif_fast(std::string_view bytes, const PosterImageLimits& limits);

inline bool declined(const Decoded& decoded) {
  return decoded.error.empty() && !decoded.pixels;
}

}  // namespace nuvelta::poster_detail
