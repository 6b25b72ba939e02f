// The poster's image stage: formats recognised from their bytes, conversion
// to RGB without blending, the exact Lanczos size, agreement with Pillow,
// and refusals within the caps.
#include <gtest/gtest.h>

// libjpeg's header needs the standard types declared before it.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <webp/encode.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/poster_image.h"
#include "poster_fixtures.h"

namespace nuvelta {
namespace {

// The channels are int so that tests can brace-initialise them from int variables, which would be
// a narrowing error with bytes, and so that they print as numbers.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Rgb. Without it a failed comparison would print the raw bytes of the struct.
void PrintTo(const Rgb& c, std::ostream* out) {
  *out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Rows are packed with no padding, three bytes to a pixel. In a picture 120 wide, (60, 90) starts
// at (90 * 120 + 60) * 3 = 32580. The coordinates are not checked and must lie inside the picture.
Rgb pixel(const RgbPicture& picture, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * picture.width + x) * 3;
  return {picture.rgb[at], picture.rgb[at + 1], picture.rgb[at + 2]};
}

// Peak signal-to-noise ratio in decibels over all channel samples; higher means closer. The loop
// runs over the length of a, so both pictures must have the same size and hold at least one pixel.
double psnr(const RgbPicture& a, const RgbPicture& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.rgb.size());
  // Identical pictures have no error to divide by, so they give infinity, which passes every
  // threshold.
  return mse == 0 ? INFINITY : 10 * std::log10(255.0 * 255.0 / mse);
}

struct GoldenCase {
  const char* source;
  int width;
  int height;
  double min_db = 45.0;
};

void PrintTo(const GoldenCase& c, std::ostream* out) {
  *out << c.source << " at " << c.width << " x " << c.height;
}

class PosterGolden : public ::testing::TestWithParam<GoldenCase> {};

// Pillow's Lanczos on the same bytes, made once by make_fixtures.py.
TEST_P(PosterGolden, MatchesPillowsLanczos) {
  const GoldenCase c = GetParam();
  const PosterImageResult ours = make_poster_picture(poster_fixture(c.source), c.width, c.height);
  ASSERT_TRUE(ours.ok()) << ours.error;
  ASSERT_EQ(ours.picture.width, c.width);
  ASSERT_EQ(ours.picture.height, c.height);
  std::string stem(c.source);
  stem[stem.rfind('.')] = '_';
  const PosterImageResult golden =
      decode_rgb(poster_fixture("golden_" + stem + "_" + std::to_string(c.width) + "x" +
                         std::to_string(c.height) + ".png"),
                 {});
  ASSERT_TRUE(golden.ok()) << golden.error;
  ASSERT_EQ(golden.picture.rgb.size(), ours.picture.rgb.size());
  const double quality = psnr(ours.picture, golden.picture);
  EXPECT_GE(quality, c.min_db);
  RecordProperty("psnr_db", std::to_string(quality));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PosterGolden,
    ::testing::Values(GoldenCase{"photo.jpg", 210, 298}, GoldenCase{"photo.jpg", 84, 118},
                      GoldenCase{"photo.jpg", 280, 420}, GoldenCase{"alpha.png", 210, 298},
                      GoldenCase{"grey.png", 84, 118}, GoldenCase{"palette.png", 84, 118},
                      GoldenCase{"animated.gif", 84, 118}, GoldenCase{"photo.webp", 84, 118}));

// A photographic poster with fine texture (1000 x 1500, quality 90), as the
// grid shows it at device pixel ratios 1 and 2, the hot row and the details
// window: a reduction that aliases the texture falls below 45 dB here. At
// twice the grid's size the colour planes are reduced by less than half,
// and a Lanczos straight from them keeps colour edges that the libraries'
// upsampling softens: the cubic there keeps 50 dB.
INSTANTIATE_TEST_SUITE_P(
    FineDetail, PosterGolden,
    ::testing::Values(GoldenCase{"detail.jpg", 210, 298}, GoldenCase{"detail.jpg", 420, 596, 50.0},
                      GoldenCase{"detail.jpg", 84, 118}, GoldenCase{"detail.jpg", 280, 420},
                      GoldenCase{"detail.webp", 210, 298},
                      GoldenCase{"detail.webp", 420, 596, 50.0},
                      GoldenCase{"detail.webp", 84, 118}, GoldenCase{"detail.webp", 280, 420}));

// A JPEG of a picture with soft colour and hard edges, at the sampling of
// its colour planes given as (h, v) of the luma, or grey.
std::string encode_jpeg(int width, int height, int h_samp, int v_samp, bool grey) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager has to be in place before jpeg_create_compress, which may already report an
  // error through it. The standard one ends the process on a fatal error, so no return codes are
  // checked below.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer and a size of 0, libjpeg allocates the output itself and enlarges it as
  // needed. The caller then owns the memory and has to free it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first. They also choose sampling
  // factors, so the ones wanted here must be written afterwards.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  if (!grey) {
    info.comp_info[0].h_samp_factor = h_samp;
    info.comp_info[0].v_samp_factor = v_samp;
    // Sampling is relative: with both colour planes at 1 x 1, a luma of 2 x 1 gives them half the
    // width and the full height, which is 4:2:2. A grey picture has just one component and skips
    // this.
    for (int c = 1; c < 3; ++c) {
      info.comp_info[c].h_samp_factor = 1;
      info.comp_info[c].v_samp_factor = 1;
    }
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      // At 333 x 517 the disk is centred on (166, 172) with a radius of 83. Multiplying the
      // squares out keeps the test in whole numbers.
      const bool inside = (x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) <
                          (width / 4) * (width / 4);
      // Outside the disk red stays within 40 to 189, green within 80 to 199 and blue within 104 to
      // 200, so the casts to a byte below cannot wrap.
      const int r = inside ? 230 : 40 + (x * 150) / width;
      const int g = inside ? 60 : 80 + (y * 120) / height;
      const int b = inside ? 30 : 200 - (x + y) % 97;
      if (grey) {
        row[static_cast<std::size_t>(x)] = static_cast<unsigned char>((r + g + b) / 3);
      } else {
        row[static_cast<std::size_t>(x) * 3] = static_cast<unsigned char>(r);
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<unsigned char>(g);
        row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<unsigned char>(b);
      }
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  // Finishing flushes the last data and stores the final buffer and size, so the bytes can be
  // copied only after it. Destroying the compressor leaves the output buffer allocated, hence the
  // separate free.
  jpeg_finish_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return bytes;
}

