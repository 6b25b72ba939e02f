// PNG posters: a fast path for the common 8-bit RGB and RGBA files, spng for
// every other kind and for anything the fast path is not sure of.
#include <libdeflate.h>
#include <spng.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "catalogue/poster_decoded.h"
#include "catalogue/poster_decoders.h"

namespace nuvelta {
namespace poster_detail {

namespace {

// --- spng ------------------------------------------------------------------------

struct SpngDeleter {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngDeleter>;

// Chunks are bounded too; spng is never given ancillary ones, which it would
// keep (see critical_chunks).
constexpr std::size_t kMaxChunkBytes = std::size_t{8} << 20;
constexpr std::size_t kMaxChunkCacheBytes = std::size_t{16} << 20;

// What spng allocates for the thread's current context, counted and held
// to a cap: given only the critical chunks, it needs its rows and inflate's
// state and window, and a request beyond that fails as out of memory
// instead of growing.
struct SpngMemory {
  std::size_t in_use = 0;
  std::size_t peak = 0;
  std::size_t cap = 0;
};

thread_local SpngMemory spng_memory;

// Each block carries its size in front, in a header that keeps the
// alignment malloc gives.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void* spng_block(void* block, std::size_t size) {
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  return static_cast<std::uint8_t*>(block) + kBlockHeader;
}

std::size_t spng_block_size(void* pointer, void** block) {
  *block = static_cast<std::uint8_t*>(pointer) - kBlockHeader;
  std::size_t size = 0;
  std::memcpy(&size, *block, sizeof size);
  return size;
}

bool spng_may_take(std::size_t more) {
  SpngMemory& memory = spng_memory;
  if (more > memory.cap || memory.in_use > memory.cap - more) return false;
  memory.in_use += more;
  memory.peak = std::max(memory.peak, memory.in_use);
  return true;
}

void* spng_malloc(std::size_t size) {
  if (size > SIZE_MAX - kBlockHeader || !spng_may_take(size)) return nullptr;
  void* block = spng_block(std::malloc(size + kBlockHeader), size);
  if (block == nullptr) spng_memory.in_use -= size;
  return block;
}

void spng_free(void* pointer) {
  if (pointer == nullptr) return;
  void* block = nullptr;
  spng_memory.in_use -= spng_block_size(pointer, &block);
  std::free(block);
}

void* spng_realloc(void* pointer, std::size_t size) {
  if (pointer == nullptr) return spng_malloc(size);
  void* block = nullptr;
  const std::size_t old_size = spng_block_size(pointer, &block);
  if (size > SIZE_MAX - kBlockHeader) return nullptr;
  if (size > old_size && !spng_may_take(size - old_size)) return nullptr;
  void* grown = std::realloc(block, size + kBlockHeader);
  if (grown == nullptr) {
    if (size > old_size) spng_memory.in_use -= size - old_size;
    return nullptr;
  }
  if (size < old_size) spng_memory.in_use -= old_size - size;
  return spng_block(grown, size);
}

void* spng_calloc(std::size_t count, std::size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = spng_malloc(count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}

// Opens spng on `bytes` with `cap` bytes for its own use; the thread's
// count starts afresh.
SpngContext open_spng(std::string_view bytes, std::size_t cap) {
  spng_memory = SpngMemory{0, 0, cap};
  spng_alloc allocator{spng_malloc, spng_realloc, spng_calloc, spng_free};
  SpngContext context(spng_ctx_new2(&allocator, 0));
  if (context) {
    spng_set_chunk_limits(context.get(), kMaxChunkBytes, kMaxChunkCacheBytes);
    spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
  }
  return context;
}

std::uint32_t read_u32(const std::uint8_t* at) {
  return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
         std::uint32_t{at[3]};
}

bool is_type(const std::uint8_t* at, const char (&type)[5]) {
  return std::memcmp(at, type, 4) == 0;
}

// The file as spng is given it: the signature and the critical chunks
// (IHDR, PLTE, IDAT, IEND, and any other, which spng refuses), up to and
// with the first image data's chunk header when `up_to_image_data`. A
// poster uses no ancillary chunk (texts, colour profiles, ...), and spng
// would keep them, inflated, up to its cache's limit whatever the image's
// size: fourteen compressed texts in 15 KB of a 16 x 16 PNG held 14 MB.
// What does not form whole chunks is kept as it is, for spng to judge.
// Nothing when the whole file is wanted and has no ancillary chunk.
std::optional<std::string> critical_chunks(std::string_view text, bool up_to_image_data) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  // Once to see what is kept, once to keep it.
  std::size_t kept = 0;
  bool ancillary = false;
  std::string out;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      if (!up_to_image_data && !ancillary) return std::nullopt;
      out.reserve(kept);
    }
    const auto keep = [&](std::size_t from, std::size_t count) {
      if (pass == 0) {
        kept += count;
      } else {
        out.append(text.substr(from, count));
      }
    };
    keep(0, std::min<std::size_t>(8, size));
    std::size_t at = 8;
    while (at < size) {
      if (size - at < 12) {
        keep(at, size - at);
        break;
      }
      const std::uint32_t length = read_u32(bytes + at);
      if (length > 0x7FFFFFFFu || length > size - at - 12) {
        keep(at, size - at);
        break;
      }
      const std::uint8_t* type = bytes + at + 4;
      if (up_to_image_data && is_type(type, "IDAT")) {
        keep(at, 8);
        break;
      }
      if ((type[0] & 0x20U) == 0) {
        keep(at, std::size_t{length} + 12);
      } else {
        ancillary = true;
      }
      at += std::size_t{length} + 12;
    }
  }
  return out;
}

// --- The fast path -----------------------------------------------------------------

libdeflate_decompressor* thread_decompressor() {
  struct Holder {
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ~Holder() { libdeflate_free_decompressor(decompressor); }
  };
  thread_local Holder holder;
  return holder.decompressor;
}

int paeth_scalar(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes one row's filter in place. `prior` is the row above, already
// unfiltered, or null for the first row.
template <int kBpp>
void unfilter_scalar(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  switch (filter) {
    case 1:
      for (std::size_t i = kBpp; i < bytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + row[i - kBpp]);
      break;
    case 2:
      if (prior == nullptr) break;
      for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= kBpp ? row[i - kBpp] : 0;
        const int up = prior != nullptr ? prior[i] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + ((left + up) >> 1));
      }
      break;
    case 4:
      for (std::size_t i = 0; i < bytes; ++i) {
        const int left = i >= kBpp ? row[i - kBpp] : 0;
        const int up = prior != nullptr ? prior[i] : 0;
        const int up_left = (i >= kBpp && prior != nullptr) ? prior[i - kBpp] : 0;
        row[i] = static_cast<std::uint8_t>(row[i] + paeth_scalar(left, up, up_left));
      }
      break;
    default: break;
  }
}

