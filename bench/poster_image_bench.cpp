// Cost of the poster's image stage on the same bytes as a photographic
// poster: decode, convert to RGB and resize with Lanczos, for a JPEG, a PNG
// with alpha, a GIF and a WebP of 1000 x 1500, and a JPEG and a WebP of a
// 1000 x 1500 picture of fine texture (the tests' detail.jpg and
// detail.webp), at the three poster sizes and the grid's at a device pixel
// ratio of 2.
//   build/release/bench/nuvelta_poster_image_bench --benchmark_repetitions=10
// With --poster_samples_dir=DIR it first writes the four source files and
// its own results (PPM) there; with --poster_samples_from=DIR it reads the
// sources from there instead of drawing them. bench/compare_posters.py uses
// both to time Pillow on the same bytes, round by round against this
// benchmark, and to compare the pictures.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <webp/decode.h>

// libjpeg's header needs the standard types declared before it.
#include <cstdio>

#include <jpeglib.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/poster_decoders.h"
#include "catalogue/poster_image.h"
#include "poster_samples.h"

namespace nuvelta {
namespace {

constexpr int kSourceWidth = 1000;
constexpr int kSourceHeight = 1500;

struct Size {
  int width;
  int height;
};
constexpr std::array<Size, 4> kSizes{{{210, 298}, {84, 118}, {280, 420}, {420, 596}}};
constexpr std::size_t kFormatCount = 6;
constexpr std::array<const char*, kFormatCount> kFormats{"jpeg", "png_alpha",   "gif",
                                                         "webp", "jpeg_detail", "webp_detail"};
constexpr std::array<const char*, kFormatCount> kExtensions{"jpg",  "png", "gif",
                                                            "webp", "jpg", "webp"};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where --poster_samples_from points, if anywhere.
std::string& samples_folder() {
  static std::string folder;
  return folder;
}

const std::array<std::string, kFormatCount>& samples() {
  static const std::array<std::string, kFormatCount> bytes = [] {
    std::array<std::string, kFormatCount> made;
    if (!samples_folder().empty()) {
      for (std::size_t f = 0; f < kFormatCount; ++f) {
        made[f] = read_file(samples_folder() + "/" + kFormats[f] + "." + kExtensions[f]);
      }
      return made;
    }
    const auto rgba = bench::photographic_rgba(kSourceWidth, kSourceHeight, 2024);
    made[0] = bench::encode_jpeg(rgba, kSourceWidth, kSourceHeight);
    made[1] = bench::encode_png_rgba(rgba, kSourceWidth, kSourceHeight);
    made[2] = bench::encode_gif(rgba, kSourceWidth, kSourceHeight);
    made[3] = bench::encode_webp(rgba, kSourceWidth, kSourceHeight);
    made[4] = read_file(std::string(NUVELTA_POSTER_FIXTURES) + "/detail.jpg");
    made[5] = read_file(std::string(NUVELTA_POSTER_FIXTURES) + "/detail.webp");
    return made;
  }();
  return bytes;
}

void BM_PosterImage(benchmark::State& state) {
  const auto format = static_cast<std::size_t>(state.range(0));
  const Size size = kSizes[static_cast<std::size_t>(state.range(1))];
  const std::string& bytes = samples()[format];
  for (auto _ : state) {
    PosterImageResult result = make_poster_picture(bytes, size.width, size.height);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.picture.rgb.data());
  }
  state.SetLabel(std::string(kFormats[format]) + " " + std::to_string(size.width) + "x" +
                 std::to_string(size.height));
  state.counters["source_kib"] = static_cast<double>(bytes.size()) / 1024.0;
}
BENCHMARK(BM_PosterImage)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The decode alone, at full size and in RGB, for comparison with the whole.
void BM_PosterDecodeOnly(benchmark::State& state) {
  const auto format = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = samples()[format];
  for (auto _ : state) {
    PosterImageResult result = decode_rgb(bytes, {});
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.picture.rgb.data());
  }
  state.SetLabel(std::string(kFormats[format]) + " decode");
}
BENCHMARK(BM_PosterDecodeOnly)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// What no poster of these bytes can cost less than: a JPEG's entropy
// decoding (its coefficients read, nothing transformed), a PNG's inflate
// (libdeflate on its image data, joined), a GIF's first frame in RGB at its
// own size (giflib's blocks, our LZW, the palette), a lossy WebP's decoding
// to its own YUV planes (libwebp, one thread).
std::string png_image_data(const std::string& png) {
  std::string joined;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                               (std::size_t{p[2]} << 8) | std::size_t{p[3]};
    if (std::memcmp(p + 4, "IDAT", 4) == 0) joined.append(png, at + 8, length);
    at += length + 12;
  }
  return joined;
}