// A poster read from the JPEG's own colour planes at a reduced DCT scale
// (converted and placed by the resizer) looks like the full-size picture,
// decoded and converted by the library, scaled with the Lanczos: for every
// sampling of the colour planes, odd sizes, and posters larger than the
// picture. The disk's hard edge is harsher than a photograph (which the
// goldens check at 45 dB): the DCT scaling keeps 42 dB of it.
TEST(PosterImage, JpegPlanesMatchTheFullDecodeAtEverySampling) {
  struct Sampling {
    const char* name;
    int h;
    int v;
    bool grey;
  };
  const Sampling samplings[] = {{"4:4:4", 1, 1, false}, {"4:2:2", 2, 1, false},
                                {"4:2:0", 2, 2, false}, {"4:4:0", 1, 2, false},
                                {"4:1:1", 4, 1, false}, {"grey", 1, 1, true}};
  // The last poster is larger than the 333 x 517 source in both directions, so it covers
  // enlarging; the others shrink the picture.
  const std::pair<int, int> posters[] = {{84, 118}, {210, 298}, {280, 420}, {500, 700}};
  for (const Sampling& sampling : samplings) {
    // Neither side divides evenly by the sampling factors, so the colour planes round up: 167 x
    // 259 for 4:2:0, and 84 columns for 4:1:1. A mistake in handling the partly filled last column
    // or row would show here.
    const std::string jpeg = encode_jpeg(333, 517, sampling.h, sampling.v, sampling.grey);
    const PosterImageResult full = decode_rgb(jpeg, {});
    ASSERT_TRUE(full.ok()) << full.error;
    for (const auto& [w, h] : posters) {
      const PosterImageResult ours = make_poster_picture(jpeg, w, h);
      ASSERT_TRUE(ours.ok()) << sampling.name << ": " << ours.error;
      // The reference has the same target size and uses the Lanczos on fully decoded RGB, so the
      // score measures what reading the planes at a reduced scale costs.
      const PosterImageResult reference = resize_lanczos(full.picture, w, h);
      ASSERT_TRUE(reference.ok()) << reference.error;
      EXPECT_GE(psnr(ours.picture, reference.picture), 42.0)
          << sampling.name << " at " << w << " x " << h;
    }
  }
}

