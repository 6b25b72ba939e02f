// The poster decoders' fast paths against the libraries they stand in for,
// on any bytes: whatever the PNG fast path or our GIF LZW decoder makes of
// them must be exactly what spng or giflib makes of them. And the reading
// of a lossless WebP's header as far as its groups of codes, for the decode
// budget, against libwebp: whatever libwebp decodes is read, not refused.
#include <webp/decode.h>

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/poster_budget.h"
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

// A still lossless WebP that libwebp decodes is read as far as its groups:
// its estimate counts at least its ARGB canvas and RGB picture (one it
// could not read would count only the target picture).
void check_lossless_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK || features.format != 2 ||
      features.has_animation != 0 ||
      static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height) >
          4'000'000) {
    return;
  }
  int width = 0;
  int height = 0;
  std::uint8_t* decoded = WebPDecodeRGB(data, bytes.size(), &width, &height);
  if (decoded == nullptr) return;
  WebPFree(decoded);
  const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (nuvelta::estimate_decode(bytes, 84, 118).bytes < pixels * 7) {
    __builtin_trap();  // libwebp decodes what the budget's reading refuses
  }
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
  if (nuvelta::sniff_image_format(bytes) == nuvelta::ImageFormat::WebP) check_lossless_webp(bytes);
  if (const std::optional<nuvelta::RgbPicture> gif = nuvelta::decode_gif_fast_path(bytes, limits);
      gif && !same(*gif, nuvelta::decode_gif_with_giflib(bytes, limits))) {
    __builtin_trap();  // our LZW decoded what giflib refuses, or other pixels
  }
  return 0;
}
