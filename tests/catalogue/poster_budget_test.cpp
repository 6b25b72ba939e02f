// The estimate of a poster decode's peak memory from the image's header, and
// the cap it is held to.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/poster_budget.h"
#include "poster_fixtures.h"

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

void put_le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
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

// A lossless WebP's header: the RIFF box and the start of its VP8L chunk.
std::string lossless_webp_header(std::uint32_t width, std::uint32_t height) {
  std::string chunk = "VP8L";
  put_le32(chunk, 5);
  chunk += '\x2F';
  put_le32(chunk, (width - 1) | ((height - 1) << 14));
  chunk += '\x00';  // padding to an even size
  std::string out = "RIFF";
  put_le32(out, static_cast<std::uint32_t>(4 + chunk.size()));
  out += "WEBP";
  return out + chunk;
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
      // The inflated rows beside the picture.
      {"PNG RGB 7000", png_header(7000, 7000, 8, 2), 7000, 7000, big * 6, big * 6 + 16 * kMiB},
      {"PNG RGBA 1000 x 1500", png_header(1000, 1500, 8, 6), 1000, 1500, 1500000ULL * 8,
       1500000ULL * 8 + 4 * kMiB},
      {"PNG grey 16-bit", png_header(2000, 2000, 16, 0), 2000, 2000, 4000000ULL * 5,
       4000000ULL * 5 + 4 * kMiB},
      {"GIF 7000", gif_header(7000, 7000), 7000, 7000, big * 4, big * 4 + 16 * kMiB},
      {"lossless WebP 7000", lossless_webp_header(7000, 7000), 7000, 7000, big * 7,
       big * 7 + 16 * kMiB},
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
      {"lossless WebP 3840 x 2160", lossless_webp_header(3840, 2160), true},
      {"GIF 3840 x 2160", gif_header(3840, 2160), true},
      {"baseline JPEG 8000 x 8000", jpeg_header(0xC0, 8000, 8000, 0x22), true},
      {"progressive 4:4:4 JPEG 7000 x 7000", jpeg_header(0xC2, 7000, 7000, 0x11), false},
      {"PNG RGB 7000 x 7000", png_header(7000, 7000, 8, 2), false},
      {"lossless WebP 7000 x 7000", lossless_webp_header(7000, 7000), false},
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