// A lossy WebP of the same picture as encode_jpeg's, with its alpha
// channel (clear on the left third, the colours under it kept as they are)
// when `alpha`.
std::string encode_webp(int width, int height, bool alpha) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const bool inside = (x - width / 2) * (x - width / 2) + (y - height / 3) * (y - height / 3) <
                          (width / 4) * (width / 4);
      p[0] = static_cast<std::uint8_t>(inside ? 230 : 40 + (x * 150) / width);
      p[1] = static_cast<std::uint8_t>(inside ? 60 : 80 + (y * 120) / height);
      p[2] = static_cast<std::uint8_t>(inside ? 30 : 200 - (x + y) % 97);
      p[3] = static_cast<std::uint8_t>(alpha && x < width / 3 ? 0 : 255);
    }
  }
  WebPConfig config;
  WebPConfigInit(&config);
  config.quality = 90;
  config.exact = 1;
  WebPPicture picture;
  WebPPictureInit(&picture);
  picture.width = width;
  picture.height = height;
  WebPPictureImportRGBA(&picture, rgba.data(), width * 4);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  WebPEncode(&config, &picture);
  std::string bytes(reinterpret_cast<const char*>(writer.mem), writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return bytes;
}

// A lossy WebP's poster is made from its YUV planes, converted by the
// resizer at the poster's size, without its alpha chunk: it looks like the
// library's own RGB of the whole picture scaled with the Lanczos, at odd
// sizes (whose last column and row the planes repeat), enlarged, and with
// alpha. As for the JPEG above, the disk's hard colour edge keeps 42 dB
// (the library upsamples the colour planes its own way); photographs are
// checked at 45 dB by the goldens.
TEST(PosterImage, WebpPlanesMatchTheFullDecode) {
  for (const bool alpha : {false, true}) {
    for (const auto& [w, h] : {std::pair{333, 517}, std::pair{400, 600}, std::pair{201, 299}}) {
      const std::string webp = encode_webp(w, h, alpha);
      const PosterImageResult full = decode_rgb(webp, {});
      ASSERT_TRUE(full.ok()) << full.error;
      for (const auto& [pw, ph] : {std::pair{84, 118}, std::pair{210, 298}, std::pair{280, 420}}) {
        const PosterImageResult ours = make_poster_picture(webp, pw, ph);
        ASSERT_TRUE(ours.ok()) << ours.error;
        const PosterImageResult reference = resize_lanczos(full.picture, pw, ph);
        ASSERT_TRUE(reference.ok()) << reference.error;
        EXPECT_GE(psnr(ours.picture, reference.picture), 42.0)
            << w << " x " << h << (alpha ? " with alpha" : "") << " at " << pw << " x " << ph;
      }
    }
  }
}

