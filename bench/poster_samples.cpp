/*
 * Builds a synthetic picture from a seeded random stream and encodes RGBA pixels as JPEG, PNG, GIF
 * or WebP bytes in memory. The picture starts as layers of interpolated noise for light, tint and
 * alpha, gets half-transparent ellipses painted over it, and ends with grain on each pixel. One
 * generator state runs by reference through all these steps, so the order of the draws is part of
 * the result. The encoders take tightly packed rows; the PNG one alone keeps the alpha.
 */
#include "poster_samples.h"

#include <gif_lib.h>
#include <spng.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace nuvelta::bench {

namespace {

// SplitMix64: the state moves on by a fixed odd step, and the value returned is a scrambled copy
// of it.
std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double unit(std::uint64_t& state) {
  // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
  // lies in [0, 1).
  return static_cast<double>(splitmix(state) >> 11) * (1.0 / 9007199254740992.0);
}

// Smoothly interpolated random values on a lattice of `cell` pixels.
class ValueNoise {
 public:
  // Two lattice points more than the whole cells, since at() also reads the right and lower
  // neighbours. A width of 1000 and a cell of 512 give 1000 / 512 + 2 = 3 columns; x = 999 falls
  // in column 1 and reads columns 1 and 2.
  ValueNoise(int width, int height, int cell, std::uint64_t& rng)
      : cell_(cell), columns_(width / cell + 2), rows_(height / cell + 2) {
    values_.resize(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_));
    for (double& value : values_) value = unit(rng) * 2.0 - 1.0;
  }

  double at(int x, int y) const {
    const double fx = static_cast<double>(x) / cell_;
    const double fy = static_cast<double>(y) / cell_;
    const int x0 = static_cast<int>(fx);
    const int y0 = static_cast<int>(fy);
    const double tx = smooth(fx - x0);
    const double ty = smooth(fy - y0);
    const double a = value(x0, y0) + (value(x0 + 1, y0) - value(x0, y0)) * tx;
    const double b = value(x0, y0 + 1) + (value(x0 + 1, y0 + 1) - value(x0, y0 + 1)) * tx;
    return a + (b - a) * ty;
  }

 private:
  // The slope is zero at 0 and at 1, so that neighbouring cells meet without a crease.
  static double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
  double value(int x, int y) const {
    return values_[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) +
                   static_cast<std::size_t>(x)];
  }

  int cell_;
  int columns_;
  int rows_;
  std::vector<double> values_;
};

// Several octaves of noise, from broad fields to fine texture.
class Fractal {
 public:
  Fractal(int width, int height, std::uint64_t& rng) {
    // Nine octaves, with cells of 512 down to 2 pixels; each draws its lattice from the shared
    // state as it is built.
    for (int cell = 512; cell >= 2; cell /= 2) octaves_.emplace_back(width, height, cell, rng);
  }
  double at(int x, int y) const {
    double sum = 0;
    double amplitude = 0.5;
    for (const auto& octave : octaves_) {
      sum += octave.at(x, y) * amplitude;
      // Finer layers weigh less: 0.5, 0.31, 0.19 and so on. The nine weights add up to about 1.3,
      // which bounds the sum either side of zero.
      amplitude *= 0.62;
    }
    return sum;
  }

 private:
  std::vector<ValueNoise> octaves_;
};

std::uint8_t clamp8(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

struct Ellipse {
  double cx, cy, rx, ry;
  std::array<double, 3> colour;
};

}  // namespace

std::vector<std::uint8_t> photographic_rgba(int width, int height, std::uint64_t seed) {
  std::uint64_t rng = seed;
  // The four fields stay in this order, ahead of the shapes and the grain: each uses up draws from
  // rng, so moving one changes the picture a seed gives.
  const Fractal light(width, height, rng);
  const Fractal warm(width, height, rng);
  const Fractal green(width, height, rng);
  const Fractal cover(width, height, rng);
  std::vector<Ellipse> shapes;
  shapes.reserve(9);
  for (int i = 0; i < 9; ++i) {
    // A braced list is evaluated from left to right, which fixes the draw that each centre, radius
    // and colour channel gets.
    shapes.push_back({unit(rng) * width,
                      unit(rng) * height,
                      40 + unit(rng) * width / 4.0,
                      40 + unit(rng) * height / 4.0,
                      {unit(rng) * 255, unit(rng) * 255, unit(rng) * 255}});
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double l = 120 + 150 * light.at(x, y);
      const double w = 60 * warm.at(x, y);
      const double g = 50 * green.at(x, y);
      std::array<double, 3> c{l + w, l + g - 0.3 * w, l - w - 0.5 * g};
      for (const auto& shape : shapes) {
        const double dx = (x - shape.cx) / shape.rx;
        const double dy = (y - shape.cy) / shape.ry;
        if (dx * dx + dy * dy < 1.0) {
          for (std::size_t k = 0; k < 3; ++k) c[k] = 0.55 * shape.colour[k] + 0.45 * c[k];
        }
      }
      // One draw a pixel, from -7 up to 7, shared by the three channels, so that the grain shifts
      // brightness rather than tint.
      const double grain = (unit(rng) - 0.5) * 14;
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      for (std::size_t k = 0; k < 3; ++k) p[k] = clamp8(c[k] + grain);
      // The factor of 900 saturates quickly: noise below about -0.14 is clamped to 0 and noise
      // above about 0.14 to 255, and only the narrow band between is partly transparent.
      const double a = cover.at(x, y) * 900 + 128;
      p[3] = clamp8(a);
    }
  }
  return pixels;
}

