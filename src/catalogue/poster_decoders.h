#pragma once

// The poster decoders behind poster_image.h, one by one, so that the fast
// paths can be checked pixel for pixel against the libraries they stand in
// for. Every function gives the picture at its own size in 8-bit RGB.

#include <cstddef>
#include <optional>
#include <string_view>

#include "catalogue/poster_image.h"

namespace nuvelta {

// 8-bit RGB and RGBA PNGs without interlacing: the chunks walked and their
// CRCs checked here, the image data inflated in one call and its filters
// undone here. Nothing when the file is of another kind or anything in it is
// not as expected; spng then decides.
std::optional<RgbPicture> decode_png_fast_path(std::string_view bytes,
                                               const PosterImageLimits& limits);

// Every PNG through spng.
PosterImageResult decode_png_with_spng(std::string_view bytes, const PosterImageLimits& limits);

// The most spng held at once for the last PNG this thread decoded or
// checked (the fast path has spng check the chunks before the image data).
std::size_t spng_peak_bytes();

// The first frame of a GIF with giflib reading the blocks around it and our
// own LZW decoder for its pixels. Nothing when the LZW data is anything but
// well formed (a code not yet defined, the end code before the last pixel,
// data that runs out); giflib then decides.
std::optional<RgbPicture> decode_gif_fast_path(std::string_view bytes,
                                               const PosterImageLimits& limits);

// The first frame of a GIF through giflib alone.
PosterImageResult decode_gif_with_giflib(std::string_view bytes, const PosterImageLimits& limits);

}  // namespace nuvelta
