// The estimate of a poster decode's peak memory from the image's header, and
// the cap it is held to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <webp/encode.h>

#include "catalogue/poster_budget.h"
#include "catalogue/poster_decoders.h"
#include "catalogue/poster_image.h"
#include "poster_fixtures.h"
#include "poster_forgeries.h"

namespace nuvelta {
namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

void put16(std::string& out, unsigned value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

// The header of a JPEG up to its first scan: a frame of `marker` (0xC0
// baseline, 0xC2 progressive), three components with the luma's sampling
// factors `luma` (0x11 for 4:4:4, 0x22 for 4:2:0), and a first scan of
// `scan_components`.
std::string jpeg_header(unsigned marker, unsigned width, unsigned height, unsigned luma,
                        unsigned scan_components = 3) {
  std::string out("\xFF\xD8", 2);
  out += "\xFF\xE0";
  put16(out, 16);
  out += std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14);
  out += '\xFF';
  out += static_cast<char>(marker);
  put16(out, 8 + 3 * 3);
  out += '\x08';
  put16(out, height);
  put16(out, width);
  out += '\x03';
  for (unsigned c = 1; c <= 3; ++c) {
    out += static_cast<char>(c);
    out += static_cast<char>(c == 1 ? luma : 0x11);
    out += static_cast<char>(c == 1 ? 0 : 1);
  }
  out += "\xFF\xDA";
  put16(out, 6 + 2 * scan_components);
  out += static_cast<char>(scan_components);
  for (unsigned c = 1; c <= scan_components; ++c) {
    out += static_cast<char>(c);
    out += '\x00';
  }
  out += std::string("\x00\x3F\x00", 3);
  return out;
}

std::string png_header(std::uint32_t width, std::uint32_t height, unsigned depth, unsigned colour) {
  std::string out("\x89PNG\r\n\x1A\n", 8);
  put32(out, 13);
  out += "IHDR";
  put32(out, width);
  put32(out, height);
  out += static_cast<char>(depth);
  out += static_cast<char>(colour);
  out += std::string("\0\0\0", 3);
  put32(out, 0);  // the CRC is not looked at
  return out;
}

std::string gif_header(unsigned width, unsigned height) {
  std::string out = "GIF89a";
  out += static_cast<char>(width & 0xFF);
  out += static_cast<char>(width >> 8);
  out += static_cast<char>(height & 0xFF);
  out += static_cast<char>(height >> 8);
  out += std::string("\x00\x00\x00", 3);
  return out;
}

TEST(PosterBudget, EstimatesFromTheHeaderAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t width;
    std::uint64_t height;
    std::uint64_t at_least;  // the estimate is at least this
    std::uint64_t at_most;   // and at most this
  };
  const std::uint64_t big = 7000ULL * 7000ULL;
  const Case cases[] = {
      // Every coefficient of all three full planes, two bytes each, whatever
      // the scale it is shown at.
      {"progressive 4:4:4 7000", jpeg_header(0xC2, 7000, 7000, 0x11), 7000, 7000, big * 6,
       big * 6 + 16 * kMiB},
      // Only the scaled picture: an eighth of each side.
      {"baseline 4:4:4 7000", jpeg_header(0xC0, 7000, 7000, 0x11), 7000, 7000, 875 * 875 * 3,
       12 * kMiB},
      // A baseline file whose first scan holds one component keeps them all.
      {"baseline multi-scan 4:2:0", jpeg_header(0xC0, 7000, 7000, 0x22, 1), 7000, 7000, big * 3,
       big * 3 + 16 * kMiB},
      {"progressive 4:2:0 7000", jpeg_header(0xC2, 7000, 7000, 0x22), 7000, 7000, big * 3,
       big * 3 + 16 * kMiB},
      // The inflated rows or the picture, whichever is larger, and the
      // planes a large picture is averaged down into.
      {"PNG RGB 7000", png_header(7000, 7000, 8, 2), 7000, 7000, big * 3, big * 4 + 16 * kMiB},
      {"PNG RGBA 1000 x 1500", png_header(1000, 1500, 8, 6), 1000, 1500, 1500000ULL * 4,
       1500000ULL * 5 + 4 * kMiB},
      {"PNG grey 16-bit", png_header(2000, 2000, 16, 0), 2000, 2000, 4000000ULL * 3,
       4000000ULL * 4 + 4 * kMiB},
      // The screen's palette indices and planes.
      {"GIF 7000", gif_header(7000, 7000), 7000, 7000, big, big * 2 + 16 * kMiB},
      // The ARGB canvas beside the RGB picture.
      {"lossless WebP 7000", forged::flat_lossless_webp(7000, 7000), 7000, 7000, big * 7,
       big * 8 + 16 * kMiB},
      // What cannot be read costs the target picture and bookkeeping.
      {"not an image", "<html>nie ma</html>", 0, 0, 210 * 298 * 3, 2 * kMiB},
      {"JPEG without a frame", std::string("\xFF\xD8\xFF\xD9", 4), 0, 0, 210 * 298 * 3, 2 * kMiB},
      {"PNG cut short", png_header(7000, 7000, 8, 2).substr(0, 20), 0, 0, 210 * 298 * 3, 2 * kMiB},
  };
  for (const Case& c : cases) {
    const DecodeEstimate estimate = estimate_decode(c.bytes, 210, 298);
    EXPECT_EQ(estimate.width, c.width) << c.name;
    EXPECT_EQ(estimate.height, c.height) << c.name;
    EXPECT_GE(estimate.bytes, c.at_least) << c.name;
    EXPECT_LE(estimate.bytes, c.at_most) << c.name;
  }
}