#if defined(__SSE2__)

// One pixel of kBpp bytes, loaded into and stored from the low lanes. The
// buffer has slack after its last row, so a four-byte load of a three-byte
// pixel stays inside it; stores write only the pixel's own bytes.
template <int kBpp>
__m128i load_pixel(const std::uint8_t* at) {
  std::int32_t word = 0;
  std::memcpy(&word, at, kBpp == 4 ? 4 : 3);
  return _mm_cvtsi32_si128(word);
}

template <int kBpp>
void store_pixel(std::uint8_t* at, __m128i pixel) {
  const std::int32_t word = _mm_cvtsi128_si32(pixel);
  std::memcpy(at, &word, kBpp);
}

template <int kBpp>
void unfilter_sub(std::uint8_t* row, std::size_t bytes) {
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i + kBpp <= bytes; i += kBpp) {
    left = _mm_add_epi8(left, load_pixel<kBpp>(row + i));
    store_pixel<kBpp>(row + i, left);
  }
}

void unfilter_up(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  std::size_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), sum);
  }
  for (; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
}

template <int kBpp>
void unfilter_avg(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i left = _mm_setzero_si128();
  for (std::size_t i = 0; i + kBpp <= bytes; i += kBpp) {
    const __m128i up = load_pixel<kBpp>(prior + i);
    // The rounded-up mean less its rounding bit is the floored mean.
    __m128i mean = _mm_avg_epu8(left, up);
    mean = _mm_sub_epi8(mean, _mm_and_si128(_mm_xor_si128(left, up), one));
    left = _mm_add_epi8(mean, load_pixel<kBpp>(row + i));
    store_pixel<kBpp>(row + i, left);
  }
}

inline __m128i abs_epi16(__m128i value) {
  return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
}

inline __m128i select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

