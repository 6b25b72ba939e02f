// The poster decoders' fast paths against the libraries they stand in for:
// the PNG path (our chunk walk, one inflate, our filter code) must give
// exactly spng's pixels, and our LZW decoder exactly giflib's, on every
// picture the fast path takes: the fuzz corpus, the fixtures, pictures made
// here with every filter and code size, and damaged copies of them.
#include <gif_lib.h>
#include <spng.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/poster_decoders.h"
#include "catalogue/poster_image.h"
#include "poster_fixtures.h"

namespace nuvelta {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint64_t next_random(std::uint64_t& state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}

// Pixels with smooth runs and noise, so that every filter and every string
// length turns up.
std::vector<std::uint8_t> test_pixels(int width, int height, int channels, std::uint64_t seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels);
  std::uint64_t state = seed | 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        const auto smooth = static_cast<unsigned>((x * (c + 1) * 7 + y * 3) / 5);
        const auto noise = static_cast<unsigned>(next_random(state) % 9);
        const bool flat = ((x / 13) + (y / 7)) % 3 == 0;
        pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
            static_cast<std::uint8_t>(flat ? 40 * c : smooth + noise);
      }
    }
  }
  return pixels;
}

std::string encode_png(const std::vector<std::uint8_t>& pixels, int width, int height,
                       std::uint8_t colour_type, int filters, int window_bits = 15,
                       std::uint8_t interlace = 0) {
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_set_option(context, SPNG_FILTER_CHOICE, filters);
  spng_set_option(context, SPNG_IMG_WINDOW_BITS, window_bits);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = colour_type;
  header.interlace_method = interlace;
  spng_set_ihdr(context, &header);
  int error =
      spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  std::size_t size = 0;
  void* buffer = error == 0 ? spng_get_png_buffer(context, &size, &error) : nullptr;
  std::string bytes;
  if (buffer != nullptr) bytes.assign(static_cast<const char*>(buffer), size);
  std::free(buffer);
  spng_ctx_free(context);
  EXPECT_FALSE(bytes.empty()) << "PNG encoding failed: " << error;
  return bytes;
}

int gif_write(GifFileType* file, const GifByteType* data, int length) {
  static_cast<std::string*>(file->UserData)
      ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  return length;
}

struct GifFrame {
  int screen_w;
  int screen_h;
  int left;
  int top;
  int width;
  int height;
  int colours;  // a power of two from 2 to 256
  bool interlace;
};

std::string encode_gif(const GifFrame& frame, std::uint64_t seed) {
  std::string bytes;
  int error = 0;
  GifFileType* file = EGifOpen(&bytes, gif_write, &error);
  ColorMapObject* map = GifMakeMapObject(frame.colours, nullptr);
  for (int i = 0; i < frame.colours; ++i) {
    map->Colors[i] = {static_cast<GifByteType>(i * 37), static_cast<GifByteType>(255 - i),
                      static_cast<GifByteType>(i * 11)};
  }
  EGifSetGifVersion(file, true);
  EGifPutScreenDesc(file, frame.screen_w, frame.screen_h, 8, 0, map);
  EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlace,
                   nullptr);
  std::uint64_t state = seed | 1;
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.width));
  for (int y = 0; y < frame.height; ++y) {
    for (int x = 0; x < frame.width; ++x) {
      const bool noisy = ((x / 9) + (y / 5)) % 2 == 0;
      const auto value = noisy ? next_random(state) : static_cast<std::uint64_t>(x / 4 + y);
      line[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(value % frame.colours);
    }
    EGifPutLine(file, line.data(), frame.width);
  }
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return bytes;
}