TEST(PosterBudget, TheDecodedPicturesFitTheirEstimates) {
  // The real fixtures: at least the picture each decodes to.
  struct Case {
    const char* file;
    std::uint64_t pixels;
  };
  for (const Case& c :
       {Case{"photo.jpg", 0}, Case{"progressive.jpg", 0}, Case{"wide.png", 600 * 300},
        Case{"alpha.png", 0}, Case{"animated.gif", 0}, Case{"photo.webp", 0}}) {
    const std::string bytes = poster_fixture(c.file);
    const DecodeEstimate estimate = estimate_decode(bytes, 210, 298);
    EXPECT_GT(estimate.width, 0u) << c.file;
    EXPECT_GT(estimate.height, 0u) << c.file;
    EXPECT_GE(estimate.bytes, c.pixels * 3) << c.file;
    EXPECT_TRUE(check_decode_estimate(estimate, kPosterMaxDecodeBytes).empty()) << c.file;
  }
  EXPECT_TRUE(estimate_decode(poster_fixture("progressive.jpg"), 210, 298).progressive);
  EXPECT_FALSE(estimate_decode(poster_fixture("photo.jpg"), 210, 298).progressive);
}

TEST(PosterBudget, ABiggerPictureCostsMore) {
  // At a device pixel ratio of 2 the target has four times the pixels.
  const std::string header = jpeg_header(0xC0, 4000, 6000, 0x22);
  EXPECT_GT(estimate_decode(header, 420, 596).bytes, estimate_decode(header, 210, 298).bytes);
}

TEST(PosterBudget, PostersAsLargeAsA4KScreenPassAndBombsDoNot) {
  struct Case {
    const char* name;
    std::string bytes;
    bool passes;
  };
  const Case cases[] = {
      {"progressive 4:4:4 JPEG 3840 x 2160", jpeg_header(0xC2, 3840, 2160, 0x11), true},
      {"progressive 4:4:4 JPEG 2160 x 3840", jpeg_header(0xC2, 2160, 3840, 0x11), true},
      {"PNG RGBA 3840 x 2160", png_header(3840, 2160, 8, 6), true},
      {"lossless WebP 3840 x 2160", forged::flat_lossless_webp(3840, 2160), true},
      {"GIF 3840 x 2160", gif_header(3840, 2160), true},
      {"baseline JPEG 8000 x 8000", jpeg_header(0xC0, 8000, 8000, 0x22), true},
      {"progressive 4:4:4 JPEG 7000 x 7000", jpeg_header(0xC2, 7000, 7000, 0x11), false},
      {"PNG RGB 7000 x 7000", png_header(7000, 7000, 8, 2), false},
      {"lossless WebP 7000 x 7000", forged::flat_lossless_webp(7000, 7000), false},
      {"GIF 65535 x 65535", gif_header(65535, 65535), false},
      {"PNG 100000 x 100000", png_header(100000, 100000, 8, 2), false},
  };
  for (const Case& c : cases) {
    const DecodeEstimate estimate = estimate_decode(c.bytes, 210, 298);
    const std::string refusal = check_decode_estimate(estimate, kPosterMaxDecodeBytes);
    EXPECT_EQ(refusal.empty(), c.passes) << c.name << ": " << estimate.bytes << " " << refusal;
    if (!c.passes) {
      EXPECT_NE(refusal.find("too large"), std::string::npos) << refusal;
    }
  }
}

// What a header does not tell is counted too, or never allocated: each file
// below announces a small picture, and its decoder took (or would take) far
// more than that picture.

