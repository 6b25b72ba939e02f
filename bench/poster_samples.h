#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nuvelta::bench {

// A picture of `width` x `height` pixels that looks like a photograph to a
// codec: soft fields of colour at every scale, hard-edged shapes and grain.
// The same arguments always give the same pixels. Four bytes a pixel (RGBA);
// the alpha channel has opaque, clear and soft regions.
std::vector<std::uint8_t> photographic_rgba(int width, int height, std::uint64_t seed);

// The picture encoded as a baseline JPEG (quality 85, 4:2:0), as a PNG with
// its alpha channel, and as a GIF (a 252-colour cube, ordered dither).
std::string encode_jpeg(const std::vector<std::uint8_t>& rgba, int width, int height,
                        int quality = 85, bool progressive = false);
std::string encode_png_rgba(const std::vector<std::uint8_t>& rgba, int width, int height);
std::string encode_gif(const std::vector<std::uint8_t>& rgba, int width, int height);
// The picture as a lossy WebP (quality 85), without its alpha channel.
std::string encode_webp(const std::vector<std::uint8_t>& rgba, int width, int height,
                        int quality = 85);

}  // namespace nuvelta::bench
