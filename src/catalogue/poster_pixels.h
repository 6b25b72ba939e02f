#pragma once

namespace nuvelta {

// The picture made for a poster shown at `width` x `height` logical pixels
// on a screen of `ratio` device pixels to each: that size times the ratio,
// rounded to whole pixels, and the ratio the picture is then drawn at. A
// ratio below 1 (or not a number) counts as 1, one above 4 as 4, so that
// at 1 the picture is exactly the logical size.
struct PosterPixels {
  int width = 0;
  int height = 0;
  double ratio = 1.0;
};

inline constexpr double kPosterMaxPixelRatio = 4.0;

PosterPixels poster_pixels(int width, int height, double ratio);

}  // namespace nuvelta