// A GIF's first frame may be larger than its logical screen, and is
// decoded whole: 51 posters of a 1 x 1 screen with a 7000 x 7000 frame took
// the peak to 663 MB when the screen was counted.
TEST(PosterBudget, AGifsFirstFrameIsCountedNotItsScreen) {
  const DecodeEstimate estimate = estimate_decode(forged::gif_with_frame(1, 1, 7000, 7000), 210, 298);
  EXPECT_EQ(estimate.width, 1u);
  EXPECT_EQ(estimate.height, 1u);
  EXPECT_EQ(estimate.frame_width, 7000u);
  EXPECT_EQ(estimate.frame_height, 7000u);
  EXPECT_GE(estimate.bytes, 7000u * 7000u);
  // So only a few decode at once within the budget.
  EXPECT_LE(kPosterDecodeBudgetBytes / estimate.bytes, 3u);
  // And one whose frame is over a poster's maximum is refused undecoded.
  const std::string refusal = check_decode_estimate(
      estimate_decode(forged::gif_with_frame(1, 1, 9000, 9000), 210, 298), kPosterMaxDecodeBytes);
  EXPECT_NE(refusal.find("too large: its first frame of 9000 x 9000 pixels"), std::string::npos)
      << refusal;
  // A whole one: the frame is decoded, and shown as far as its screen goes.
  const std::string whole = forged::gif_with_flat_frame(1, 1, 300, 400);
  EXPECT_GE(estimate_decode(whole, 84, 118).bytes, 300u * 400u);
  const PosterImageResult shown = decode_rgb(whole, {});
  ASSERT_TRUE(shown.ok()) << shown.error;
  EXPECT_EQ(shown.picture.width, 1);
  EXPECT_EQ(shown.picture.height, 1);
  EXPECT_EQ(shown.picture.rgb, (std::vector<std::uint8_t>{200, 40, 40}));
  // A frame within its screen adds no more than itself.
  const DecodeEstimate inside = estimate_decode(forged::gif_with_frame(1000, 1500, 100, 100), 210, 298);
  EXPECT_LE(inside.bytes, 1000u * 1500u * 2 + 4 * kMiB);
}

// A PNG's ancillary chunks are not in its header, and spng kept every one it
// was given, inflated: twenty compressed texts of a megabyte in a 16 x 16
// picture went past its cache's 16 MB and the picture was refused; fourteen
// were held, 14 MB. It is now given none of them, and held to the rows it
// needs.
TEST(PosterBudget, APngsTextsAreNeverHeld) {
  for (const unsigned colour : {2U, 0U}) {  // the fast path's kind, and spng's
    const std::string png = forged::png_with_texts(16, 16, colour, 20);
    ASSERT_LT(png.size(), std::size_t{64} << 10);
    const PosterImageResult poster = make_poster_picture(png, 84, 118);
    EXPECT_TRUE(poster.ok()) << colour << ": " << poster.error;
    EXPECT_LE(spng_peak_bytes(), std::size_t{1} << 20) << colour;
    EXPECT_LE(estimate_decode(png, 84, 118).bytes, 2 * kMiB) << colour;
  }
}