TEST(PosterImage, FormatComesFromTheBytes) {
  struct Case {
    std::string bytes;
    ImageFormat format;
  };
  // Two bytes of a JPEG signature are not enough, and neither is a RIFF box that holds WAVE
  // instead of WEBP. The RIFF case passes its length because the literal contains zero bytes that
  // would otherwise end the string.
  const Case cases[] = {
      {poster_fixture("photo.jpg"), ImageFormat::Jpeg},
      {poster_fixture("alpha.png"), ImageFormat::Png},
      {poster_fixture("animated.gif"), ImageFormat::Gif},
      {poster_fixture("photo.webp"), ImageFormat::WebP},
      {"<!DOCTYPE html><html><body>Not here</body></html>", ImageFormat::Unknown},
      {"", ImageFormat::Unknown},
      {"\xFF\xD8", ImageFormat::Unknown},
      {std::string("RIFF\x10\x00\x00\x00WAVE", 12), ImageFormat::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(sniff_image_format(c.bytes), c.format) << c.bytes.size();
}

TEST(PosterImage, TransparentPixelsKeepTheirStoredColour) {
  const PosterImageResult decoded = decode_rgb(poster_fixture("alpha.png"), {});
  ASSERT_TRUE(decoded.ok()) << decoded.error;
  // The left half is fully transparent and stores pure green.
  for (int y : {0, 100, 359}) {
    for (int x : {0, 60, 119}) EXPECT_EQ(pixel(decoded.picture, x, y), (Rgb{0, 255, 0}));
  }
  // Scaled, the transparent half is still green, not a blended background.
  const PosterImageResult scaled = make_poster_picture(poster_fixture("alpha.png"), 84, 118);
  ASSERT_TRUE(scaled.ok()) << scaled.error;
  // Column 10 is well away from the seam at column 42, so the filter mixes in nothing from the
  // other half. Premultiplying by an alpha of 0 would have turned this green to black.
  EXPECT_EQ(pixel(scaled.picture, 10, 50), (Rgb{0, 255, 0}));
}

TEST(PosterImage, GreyAndPaletteAreExpanded) {
  const PosterImageResult grey = decode_rgb(poster_fixture("grey.png"), {});
  ASSERT_TRUE(grey.ok()) << grey.error;
  // Each row of the fixture holds its own number as the grey level, so a wrong expansion or a
  // shifted row changes the value.
  for (int y : {0, 1, 128, 255}) EXPECT_EQ(pixel(grey.picture, 80, y), (Rgb{y, y, y}));

  const PosterImageResult stripes = decode_rgb(poster_fixture("palette.png"), {});
  ASSERT_TRUE(stripes.ok()) << stripes.error;
  const Rgb colours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                         {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {30, 30, 30}};
  for (int stripe = 0; stripe < 8; ++stripe) {
    // Stripes are 30 rows high and are sampled in the middle, from row 15 for the first to row 225
    // for the eighth. The palette must therefore be looked up in the right order.
    EXPECT_EQ(pixel(stripes.picture, 5, stripe * 30 + 15), colours[stripe]) << stripe;
  }
}

TEST(PosterImage, AnimatedGifShowsItsFirstFrame) {
  const PosterImageResult frame = decode_rgb(poster_fixture("animated.gif"), {});
  ASSERT_TRUE(frame.ok()) << frame.error;
  ASSERT_EQ(frame.picture.width, 120);
  ASSERT_EQ(frame.picture.height, 180);
  for (int y : {0, 90, 179}) EXPECT_EQ(pixel(frame.picture, 60, y), (Rgb{200, 20, 20}));
}

TEST(PosterImage, IsStretchedToExactlyTheWantedSize) {
  const PosterImageResult poster = make_poster_picture(poster_fixture("wide.png"), 210, 298);
  ASSERT_TRUE(poster.ok()) << poster.error;
  ASSERT_EQ(poster.picture.width, 210);
  ASSERT_EQ(poster.picture.height, 298);
  ASSERT_EQ(poster.picture.rgb.size(), 210u * 298u * 3u);
  // The halves stay halves: the picture is squeezed across, not fitted.
  EXPECT_EQ(pixel(poster.picture, 10, 5), (Rgb{220, 0, 0}));
  // Columns 90 and 120 lie 15 to either side of the seam at 105, far enough for exact colours. A
  // picture twice as wide as it is tall, fitted into 210 columns, would fill 105 rows and leave
  // rows 5 and 290 empty.
  EXPECT_EQ(pixel(poster.picture, 90, 290), (Rgb{220, 0, 0}));
  EXPECT_EQ(pixel(poster.picture, 120, 5), (Rgb{0, 0, 220}));
  EXPECT_EQ(pixel(poster.picture, 200, 290), (Rgb{0, 0, 220}));
}

TEST(PosterImage, RefusesWhatIsNotAWholeImage) {
  const std::string jpeg = poster_fixture("photo.jpg");
  const std::string png = poster_fixture("alpha.png");
  const std::string webp = poster_fixture("photo.webp");
  struct Case {
    const char* what;
    std::string bytes;
    const char* error_part;
  };
  // The cut files keep their signatures, so their errors must name the format. libjpeg by itself
  // only warns about a JPEG that ends early and fills in the missing rows, so that case checks
  // that an error comes back and not a partly invented picture.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"html", "<html><head><title>404</title></head><body>Nie ma</body></html>", "not an image"},
      {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "JPEG"},
      {"jpeg header only", jpeg.substr(0, 300), "JPEG"},
      {"truncated png", png.substr(0, png.size() / 2), "PNG"},
      {"truncated gif", poster_fixture("animated.gif").substr(0, 40), "GIF"},
      {"truncated webp", webp.substr(0, webp.size() / 2), "WebP"},
  };
  for (const Case& c : cases) {
    const PosterImageResult result = make_poster_picture(c.bytes, 210, 298);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << c.what << ": " << result.error;
    // A refusal must not carry the rows decoded before the failure.
    EXPECT_TRUE(result.picture.rgb.empty()) << c.what;
  }
}

// A header that promises more pixels than the cap is refused before any
// pixel is decoded, without the memory it asks for.
TEST(PosterImage, OversizedPicturesAreRefusedFromTheirHeader) {
  // A GIF whose logical screen is 65535 x 65535, and nothing else.
  std::string huge_gif("GIF89a\xFF\xFF\xFF\xFF\x00\x00\x00;", 14);
  struct Case {
    const char* what;
    std::string bytes;
    PosterImageLimits limits;
  };
  PosterImageLimits tight;
  // The cap counts width times height, so this allows no more than a picture of 100 x 100.
  tight.max_pixels = 10'000;
  // The empty braces mean the default cap of 50,000,000, which the 64,000,000 pixels of the bomb
  // exceed. The GIF screen has 4,294,836,225 pixels, too many for a signed 32-bit count.
  const Case cases[] = {
      {"png bomb (8000 x 8000)", poster_fixture("bomb.png"), {}},
      {"gif screen", huge_gif, {}},
      {"jpeg over a lowered cap", poster_fixture("photo.jpg"), tight},
      {"webp over a lowered cap", poster_fixture("photo.webp"), tight},
  };
  for (const Case& c : cases) {
    const PosterImageResult result = make_poster_picture(c.bytes, 210, 298, c.limits);
    EXPECT_FALSE(result.ok()) << c.what;
    EXPECT_NE(result.error.find("too large"), std::string::npos) << c.what << ": " << result.error;
  }
}

TEST(PosterImage, ProgressiveJpegScansAreCapped) {
  const std::string progressive = poster_fixture("progressive.jpg");  // ten scans
  PosterImageLimits limits;
  EXPECT_TRUE(make_poster_picture(progressive, 84, 118, limits).ok());
  // The same bytes passed above under the default cap, so only the lowered one can cause this
  // refusal. Each scan of a progressive JPEG may go over the whole picture again, so decoding time
  // grows with their number even when the file is small.
  limits.max_jpeg_scans = 3;
  const PosterImageResult refused = make_poster_picture(progressive, 84, 118, limits);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error.find("more than 3 scans"), std::string::npos) << refused.error;
}