std::uint32_t crc32_of(const char* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= static_cast<std::uint8_t>(data[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Rewrites every chunk's CRC, so that damage inside a chunk reaches the
// inflate and the filters instead of being caught by the CRC.
std::string with_fresh_crcs(std::string png) {
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(png.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                               (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    if (length > png.size() - at - 12) break;
    const std::uint32_t crc = crc32_of(png.data() + at + 4, length + 4);
    for (int i = 0; i < 4; ++i) {
      png[at + 8 + length + static_cast<std::size_t>(i)] = static_cast<char>(crc >> (24 - 8 * i));
    }
    at += length + 12;
  }
  return png;
}

// The fast path's picture, when it gives one, is the library's to the byte.
// Gives whether the fast path took the file.
bool png_agrees(const std::string& bytes, const std::string& what) {
  const std::optional<RgbPicture> fast = decode_png_fast_path(bytes, {});
  if (!fast) return false;
  const PosterImageResult reference = decode_png_with_spng(bytes, {});
  EXPECT_TRUE(reference.ok()) << what
                              << ": the fast path decoded what spng refuses: " << reference.error;
  EXPECT_EQ(fast->width, reference.picture.width) << what;
  EXPECT_EQ(fast->height, reference.picture.height) << what;
  EXPECT_TRUE(fast->rgb == reference.picture.rgb) << what << ": the pixels differ from spng's";
  return true;
}

bool gif_agrees(const std::string& bytes, const std::string& what) {
  const std::optional<RgbPicture> fast = decode_gif_fast_path(bytes, {});
  if (!fast) return false;
  const PosterImageResult reference = decode_gif_with_giflib(bytes, {});
  EXPECT_TRUE(reference.ok()) << what
                              << ": our LZW decoded what giflib refuses: " << reference.error;
  EXPECT_EQ(fast->width, reference.picture.width) << what;
  EXPECT_EQ(fast->height, reference.picture.height) << what;
  EXPECT_TRUE(fast->rgb == reference.picture.rgb) << what << ": the pixels differ from giflib's";
  return true;
}

bool agrees(const std::string& bytes, const std::string& what) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Png: return png_agrees(bytes, what);
    case ImageFormat::Gif: return gif_agrees(bytes, what);
    default: return false;
  }
}

// Every file of the poster fuzz corpus (whose first byte picks a size) and
// every fixture, whole.
TEST(PosterDecoders, AgreeWithTheLibrariesOnTheCorpusAndTheFixtures) {
  int taken = 0;
  for (const auto& entry : std::filesystem::directory_iterator(NUVELTA_POSTER_CORPUS)) {
    const std::string file = read_file(entry.path());
    if (file.empty()) continue;
    const std::string name = entry.path().filename().string();
    taken += agrees(file.substr(1), name) ? 1 : 0;
    taken += agrees(file, name + " (whole)") ? 1 : 0;
  }
  for (const auto& entry : std::filesystem::directory_iterator(NUVELTA_POSTER_FIXTURES)) {
    taken += agrees(read_file(entry.path()), entry.path().filename().string()) ? 1 : 0;
  }
  // The corpus holds valid GIFs and 8-bit RGBA PNGs, which the fast paths take.
  EXPECT_GT(taken, 0);
}

TEST(PosterDecoders, FastPathsTakeTheCommonFiles) {
  EXPECT_TRUE(png_agrees(poster_fixture("alpha.png"), "alpha.png"));
  EXPECT_TRUE(png_agrees(poster_fixture("golden_photo_jpg_210x298.png"), "golden photo (RGB)"));
  EXPECT_TRUE(gif_agrees(poster_fixture("animated.gif"), "animated.gif"));
  // Grey, palette and one-bit PNGs are spng's.
  EXPECT_FALSE(decode_png_fast_path(poster_fixture("grey.png"), {}).has_value());
  EXPECT_FALSE(decode_png_fast_path(poster_fixture("palette.png"), {}).has_value());
  EXPECT_FALSE(decode_png_fast_path(poster_fixture("bomb.png"), {}).has_value());
}

// Each filter alone and all mixed, RGB and RGBA, at widths that leave every
// kind of tail.
TEST(PosterDecoders, PngFiltersMatchSpng) {
  const int filters[] = {SPNG_FILTER_CHOICE_NONE, SPNG_FILTER_CHOICE_SUB,   SPNG_FILTER_CHOICE_UP,
                         SPNG_FILTER_CHOICE_AVG,  SPNG_FILTER_CHOICE_PAETH, SPNG_FILTER_CHOICE_ALL};
  const int widths[] = {1, 2, 3, 5, 6, 7, 16, 17, 33, 100};
  for (const std::uint8_t colour : {std::uint8_t{2}, std::uint8_t{6}}) {
    const int channels = colour == 6 ? 4 : 3;
    for (const int filter : filters) {
      for (const int width : widths) {
        const int height = 9;
        const std::string what = "colour " + std::to_string(colour) + " filter " +
                                 std::to_string(filter) + " width " + std::to_string(width);
        const std::string png =
            encode_png(test_pixels(width, height, channels, static_cast<std::uint64_t>(width)),
                       width, height, colour, filter);
        EXPECT_TRUE(png_agrees(png, what)) << what << ": declined";
      }
    }
  }
}

// zlib refuses distances beyond the window that the stream declares, which
// libdeflate does not check: a small window is only taken where no distance
// can reach past it.
TEST(PosterDecoders, SmallZlibWindowsAreTakenOnlyWhereTheyCannotMatter) {
  const std::string small_picture =
      encode_png(test_pixels(8, 8, 3, 5), 8, 8, 2, SPNG_FILTER_CHOICE_ALL, 9);
  EXPECT_TRUE(png_agrees(small_picture, "8 x 8 in a 512-byte window"));
  const std::string large_picture =
      encode_png(test_pixels(200, 100, 3, 5), 200, 100, 2, SPNG_FILTER_CHOICE_ALL, 9);
  EXPECT_FALSE(decode_png_fast_path(large_picture, {}).has_value());
  EXPECT_TRUE(decode_png_with_spng(large_picture, {}).ok());
}

TEST(PosterDecoders, InterlacedPngsAreSpngs) {
  const std::string png =
      encode_png(test_pixels(40, 30, 4, 3), 40, 30, 6, SPNG_FILTER_CHOICE_ALL, 15, 1);
  EXPECT_FALSE(decode_png_fast_path(png, {}).has_value());
  EXPECT_TRUE(make_poster_picture(png, 84, 118).ok());
}

// Every LZW code size, pictures large enough to fill the code table (and go
// on without a clear code), interlaced frames and frames that leave part of
// the screen uncovered.
TEST(PosterDecoders, GifLzwMatchesGiflib) {
  const GifFrame frames[] = {
      {16, 16, 0, 0, 16, 16, 2, false},       {31, 17, 0, 0, 31, 17, 4, false},
      {64, 48, 0, 0, 64, 48, 8, true},        {100, 80, 10, 5, 50, 40, 16, false},
      {300, 200, 0, 0, 300, 200, 32, false},  {257, 129, 0, 0, 257, 129, 64, true},
      {400, 300, 0, 0, 400, 300, 128, false}, {500, 400, 0, 0, 500, 400, 256, false},
      {120, 90, 100, 80, 40, 30, 256, false}, {1, 1, 0, 0, 1, 1, 2, false},
  };
  std::uint64_t seed = 11;
  for (const GifFrame& frame : frames) {
    const std::string what = std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                             ", " + std::to_string(frame.colours) + " colours";
    EXPECT_TRUE(gif_agrees(encode_gif(frame, ++seed), what)) << what << ": declined";
  }
}

// Damaged files: cut short, bytes flipped, CRCs and checksums broken. The
// fast path may decline, but what it decodes is what the library decodes.
TEST(PosterDecoders, DamagedFilesAgreeToo) {
  std::vector<std::pair<std::string, std::string>> sources = {
      {"alpha.png", poster_fixture("alpha.png")},
      {"animated.gif", poster_fixture("animated.gif")},
      {"small rgb png", encode_png(test_pixels(23, 11, 3, 9), 23, 11, 2, SPNG_FILTER_CHOICE_ALL)},
      {"gif", encode_gif({60, 40, 0, 0, 60, 40, 16, false}, 3)},
      {"interlaced gif", encode_gif({33, 21, 0, 0, 33, 21, 4, true}, 4)},
  };
  std::uint64_t state = 99;
  for (const auto& [name, bytes] : sources) {
    for (std::size_t cut : {bytes.size() - 1, bytes.size() - 5, bytes.size() - 13, bytes.size() / 2,
                            std::size_t{40}, std::size_t{13}}) {
      agrees(bytes.substr(0, std::min(cut, bytes.size())), name + " cut at " + std::to_string(cut));
    }
    for (int round = 0; round < 300; ++round) {
      std::string damaged = bytes;
      const int flips = 1 + static_cast<int>(next_random(state) % 3);
      for (int i = 0; i < flips; ++i) {
        const std::size_t at = next_random(state) % damaged.size();
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (next_random(state) % 8)));
      }
      agrees(damaged, name + " damaged, round " + std::to_string(round));
      if (sniff_image_format(bytes) == ImageFormat::Png) {
        agrees(with_fresh_crcs(damaged),
               name + " damaged with fresh CRCs, round " + std::to_string(round));
      }
    }
  }
}

}  // namespace
}  // namespace nuvelta