template <int kBpp>
void unfilter_paeth(std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  __m128i left = zero;     // 16-bit lanes
  __m128i up_left = zero;  // 16-bit lanes
  for (std::size_t i = 0; i + kBpp <= bytes; i += kBpp) {
    const __m128i up = _mm_unpacklo_epi8(load_pixel<kBpp>(prior + i), zero);
    const __m128i to_up = _mm_sub_epi16(up, up_left);
    const __m128i to_left = _mm_sub_epi16(left, up_left);
    const __m128i pa = abs_epi16(to_up);
    const __m128i pb = abs_epi16(to_left);
    const __m128i pc = abs_epi16(_mm_add_epi16(to_up, to_left));
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    // Ties go to left, then up, then up-left.
    __m128i predictor = select(_mm_cmpeq_epi16(smallest, pb), up, up_left);
    predictor = select(_mm_cmpeq_epi16(smallest, pa), left, predictor);
    const __m128i pixel =
        _mm_add_epi8(_mm_packus_epi16(predictor, predictor), load_pixel<kBpp>(row + i));
    store_pixel<kBpp>(row + i, pixel);
    left = _mm_unpacklo_epi8(pixel, zero);
    up_left = up;
  }
}

template <int kBpp>
void unfilter_row(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  if (prior == nullptr) {
    // The first row: up and up-left are zero, so Avg halves the left and
    // Paeth becomes Sub.
    if (filter == 1 || filter == 4) {
      unfilter_sub<kBpp>(row, bytes);
    } else {
      unfilter_scalar<kBpp>(filter, row, nullptr, bytes);
    }
    return;
  }
  switch (filter) {
    case 1: unfilter_sub<kBpp>(row, bytes); break;
    case 2: unfilter_up(row, prior, bytes); break;
    case 3: unfilter_avg<kBpp>(row, prior, bytes); break;
    case 4: unfilter_paeth<kBpp>(row, prior, bytes); break;
    default: break;
  }
}

// Four rows of Avg at once. Each pixel waits on the one to its left, so a
// single row runs at the speed of that chain; four rows are run a pixel
// apart, each lane of one vector a row: a lane's left pixel is its own
// last result, its upper one the lane below it from the step before (for
// the first lane, the row above the four).
template <int kBpp>
void avg_bytes(std::uint8_t* row, const std::uint8_t* prior, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    const int left = i >= kBpp ? row[i - kBpp] : 0;
    row[i] = static_cast<std::uint8_t>(row[i] + ((left + prior[i]) >> 1));
  }
}

template <int kBpp>
void unfilter_avg_four(std::uint8_t* const (&rows)[4], const std::uint8_t* above,
                       std::size_t pixels) {
  constexpr std::size_t kStep = kBpp;
  // The first three steps leave the later rows behind: their first pixels
  // are done one by one.
  for (std::size_t k = 0; k < 3; ++k) {
    avg_bytes<kBpp>(rows[k], k == 0 ? above : rows[k - 1], 0, (3 - k) * kStep);
  }
  const __m128i one = _mm_set1_epi8(1);
  __m128i last = _mm_unpacklo_epi64(
      _mm_unpacklo_epi32(load_pixel<kBpp>(rows[0] + 2 * kStep), load_pixel<kBpp>(rows[1] + kStep)),
      load_pixel<kBpp>(rows[2]));
  for (std::size_t t = 3; t < pixels; ++t) {
    const __m128i up = _mm_or_si128(_mm_slli_si128(last, 4), load_pixel<kBpp>(above + t * kStep));
    const __m128i raw =
        _mm_unpacklo_epi64(_mm_unpacklo_epi32(load_pixel<kBpp>(rows[0] + t * kStep),
                                              load_pixel<kBpp>(rows[1] + (t - 1) * kStep)),
                           _mm_unpacklo_epi32(load_pixel<kBpp>(rows[2] + (t - 2) * kStep),
                                              load_pixel<kBpp>(rows[3] + (t - 3) * kStep)));
    __m128i mean = _mm_avg_epu8(last, up);
    mean = _mm_sub_epi8(mean, _mm_and_si128(_mm_xor_si128(last, up), one));
    last = _mm_add_epi8(mean, raw);
    store_pixel<kBpp>(rows[0] + t * kStep, last);
    store_pixel<kBpp>(rows[1] + (t - 1) * kStep, _mm_srli_si128(last, 4));
    store_pixel<kBpp>(rows[2] + (t - 2) * kStep, _mm_srli_si128(last, 8));
    store_pixel<kBpp>(rows[3] + (t - 3) * kStep, _mm_srli_si128(last, 12));
  }
  // And the later rows' last pixels.
  for (std::size_t k = 1; k < 4; ++k) {
    avg_bytes<kBpp>(rows[k], rows[k - 1], (pixels - k) * kStep, pixels * kStep);
  }
}

inline constexpr bool kHasWavefront = true;

#else

template <int kBpp>
void unfilter_row(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t bytes) {
  unfilter_scalar<kBpp>(filter, row, prior, bytes);
}