TEST(PosterImage, WiredInCaps) {
  const PosterImageLimits defaults;
  // The bomb test relies on this value: a cap of 64,000,000 or more would let its 8000 x 8000
  // picture past the pixel check.
  EXPECT_EQ(defaults.max_pixels, 50'000'000u);
  EXPECT_EQ(defaults.max_jpeg_scans, 500);
}

TEST(PosterImage, EmptyTargetSizeIsAFailure) {
  // Each side has to be checked by itself: -1 times -1 is 1, so a test of the area alone would
  // accept the last pair.
  for (const auto& [w, h] : {std::pair{0, 298}, std::pair{210, 0}, std::pair{-1, -1}}) {
    EXPECT_FALSE(make_poster_picture(poster_fixture("wide.png"), w, h).ok()) << w << "x" << h;
  }
}

// Enlarging goes through the same filter and still gives the exact size.
TEST(PosterImage, SmallSourcesAreEnlarged) {
  // Only the size is checked here; the golden for this source covers 84 x 118.
  const PosterImageResult poster = make_poster_picture(poster_fixture("photo.webp"), 280, 420);
  ASSERT_TRUE(poster.ok()) << poster.error;
  EXPECT_EQ(poster.picture.width, 280);
  EXPECT_EQ(poster.picture.height, 420);
}

}  // namespace
}  // namespace nuvelta
