// The poster decoders' fast paths against the libraries they stand in for,
// on any bytes: whatever the PNG fast path or our GIF LZW decoder makes of
// them must be exactly what spng or giflib makes of them.
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/poster_decoders.h"
#include "fuzz_target.h"

namespace {

bool same(const nuvelta::RgbPicture& fast, const nuvelta::PosterImageResult& reference) {
  return reference.ok() && reference.picture.width == fast.width &&
         reference.picture.height == fast.height && reference.picture.rgb == fast.rgb;
}

std::uint32_t crc32_of(const char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint8_t>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The bytes with every PNG chunk's CRC made right, so that mutations inside
// the chunks reach the inflate and the filters rather than stopping at the
// CRC check.
std::string with_fresh_crcs(std::string_view bytes) {
  std::string png(bytes);
  std::size_t at = 8;
  while (png.size() >= 12 && at <= png.size() - 12) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(png.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                               (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    if (length > png.size() - at - 12) break;
    const std::uint32_t crc = crc32_of(png.data() + at + 4, length + 4);
    for (std::size_t i = 0; i < 4; ++i) {
      png[at + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
    }
    at += length + 12;
  }
  return png;
}

void check_png(std::string_view bytes, const nuvelta::PosterImageLimits& limits) {
  if (const std::optional<nuvelta::RgbPicture> png = nuvelta::decode_png_fast_path(bytes, limits);
      png && !same(*png, nuvelta::decode_png_with_spng(bytes, limits))) {
    __builtin_trap();  // the fast path decoded what spng refuses, or other pixels
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A lower cap keeps every input quick; the fast paths honour it alike.
  nuvelta::PosterImageLimits limits;
  limits.max_pixels = 4'000'000;
  check_png(bytes, limits);
  if (nuvelta::sniff_image_format(bytes) == nuvelta::ImageFormat::Png) {
    check_png(with_fresh_crcs(bytes), limits);
  }
  if (const std::optional<nuvelta::RgbPicture> gif = nuvelta::decode_gif_fast_path(bytes, limits);
      gif && !same(*gif, nuvelta::decode_gif_with_giflib(bytes, limits))) {
    __builtin_trap();  // our LZW decoded what giflib refuses, or other pixels
  }
  return 0;
}