template <int kBpp>
void unfilter_avg_four(std::uint8_t* const (&)[4], const std::uint8_t*, std::size_t) {}

inline constexpr bool kHasWavefront = false;

#endif

// Room after the inflated rows for the four-byte loads of three-byte pixels.
constexpr std::size_t kSlack = 16;

}  // namespace

Decoded decode_png_fast(std::string_view text, const PosterImageLimits& limits) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t size = text.size();
  if (size < 8 + 25 || std::memcmp(bytes, "\x89PNG\r\n\x1A\n", 8) != 0) return {};
  const std::uint8_t* ihdr = bytes + 8;
  if (read_u32(ihdr) != 13 || !is_type(ihdr + 4, "IHDR")) return {};
  const std::uint32_t width = read_u32(ihdr + 8);
  const std::uint32_t height = read_u32(ihdr + 12);
  const int depth = ihdr[16];
  const int colour = ihdr[17];
  if (depth != 8 || (colour != 2 && colour != 6) || ihdr[18] != 0 || ihdr[19] != 0 ||
      ihdr[20] != 0) {
    return {};
  }
  if (!check_size(width, height, limits).empty()) return {};
  const int bpp = colour == 6 ? 4 : 3;

  // The chunks before the image data are spng's to judge: it reads and
  // checks them as it would before decoding (without inflating anything).
  {
    const std::optional<std::string> header = critical_chunks(text, true);
    SpngContext context = open_spng(*header, kSpngHeaderBytes);
    if (!context) return {};
    spng_plte palette{};
    const int error = spng_get_plte(context.get(), &palette);
    if (error != 0 && error != SPNG_ECHUNKAVAIL) return {};
  }

  // Every chunk's CRC; the image data is one run of IDAT chunks followed at
  // once by IEND. Walked twice, so that nothing is kept for each chunk: once
  // to check them and count the image data, once to join it.
  std::size_t idat_bytes = 0;
  std::size_t idat_chunks = 0;
  std::size_t first_idat = 0;
  std::size_t at = 8;
  bool ended = false;
  while (!ended) {
    if (size - at < 12) return {};
    const std::uint32_t length = read_u32(bytes + at);
    if (length > 0x7FFFFFFFu || length > size - at - 12 || length > kMaxChunkBytes) return {};
    const std::uint8_t* type = bytes + at + 4;
    const std::uint8_t* data = type + 4;
    if (libdeflate_crc32(0, type, std::size_t{length} + 4) != read_u32(data + length)) return {};
    if (is_type(type, "IDAT")) {
      if (idat_chunks++ == 0) first_idat = at;
      idat_bytes += length;
    } else if (idat_chunks != 0) {
      if (!is_type(type, "IEND") || length != 0) return {};
      ended = true;
    }
    at += std::size_t{length} + 12;
  }
  if (idat_bytes < 2) return {};

  std::vector<std::uint8_t> joined;
  const std::uint8_t* stream = bytes + first_idat + 8;
  if (idat_chunks > 1) {
    joined.reserve(idat_bytes);
    for (std::size_t chunk = first_idat; joined.size() < idat_bytes;) {
      const std::uint32_t length = read_u32(bytes + chunk);
      joined.insert(joined.end(), bytes + chunk + 8, bytes + chunk + 8 + length);
      chunk += std::size_t{length} + 12;
    }
    stream = joined.data();
  }
  const std::size_t row_bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp);
  const std::size_t stride = row_bytes + 1;
  const std::size_t expected = stride * height;
  // zlib refuses a distance beyond the window that the stream's header
  // declares, libdeflate does not look; a small window is trusted only when
  // no distance can reach past it.
  const int window_log = (stream[0] >> 4) + 8;
  if (window_log < 15 && expected > (std::size_t{1} << window_log)) return {};

  Decoded out;
  out.layout = Decoded::Layout::Interleaved;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.channels = bpp;
  out.stride = stride;
  out.pixels = aligned_block(expected + kSlack);
  if (!out.pixels) return failed("PNG: out of memory");
  std::size_t consumed = 0;
  if (libdeflate_zlib_decompress_ex(thread_decompressor(), stream, idat_bytes, out.pixels.get(),
                                    expected, &consumed, nullptr) != LIBDEFLATE_SUCCESS ||
      consumed != idat_bytes) {
    return {};
  }
  std::memset(out.pixels.get() + expected, 0, kSlack);

  const std::uint8_t* prior = nullptr;
  const auto line_of = [&out, stride](std::uint32_t y) { return out.pixels.get() + stride * y; };
  for (std::uint32_t y = 0; y < height;) {
    std::uint8_t* line = line_of(y);
    // Four rows of Avg below an undone one go together.
    if (kHasWavefront && prior != nullptr && y + 4 <= height && width >= 4 && line[0] == 3 &&
        line_of(y + 1)[0] == 3 && line_of(y + 2)[0] == 3 && line_of(y + 3)[0] == 3) {
      std::uint8_t* const rows[4] = {line + 1, line_of(y + 1) + 1, line_of(y + 2) + 1,
                                     line_of(y + 3) + 1};
      if (bpp == 4) {
        unfilter_avg_four<4>(rows, prior, width);
      } else {
        unfilter_avg_four<3>(rows, prior, width);
      }
      prior = rows[3];
      y += 4;
      continue;
    }
    const int filter = line[0];
    if (filter > 4) return {};
    if (bpp == 4) {
      unfilter_row<4>(filter, line + 1, prior, row_bytes);
    } else {
      unfilter_row<3>(filter, line + 1, prior, row_bytes);
    }
    prior = line + 1;
    ++y;
  }
  out.origin = out.pixels.get() + 1;
  return out;
}

