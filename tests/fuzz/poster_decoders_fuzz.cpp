// The poster decoders' fast paths against the libraries they stand in for,
// on any bytes: whatever the PNG fast path or our GIF LZW decoder makes of
// them must be exactly what spng or giflib makes of them.
#include <optional>
#include <string_view>

#include "catalogue/poster_decoders.h"
#include "fuzz_target.h"

namespace {

bool same(const nuvelta::RgbPicture& fast, const nuvelta::PosterImageResult& reference) {
  return reference.ok() && reference.picture.width == fast.width &&
         reference.picture.height == fast.height && reference.picture.rgb == fast.rgb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A lower cap keeps every input quick; the fast paths honour it alike.
  nuvelta::PosterImageLimits limits;
  limits.max_pixels = 4'000'000;
  if (const std::optional<nuvelta::RgbPicture> png = nuvelta::decode_png_fast_path(bytes, limits);
      png && !same(*png, nuvelta::decode_png_with_spng(bytes, limits))) {
    __builtin_trap();  // the fast path decoded what spng refuses, or other pixels
  }
  if (const std::optional<nuvelta::RgbPicture> gif = nuvelta::decode_gif_fast_path(bytes, limits);
      gif && !same(*gif, nuvelta::decode_gif_with_giflib(bytes, limits))) {
    __builtin_trap();  // our LZW decoded what giflib refuses, or other pixels
  }
  return 0;
}