// A JPEG is counted at the scale it is read at: for the hot row's poster a
// 4:1:1 picture's colour planes, a quarter of the luma's width, are only as
// wide as the poster at the full scale, so the luma is read whole, 24 MB,
// where the picture's size alone suggests an eighth of each side.
TEST(PosterBudget, AJpegIsCountedAtTheScaleItIsReadAt) {
  const DecodeEstimate narrow = estimate_decode(jpeg_header(0xC0, 600, 40000, 0x41), 84, 118);
  EXPECT_EQ(narrow.jpeg_scale, 8u);
  EXPECT_GE(narrow.bytes, 600u * 40000u * 3 / 2);

  // The scale itself: the smallest of 2/8, 4/8 and 8/8 that leaves the luma
  // 1.75 times the poster, every plane at least the poster.
  struct Case {
    std::string header;
    int width;
    int height;
    unsigned scale;
  };
  const Case cases[] = {
      {jpeg_header(0xC0, 1000, 1500, 0x22), 84, 118, 2},
      {jpeg_header(0xC0, 1000, 1500, 0x22), 210, 298, 4},
      {jpeg_header(0xC0, 1000, 1500, 0x22), 280, 420, 4},
      {jpeg_header(0xC0, 1000, 1500, 0x22), 420, 596, 8},
      {jpeg_header(0xC0, 1000, 1500, 0x22), 560, 840, 8},
      {jpeg_header(0xC2, 4000, 6000, 0x11), 210, 298, 2},
      {jpeg_header(0xC0, 600, 900, 0x11), 420, 596, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(estimate_decode(c.header, c.width, c.height).jpeg_scale, c.scale)
        << c.width << " x " << c.height;
  }
}

// A lossless WebP's header tells its size; the decoder also keeps the
// tables of every group of prefix codes its entropy image names, 12 to
// 20 KB a group, and a 200 x 200 picture can name 2,000 of them.
TEST(PosterBudget, ALosslessWebpsGroupsOfCodesAreCounted) {
  const std::string webp = forged::many_groups_webp(200, 200, 2000);
  const PosterImageResult poster = make_poster_picture(webp, 84, 118);
  EXPECT_TRUE(poster.ok()) << poster.error;  // a picture the library takes
  const DecodeEstimate estimate = estimate_decode(webp, 84, 118);
  EXPECT_EQ(estimate.width, 200u);
  EXPECT_GE(estimate.bytes, 2000u * 12u * 1024u);
  EXPECT_LE(estimate.bytes, 2000u * 24u * 1024u + 2 * kMiB);
  // 65,536 groups of a 1024 x 1024 picture: over a gigabyte of tables.
  const std::string refusal =
      check_decode_estimate(estimate_decode(forged::many_groups_webp(1024, 1024, 65536), 84, 118),
                            kPosterMaxDecodeBytes);
  EXPECT_NE(refusal.find("too large"), std::string::npos) << refusal;
  // One group, as a picture of one colour has: its pixels alone.
  EXPECT_LE(estimate_decode(forged::flat_lossless_webp(200, 200), 84, 118).bytes,
            200u * 200u * 8u + 3 * kMiB);
}

// Lossless WebPs as the library's encoder writes them (transforms, a colour
// cache, back references, entropy images) are read as far as their groups,
// and decoded.
TEST(PosterBudget, LosslessWebpsOfTheEncoderAreRead) {
  const int width = 301;
  const int height = 203;
  struct Kind {
    const char* name;
    int colours;  // 0: every value
    bool alpha;
  };
  for (const Kind kind : {Kind{"photograph-like", 0, false}, Kind{"with alpha", 0, true},
                          Kind{"twelve colours", 12, false}, Kind{"two colours", 2, true}}) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        seed = seed * 1103515245U + 12345U;
        std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        if (kind.colours > 0) {
          const int c = ((x / 17) + (y / 11) * 3) % kind.colours;
          p[0] = static_cast<std::uint8_t>(c * 40);
          p[1] = static_cast<std::uint8_t>(255 - c * 20);
          p[2] = static_cast<std::uint8_t>(c * 7);
        } else {
          p[0] = static_cast<std::uint8_t>(x + ((seed >> 16) & 15));
          p[1] = static_cast<std::uint8_t>(y * 2 + ((seed >> 20) & 7));
          p[2] = static_cast<std::uint8_t>((x * y) >> 6);
        }
        p[3] = static_cast<std::uint8_t>(kind.alpha ? (x < width / 2 ? 0 : 200) : 255);
      }
    }
    std::uint8_t* output = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &output);
    ASSERT_GT(size, 0u) << kind.name;
    const std::string webp(reinterpret_cast<const char*>(output), size);
    WebPFree(output);
    const DecodeEstimate estimate = estimate_decode(webp, 84, 118);
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    EXPECT_GE(estimate.bytes, pixels * 7) << kind.name;  // read, not refused as unreadable
    EXPECT_LE(estimate.bytes, pixels * 8 + 8 * kMiB) << kind.name;
    const PosterImageResult poster = make_poster_picture(webp, 84, 118);
    EXPECT_TRUE(poster.ok()) << kind.name << ": " << poster.error;
  }
}

TEST(PosterBudget, WiredInValues) {
  EXPECT_EQ(kPosterScreenPixels, 3840u * 2160u);
  EXPECT_EQ(kPosterMaxDecodeBytes, 3840u * 2160u * 9u);
  EXPECT_EQ(kPosterDecodeBudgetBytes, 192u * 1024u * 1024u);
  EXPECT_EQ(kPosterTrimAfterBytes, 64u * 1024u * 1024u);
  EXPECT_EQ(kPosterMapThresholdBytes, 1024 * 1024);
  // One poster at the cap, more than once over, fits in the budget.
  EXPECT_GE(kPosterDecodeBudgetBytes, 2 * kPosterMaxDecodeBytes);
}

}  // namespace
}  // namespace nuvelta