std::string encode_jpeg(const std::vector<std::uint8_t>& rgba, int width, int height, int quality,
                        bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
  while (info.next_scanline < info.image_height) {
    const std::uint8_t* source = &rgba[static_cast<std::size_t>(info.next_scanline) * width * 4];
    for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
      std::memcpy(&row[x * 3], source + x * 4, 3);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Flushes the last bytes and stores the final buffer and size, so both are read only after this
  // call.
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  // The buffer comes from malloc and belongs to the caller; destroying the compressor does not
  // release it.
  std::free(buffer);
  return bytes;
}

std::string encode_png_rgba(const std::vector<std::uint8_t>& rgba, int width, int height) {
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(context, &header);
  int error =
      spng_encode_image(context, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  // The buffer passes to the caller, hence the free below. After an encoding error it stays null,
  // and the empty string leads to the exception once the context is released.
  void* buffer = error == 0 ? spng_get_png_buffer(context, &size, &error) : nullptr;
  std::string bytes;
  if (buffer != nullptr) bytes.assign(static_cast<const char*>(buffer), size);
  std::free(buffer);
  spng_ctx_free(context);
  if (bytes.empty()) throw std::runtime_error("PNG encoding failed");
  return bytes;
}

namespace {

int gif_write(GifFileType* file, const GifByteType* data, int length) {
  static_cast<std::string*>(file->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

}  // namespace

std::string encode_gif(const std::vector<std::uint8_t>& rgba, int width, int height) {
  // A 6 x 7 x 6 colour cube with a 4 x 4 ordered dither.
  constexpr std::array<int, 16> kBayer{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  constexpr std::array<int, 3> kLevels{6, 7, 6};
  std::string bytes;
  int error = 0;
  GifFileType* file = EGifOpen(&bytes, gif_write, &error);
  // giflib wants a power of two, so the map has 256 entries, of which 6 x 7 x 6 = 252 are filled.
  // Blue runs fastest: the last one is (5 x 7 + 6) x 6 + 5 = 251, and the pixel loop uses the same
  // formula.
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int r = 0; r < kLevels[0]; ++r) {
    for (int g = 0; g < kLevels[1]; ++g) {
      for (int b = 0; b < kLevels[2]; ++b) {
        GifColorType& colour = map->Colors[(r * kLevels[1] + g) * kLevels[2] + b];
        colour.Red = static_cast<GifByteType>(r * 255 / (kLevels[0] - 1));
        colour.Green = static_cast<GifByteType>(g * 255 / (kLevels[1] - 1));
        colour.Blue = static_cast<GifByteType>(b * 255 / (kLevels[2] - 1));
      }
    }
  }
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, width, height, 8, 0, map);
  EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
  std::vector<GifPixelType> line(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Thresholds run from 0.03 to 0.97 over a tile of 4 x 4 pixels. A red of 77 scales to 77 /
      // 255 x 5 = 1.51, so the eight positions above 0.49 go to level 2 and the other eight to
      // level 1.
      const double threshold = (kBayer[(y % 4) * 4 + x % 4] + 0.5) / 16.0;
      std::array<int, 3> level{};
      for (std::size_t k = 0; k < 3; ++k) {
        const double scaled = p[k] / 255.0 * (kLevels[k] - 1);
        level[k] = std::min(kLevels[k] - 1, static_cast<int>(scaled + threshold));
      }
      line[static_cast<std::size_t>(x)] =
          static_cast<GifPixelType>((level[0] * kLevels[1] + level[1]) * kLevels[2] + level[2]);
    }
    EGifPutLine(file, line.data(), width);
  }
  // Closing writes the trailer through gif_write, so bytes is complete only after this.
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return bytes;
}

std::string encode_webp(const std::vector<std::uint8_t>& rgba, int width, int height,
                        int quality) {
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  }
  std::uint8_t* output = nullptr;
  // A failed encoding gives a size of 0, which the check for an empty string below turns into an
  // exception.
  const std::size_t size =
      WebPEncodeRGB(rgb.data(), width, height, width * 3, static_cast<float>(quality), &output);
  std::string bytes(reinterpret_cast<const char*>(output), size);
  WebPFree(output);
  if (bytes.empty()) throw std::runtime_error("WebP encoding failed");
  return bytes;
}

}  // namespace nuvelta::bench
