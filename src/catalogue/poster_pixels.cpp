/*
 * Clamps the ratio, then scales both sides by the clamped value.
 */
#include "catalogue/poster_pixels.h"

#include <cmath>

namespace nuvelta {

PosterPixels poster_pixels(int width, int height, double ratio) {
  PosterPixels pixels;
  pixels.ratio = std::isfinite(ratio) && ratio > 1.0 ? std::fmin(ratio, kPosterMaxPixelRatio) : 1.0;
  const auto scaled = [&](int side) {
    // Sides of zero or less pass through unscaled; at ratio 1.5, 101 becomes 152.
    if (side <= 0 || pixels.ratio == 1.0) return side;
    return static_cast<int>(std::lround(side * pixels.ratio));
  };
  pixels.width = scaled(width);
  pixels.height = scaled(height);
  return pixels;
}

}  // namespace nuvelta