Decoded decode_png_spng(std::string_view bytes, const PosterImageLimits& limits) {
  const std::optional<std::string> critical = critical_chunks(bytes, false);
  const std::string_view given = critical ? std::string_view(*critical) : bytes;
  // The header first, with a context of its own, for the cap of the
  // decode's context: its rows come from the image's width.
  std::uint32_t width = 0;
  {
    SpngContext context = open_spng(given, kSpngHeaderBytes);
    if (!context) return failed("PNG: out of memory");
    spng_ihdr header{};
    if (const int error = spng_get_ihdr(context.get(), &header); error != 0) {
      return failed(std::string("PNG: ") + spng_strerror(error));
    }
    width = header.width;
  }
  SpngContext context = open_spng(given, spng_decode_cap(width));
  if (!context) return failed("PNG: out of memory");
  spng_ctx* png = context.get();
  spng_ihdr header{};
  if (const int error = spng_get_ihdr(png, &header); error != 0) {
    return failed(std::string("PNG: ") + spng_strerror(error));
  }
  if (std::string size_error = check_size(header.width, header.height, limits);
      !size_error.empty()) {
    return failed(std::move(size_error));
  }
  // 8-bit RGBA is taken as it is stored, its alpha then skipped; every
  // other kind is expanded to RGB by the library.
  const bool rgba = header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA && header.bit_depth == 8;
  const int format = rgba ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  if (const int error = spng_decode_image(png, nullptr, 0, format, SPNG_DECODE_PROGRESSIVE);
      error != 0) {
    return failed(std::string("PNG: ") + spng_strerror(error));
  }
  Decoded out;
  if (!out.allocate(static_cast<int>(header.width), static_cast<int>(header.height),
                    rgba ? 4 : 3)) {
    return failed("PNG: out of memory");
  }
  const std::size_t row_bytes = out.stride;
  int error = 0;
  do {
    spng_row_info row{};
    error = spng_get_row_info(png, &row);
    if (error != 0) break;
    error = spng_decode_row(png, out.row(static_cast<int>(row.row_num)), row_bytes);
  } while (error == 0);
  if (error != SPNG_EOI) return failed(std::string("PNG: ") + spng_strerror(error));
  return out;
}

Decoded decode_png(std::string_view bytes, const PosterImageLimits& limits) {
  Decoded fast = decode_png_fast(bytes, limits);
  if (!declined(fast)) return fast;
  return decode_png_spng(bytes, limits);
}

}  // namespace poster_detail

std::size_t spng_peak_bytes() {
  return poster_detail::spng_memory.peak;
}

std::optional<RgbPicture> decode_png_fast_path(std::string_view bytes,
                                               const PosterImageLimits& limits) {
  const poster_detail::Decoded decoded = poster_detail::decode_png_fast(bytes, limits);
  if (!decoded.pixels || !decoded.error.empty()) return std::nullopt;
  return poster_detail::to_rgb(decoded);
}

PosterImageResult decode_png_with_spng(std::string_view bytes, const PosterImageLimits& limits) {
  PosterImageResult result;
  const poster_detail::Decoded decoded = poster_detail::decode_png_spng(bytes, limits);
  if (!decoded.error.empty()) {
    result.error = decoded.error;
  } else {
    result.picture = poster_detail::to_rgb(decoded);
  }
  return result;
}

}  // namespace nuvelta
