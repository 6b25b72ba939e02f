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
#include <string_view>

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
  // How far the decoder wrote: at least the width and height, more where
  // it fills whole blocks beyond them.
  int written_width = 0;
  int written_height = 0;
  std::size_t stride = 0;
  AlignedBlock data;

  bool allocate(int w, int h, std::size_t min_stride = 0);
  std::uint8_t* row(int y) const { return data.get() + stride * static_cast<std::size_t>(y); }
};

struct Decoded {
  enum class Layout {
    Interleaved,  // `channels` bytes a pixel: RGB, or RGBA whose alpha is left unread
    Indexed,      // one palette index a pixel
    YCbCr,        // three planes of YCbCr (BT.601), chroma centred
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
  // JPEG's YCbCr spans the whole range of a byte; a WebP's the video range
  // (luma 16 to 235).
  bool limited_range = false;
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

// --- JPEG ----------------------------------------------------------------------

// The DCT scales M/8 a poster is read at: those whose inverse transforms
// the library runs with vector code, and whose colour planes line up with
// the luma. 1/8 keeps only each block's mean.
inline constexpr std::array<unsigned, 3> kJpegScales{2, 4, 8};
// The smallest of them is taken whose luma is still this many times the
// poster's size, so that the DCT's own reduction, which aliases fine
// detail, leaves the Lanczos a reduction of its own to do. At less than
// 1.75 times a picture of fine texture falls below 45 dB against the
// Lanczos of the whole picture; at twice, a poster whose picture is
// between 1.75 and 2 times its size costs a whole-size decode.
inline constexpr double kJpegScaleMargin = 1.75;
// What libjpeg keeps for itself beside its arrays: tables, the entropy
// decoder's state, the buffers of one row of blocks.
inline constexpr std::uint64_t kJpegLibrarySlack = std::uint64_t{4} << 20;

// How a JPEG is read for a poster, settled from its header as libjpeg reads
// it, and what that takes.
struct JpegPlan {
  std::string error;  // the header cannot be read, or the picture is refused
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool progressive = false;
  bool buffered = false;  // read in several scans: every coefficient is kept
  bool planes = false;    // the file's YCbCr planes, else RGB
  unsigned scale = 8;     // M/8
  int chroma_shift_x = 0;
  int chroma_shift_y = 0;
  std::uint64_t picture_width = 0;  // the luma, or the RGB picture, at the scale
  std::uint64_t picture_height = 0;
  std::uint64_t coefficient_bytes = 0;
  std::uint64_t picture_bytes = 0;  // the planes or the RGB picture
  std::uint64_t library_bytes = 0;  // libjpeg's rows
};

JpegPlan plan_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                   int want_h);
// For a poster of `want_w` x `want_h` when `poster` (see JpegPlan), else RGB
// at the smallest scale that is at least that size (zero: full size).
Decoded decode_jpeg(std::string_view bytes, const PosterImageLimits& limits, int want_w,
                    int want_h, bool poster);

// --- WebP ----------------------------------------------------------------------

// How a WebP is read, settled from its header, and what that takes.
struct WebpPlan {
  std::string error;
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  bool lossy = false;
  // Where the lossy bitstream's chunk starts, and the bytes from there to
  // the end of the file: read without the alpha chunk before it, whose
  // values a poster drops anyway.
  std::size_t vp8_offset = 0;
  std::size_t vp8_size = 0;
  std::uint64_t picture_bytes = 0;  // the planes, or the RGB picture
  std::uint64_t library_bytes = 0;  // libwebp's own buffers
};

WebpPlan plan_webp(std::string_view bytes, const PosterImageLimits& limits);
// A lossy picture as its YUV planes when `planes`; otherwise, and always for
// a lossless one, RGB.
Decoded decode_webp(std::string_view bytes, const PosterImageLimits& limits, bool planes);

// --- PNG, GIF --------------------------------------------------------------------

// What spng may allocate for itself: for reading the chunks before the
// image data, and for decoding rows of a picture `width` pixels wide (its
// rows before and after filtering, of up to eight bytes a pixel, its output
// row, inflate's state and window).
inline constexpr std::size_t kSpngHeaderBytes = std::size_t{1} << 20;
inline constexpr std::size_t spng_decode_cap(std::uint64_t width) {
  return static_cast<std::size_t>(width * 64) + (std::size_t{2} << 20);
}

Decoded decode_png(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_png_spng(std::string_view bytes, const PosterImageLimits& limits);
// Declined (not failed) with an empty error and no pixels.
Decoded decode_png_fast(std::string_view bytes, const PosterImageLimits& limits);

// The logical screen and the first frame's size, as giflib reads the file
// up to the first image's descriptor.
struct GifLayout {
  bool readable = false;  // the screen's descriptor could be read
  std::uint64_t screen_width = 0;
  std::uint64_t screen_height = 0;
  bool has_frame = false;
  std::uint64_t frame_width = 0;
  std::uint64_t frame_height = 0;
};

GifLayout gif_layout(std::string_view bytes);

Decoded decode_gif(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_gif_giflib(std::string_view bytes, const PosterImageLimits& limits);
Decoded decode_gif_fast(std::string_view bytes, const PosterImageLimits& limits);

inline bool declined(const Decoded& decoded) {
  return decoded.error.empty() && !decoded.pixels;
}

}  // namespace nuvelta::poster_detail