void BM_PosterFloor(benchmark::State& state) {
  const auto format = static_cast<std::size_t>(state.range(0));
  const std::string& bytes = samples()[format];
  if (format == 0 || format == 4) {
    for (auto _ : state) {
      jpeg_decompress_struct info{};
      jpeg_error_mgr errors{};
      info.err = jpeg_std_error(&errors);
      jpeg_create_decompress(&info);
      jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                   static_cast<unsigned long>(bytes.size()));
      jpeg_read_header(&info, TRUE);
      benchmark::DoNotOptimize(jpeg_read_coefficients(&info));
      jpeg_finish_decompress(&info);
      jpeg_destroy_decompress(&info);
    }
    state.SetLabel("jpeg entropy decoding");
  } else if (format == 1) {
    const std::string data = png_image_data(bytes);
    std::vector<unsigned char> out(static_cast<std::size_t>(kSourceWidth * 4 + 1) * kSourceHeight);
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    for (auto _ : state) {
      if (libdeflate_zlib_decompress(decompressor, data.data(), data.size(), out.data(), out.size(),
                                     nullptr) != LIBDEFLATE_SUCCESS) {
        state.SkipWithError("the image data does not inflate");
        break;
      }
      benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(decompressor);
    state.SetLabel("png inflate");
  } else if (format == 3 || format == 5) {
    for (auto _ : state) {
      int width = 0;
      int height = 0;
      std::uint8_t* u = nullptr;
      std::uint8_t* v = nullptr;
      int stride = 0;
      int uv_stride = 0;
      std::uint8_t* y = WebPDecodeYUV(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      bytes.size(), &width, &height, &u, &v, &stride, &uv_stride);
      if (y == nullptr) {
        state.SkipWithError("the WebP does not decode");
        break;
      }
      benchmark::DoNotOptimize(y);
      WebPFree(y);
    }
    state.SetLabel("webp yuv decoding");
  } else {
    for (auto _ : state) {
      std::optional<RgbPicture> frame = decode_gif_fast_path(bytes, {});
      if (!frame) {
        state.SkipWithError("the fast path declined the GIF");
        break;
      }
      benchmark::DoNotOptimize(frame->rgb.data());
    }
    state.SetLabel("gif first frame");
  }
}
BENCHMARK(BM_PosterFloor)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The Lanczos alone, from a whole 1000 x 1500 RGB picture (the decoded
// JPEG) to each poster size: what a picture costs that the box average
// cannot shrink first.
void BM_PosterResize(benchmark::State& state) {
  static const PosterImageResult source = decode_rgb(samples()[0], {});
  const Size size = kSizes[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    PosterImageResult result = resize_lanczos(source.picture, size.width, size.height);
    if (!result.ok()) {
      state.SkipWithError(result.error.c_str());
      break;
    }
    benchmark::DoNotOptimize(result.picture.rgb.data());
  }
  state.SetLabel("lanczos to " + std::to_string(size.width) + "x" + std::to_string(size.height));
}
BENCHMARK(BM_PosterResize)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void write_samples(const std::string& folder) {
  for (std::size_t f = 0; f < kFormats.size(); ++f) {
    std::ofstream(folder + "/" + kFormats[f] + "." + kExtensions[f], std::ios::binary)
        << samples()[f];
    for (const Size& size : kSizes) {
      const PosterImageResult result = make_poster_picture(samples()[f], size.width, size.height);
      std::ofstream out(folder + "/ours_" + kFormats[f] + "_" + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + ".ppm",
                        std::ios::binary);
      out << "P6\n" << size.width << " " << size.height << "\n255\n";
      out.write(reinterpret_cast<const char*>(result.picture.rgb.data()),
                static_cast<std::streamsize>(result.picture.rgb.size()));
    }
  }
}

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  constexpr std::string_view kWrite = "--poster_samples_dir=";
  constexpr std::string_view kRead = "--poster_samples_from=";
  int kept = 1;
  std::string write_to;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument.starts_with(kWrite)) {
      write_to = argument.substr(kWrite.size());
    } else if (argument.starts_with(kRead)) {
      nuvelta::samples_folder() = argument.substr(kRead.size());
    } else {
      argv[kept++] = argv[i];
    }
  }
  if (!write_to.empty()) nuvelta::write_samples(write_to);
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
