// WebP posters: a lossy picture's YUV planes straight from libwebp into
// the resizer's planes (the resizer converts them at the target's size), a
// lossless one in RGB. And what a lossless picture's decode allocates
// beside its pixels, which its header does not tell: the tables of every
// group of prefix codes that its entropy image names.
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/poster_decoded.h"

namespace nuvelta::poster_detail {

namespace webp_reading {

std::uint32_t le32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | (std::uint32_t{at[1]} << 8) | (std::uint32_t{at[2]} << 16) |
         (std::uint32_t{at[3]} << 24);
}

// The image chunk ("VP8 " or "VP8L") of a RIFF file: where its header
// starts, and the bytes from there to the end of the file, which libwebp
// reads the bitstream from whatever length the chunk's header gives.
struct Chunk {
  bool found = false;
  bool lossy = false;
  std::size_t offset = 0;
  std::size_t size = 0;
};

Chunk image_chunk(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t size = bytes.size();
  Chunk chunk;
  std::size_t at = 12;
  while (size >= 8 && at <= size - 8) {
    const std::uint32_t length = le32(data + at + 4);
    const bool lossy = std::memcmp(data + at, "VP8 ", 4) == 0;
    if (lossy || std::memcmp(data + at, "VP8L", 4) == 0) {
      chunk.found = true;
      chunk.lossy = lossy;
      chunk.offset = at;
      chunk.size = size - at;
      return chunk;
    }
    const std::size_t step = std::size_t{8} + length + (length & 1U);
    if (step > size - at) break;
    at += step;
  }
  return chunk;
}

// --- A lossless bitstream's header, as far as its entropy image ------------------

// Bits read from the least significant of each byte up, as the lossless
// format packs them. Reading past the end gives zeros and marks the end.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}

  std::uint32_t peek(int count) const {
    if (count == 0 || position_ >= bits_) return 0;
    const std::size_t byte = position_ >> 3;
    std::uint64_t window = 0;
    std::memcpy(&window, data_ + byte, std::min<std::size_t>(8, (bits_ >> 3) - byte));
    return static_cast<std::uint32_t>(window >> (position_ & 7)) & ((1U << count) - 1);
  }
  void skip(int count) {
    position_ += static_cast<std::size_t>(count);
    if (position_ > bits_) ended_ = true;
  }
  std::uint32_t read(int count) {
    const std::uint32_t value = peek(count);
    skip(count);
    return ended_ ? 0 : value;
  }
  bool ended() const { return ended_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t position_ = 0;
  bool ended_ = false;
};

constexpr int kMaxCodeLength = 15;
constexpr int kLiteralCodes = 256;
constexpr int kLengthCodes = 24;
constexpr int kDistanceCodes = 40;
constexpr int kCodeLengthCodes = 19;
constexpr int kMaxCacheBits = 11;
constexpr std::array<int, kCodeLengthCodes> kCodeLengthOrder{17, 18, 0, 1, 2,  3,  4,  5,  16, 6,
                                                             7,  8,  9, 10, 11, 12, 13, 14, 15};

// A prefix code, decoded through one table indexed by its longest code's
// worth of the next bits. A code of one symbol takes no bits.
class PrefixCode {
 public:
  // False for lengths that make no complete code, as the decoder refuses
  // them: over-subscribed, incomplete, or without any symbol.
  bool build(const std::vector<int>& lengths) {
    std::array<int, kMaxCodeLength + 1> count{};
    int symbols = 0;
    int last = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == 0) continue;
      ++count[static_cast<std::size_t>(lengths[s])];
      ++symbols;
      last = static_cast<int>(s);
    }
    if (symbols == 1) {
      bits_ = 0;
      table_.assign(1, static_cast<std::uint32_t>(last));
      return true;
    }
    int open = 1;
    bits_ = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      open = open * 2 - count[static_cast<std::size_t>(length)];
      if (open < 0) return false;
      if (count[static_cast<std::size_t>(length)] != 0) bits_ = length;
    }
    if (open != 0 || symbols == 0) return false;
    // Canonical codes, shortest first and in symbol order within a length,
    // stored bit-reversed since they are read from the lowest bit up.
    std::array<int, kMaxCodeLength + 2> next{};
    for (int length = 1, code = 0; length <= kMaxCodeLength; ++length) {
      code = (code + count[static_cast<std::size_t>(length - 1)]) << 1;
      next[static_cast<std::size_t>(length)] = code;
    }
    table_.assign(std::size_t{1} << bits_, 0);
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      const int code = next[static_cast<std::size_t>(length)]++;
      int reversed = 0;
      for (int b = 0; b < length; ++b) reversed |= ((code >> b) & 1) << (length - 1 - b);
      const std::uint32_t entry =
          static_cast<std::uint32_t>(s) | (static_cast<std::uint32_t>(length) << 16);
      for (std::size_t index = static_cast<std::size_t>(reversed); index < table_.size();
           index += std::size_t{1} << length) {
        table_[index] = entry;
      }
    }
    return true;
  }

  int read(BitReader& bits) const {
    if (bits_ == 0) return static_cast<int>(table_[0]);
    const std::uint32_t entry = table_[bits.peek(bits_)];
    bits.skip(static_cast<int>(entry >> 16));
    return static_cast<int>(entry & 0xFFFF);
  }

 private:
  int bits_ = 0;
  std::vector<std::uint32_t> table_;
};

// One code of a group: a simple code of one or two symbols, or code
// lengths given by a code of their own.
bool read_code(BitReader& bits, int alphabet, PrefixCode& code) {
  std::vector<int> lengths(static_cast<std::size_t>(std::max(alphabet, kLiteralCodes)), 0);
  if (bits.read(1) != 0) {
    const int symbols = static_cast<int>(bits.read(1)) + 1;
    const int first_bits = bits.read(1) == 0 ? 1 : 8;
    lengths[bits.read(first_bits)] = 1;
    if (symbols == 2) lengths[bits.read(8)] = 1;
  } else {
    std::vector<int> length_lengths(kCodeLengthCodes, 0);
    const int given = static_cast<int>(bits.read(4)) + 4;
    for (int i = 0; i < given; ++i) {
      length_lengths[static_cast<std::size_t>(kCodeLengthOrder[static_cast<std::size_t>(i)])] =
          static_cast<int>(bits.read(3));
    }
    PrefixCode length_code;
    if (!length_code.build(length_lengths)) return false;
    int limit = alphabet;
    if (bits.read(1) != 0) {
      const int length_bits = 2 + 2 * static_cast<int>(bits.read(3));
      limit = 2 + static_cast<int>(bits.read(length_bits));
      if (limit > alphabet) return false;
    }
    int previous = 8;
    for (int symbol = 0; symbol < alphabet && limit-- > 0;) {
      const int length = length_code.read(bits);
      if (bits.ended()) return false;
      if (length < 16) {
        lengths[static_cast<std::size_t>(symbol++)] = length;
        if (length != 0) previous = length;
        continue;
      }
      const int slot = length - 16;
      static constexpr std::array<int, 3> kExtraBits{2, 3, 7};
      static constexpr std::array<int, 3> kOffsets{3, 3, 11};
      const int repeat = static_cast<int>(bits.read(kExtraBits[static_cast<std::size_t>(slot)])) +
                         kOffsets[static_cast<std::size_t>(slot)];
      if (symbol + repeat > alphabet) return false;
      const int value = length == 16 ? previous : 0;
      for (int r = 0; r < repeat; ++r) lengths[static_cast<std::size_t>(symbol++)] = value;
    }
  }
  if (bits.ended()) return false;
  lengths.resize(static_cast<std::size_t>(alphabet));
  return code.build(lengths);
}

std::uint32_t sub_sample(std::uint32_t size, int sample_bits) {
  return (size + (1U << sample_bits) - 1) >> sample_bits;
}

// The distances of the 120 shortest codes, as offsets across and down.
constexpr std::array<std::array<int, 2>, 120> kNearDistances{{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1},
    {2, 2},  {-2, 2}, {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3},
    {3, 2},  {-3, 2}, {0, 4},  {4, 0},  {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3},
    {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},  {-3, 4}, {4, 3},  {-4, 3}, {5, 0},
    {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2}, {4, 4},  {-4, 4},
    {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6},
    {6, 3},  {-6, 3}, {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1},
    {4, 6},  {-4, 6}, {6, 4},  {-6, 4}, {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7},
    {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5}, {8, 0},  {4, 7},  {-4, 7}, {7, 4},
    {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7}, {7, 5},  {-7, 5},
    {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
}};

// A length or distance from its prefix symbol and extra bits.
std::uint32_t prefix_value(int symbol, BitReader& bits) {
  if (symbol < 4) return static_cast<std::uint32_t>(symbol) + 1;
  const int extra = (symbol - 2) >> 1;
  const std::uint32_t offset = (2U + (static_cast<std::uint32_t>(symbol) & 1U)) << extra;
  return offset + bits.read(extra) + 1;
}

std::uint64_t distance_of(std::uint32_t code, std::uint32_t width) {
  if (code > kNearDistances.size()) return code - kNearDistances.size();
  const auto& [across, down] = kNearDistances[code - 1];
  const std::int64_t distance = std::int64_t{down} * width + across;
  return distance >= 1 ? static_cast<std::uint64_t>(distance) : 1;
}

// The pixels of a sub-image (a transform's data or the entropy image):
// their values only when `values` is given, else just read past.
bool read_sub_image(BitReader& bits, std::uint32_t width, std::uint32_t height,
                    std::vector<std::uint32_t>* values) {
  int cache_bits = 0;
  if (bits.read(1) != 0) {
    cache_bits = static_cast<int>(bits.read(4));
    if (cache_bits < 1 || cache_bits > kMaxCacheBits) return false;
  }
  const int cache_size = cache_bits > 0 ? 1 << cache_bits : 0;
  std::array<PrefixCode, 5> codes;
  const std::array<int, 5> alphabets{kLiteralCodes + kLengthCodes + cache_size, kLiteralCodes,
                                     kLiteralCodes, kLiteralCodes, kDistanceCodes};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!read_code(bits, alphabets[i], codes[i])) return false;
  }
  const std::uint64_t total = std::uint64_t{width} * height;
  std::vector<std::uint32_t> cache(static_cast<std::size_t>(cache_size), 0);
  if (values != nullptr) values->assign(static_cast<std::size_t>(total), 0);
  std::uint64_t cached = 0;
  const auto fill_cache = [&](std::uint64_t upto) {
    for (; cached < upto; ++cached) {
      const std::uint32_t argb = (*values)[static_cast<std::size_t>(cached)];
      cache[(0x1E35A7BDU * argb) >> (32 - cache_bits)] = argb;
    }
  };
  std::uint64_t at = 0;
  while (at < total) {
    const int green = codes[0].read(bits);
    if (green < kLiteralCodes) {
      const auto red = static_cast<std::uint32_t>(codes[1].read(bits));
      const auto blue = static_cast<std::uint32_t>(codes[2].read(bits));
      const auto alpha = static_cast<std::uint32_t>(codes[3].read(bits));
      if (values != nullptr) {
        (*values)[static_cast<std::size_t>(at)] =
            (alpha << 24) | (red << 16) | (static_cast<std::uint32_t>(green) << 8) | blue;
      }
      ++at;
    } else if (green < kLiteralCodes + kLengthCodes) {
      const std::uint32_t length = prefix_value(green - kLiteralCodes, bits);
      const std::uint64_t distance = distance_of(prefix_value(codes[4].read(bits), bits), width);
      if (bits.ended()) return false;
      if (at < distance || total - at < length) return false;
      if (values != nullptr) {
        for (std::uint32_t k = 0; k < length; ++k) {
          (*values)[static_cast<std::size_t>(at + k)] =
              (*values)[static_cast<std::size_t>(at + k - distance)];
        }
      }
      at += length;
    } else {
      if (values != nullptr) {
        fill_cache(at);
        (*values)[static_cast<std::size_t>(at)] =
            cache[static_cast<std::size_t>(green - kLiteralCodes - kLengthCodes)];
      }
      ++at;
    }
    if (bits.ended()) return false;
  }
  return true;
}

// The groups of prefix codes that the decoder allocates tables for, and
// the sizes of what it keeps beside the pixels; nothing when the bitstream
// is not as the decoder would take it.
struct LosslessHeader {
  bool ok = false;
  std::uint64_t groups = 1;
  int cache_bits = 0;
  std::uint64_t side_bytes = 0;  // the transforms' data and the entropy image
};

LosslessHeader read_lossless_header(const std::uint8_t* data, std::size_t size) {
  LosslessHeader header;
  BitReader bits(data, size);
  if (bits.read(8) != 0x2F) return header;
  const std::uint32_t width = bits.read(14) + 1;
  const std::uint32_t height = bits.read(14) + 1;
  bits.read(1);
  if (bits.read(3) != 0) return header;
  std::uint32_t packed_width = width;
  unsigned seen = 0;
  while (bits.read(1) != 0) {
    const unsigned type = bits.read(2);
    if ((seen & (1U << type)) != 0) return header;
    seen |= 1U << type;
    if (type == 0 || type == 1) {  // predictor, cross-colour: a sub-image of blocks
      const int block_bits = static_cast<int>(bits.read(3)) + 2;
      const std::uint32_t w = sub_sample(packed_width, block_bits);
      const std::uint32_t h = sub_sample(height, block_bits);
      header.side_bytes += std::uint64_t{w} * h * 4;
      if (!read_sub_image(bits, w, h, nullptr)) return header;
    } else if (type == 3) {  // colour indexing: the palette, and pixels packed
      const std::uint32_t colours = bits.read(8) + 1;
      const int pack = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
      header.side_bytes += 256 * 4;
      if (!read_sub_image(bits, colours, 1, nullptr)) return header;
      packed_width = sub_sample(packed_width, pack);
    }
    if (bits.ended()) return header;
  }
  if (bits.read(1) != 0) {
    header.cache_bits = static_cast<int>(bits.read(4));
    if (header.cache_bits < 1 || header.cache_bits > kMaxCacheBits) return header;
  }
  if (bits.read(1) != 0) {
    const int block_bits = static_cast<int>(bits.read(3)) + 2;
    const std::uint32_t w = sub_sample(packed_width, block_bits);
    const std::uint32_t h = sub_sample(height, block_bits);
    std::vector<std::uint32_t> entropy;
    if (!read_sub_image(bits, w, h, &entropy)) return header;
    header.side_bytes += std::uint64_t{w} * h * 4;
    // The decoder keeps a table for every group up to the highest named,
    // unless there are more than a thousand or more than pixels: then only
    // for those named.
    std::uint64_t highest = 0;
    for (std::uint32_t& value : entropy) {
      value = (value >> 8) & 0xFFFF;
      highest = std::max<std::uint64_t>(highest, value + 1);
    }
    header.groups = highest;
    if (highest > 1000 || highest > std::uint64_t{packed_width} * height) {
      std::sort(entropy.begin(), entropy.end());
      header.groups = static_cast<std::uint64_t>(
          std::unique(entropy.begin(), entropy.end()) - entropy.begin());
    }
  }
  header.ok = !bits.ended();
  return header;
}

// The tables of one group: four codes of 256 symbols and the distances'
// root tables and second levels, the green code's with the cache's
// symbols; and the group's own record with its packed table.
std::uint64_t group_bytes(int cache_bits) {
  const std::uint64_t entries = 630 * 3 + 410 + 656 + (cache_bits > 0 ? 1U << cache_bits : 0U);
  return entries * 4 + 1024;
}

}  // namespace webp_reading

WebpPlan plan_webp(std::string_view bytes, const PosterImageLimits& limits) {
  WebpPlan plan;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(data, bytes.size(), &features) != VP8_STATUS_OK) {
    plan.error = "WebP: the header cannot be read";
    return plan;
  }
  plan.width = static_cast<std::uint64_t>(std::max(0, features.width));
  plan.height = static_cast<std::uint64_t>(std::max(0, features.height));
  if (features.has_animation != 0) {
    plan.error = "WebP: animated images are not supported";
    return plan;
  }
  if (std::string size_error = check_size(plan.width, plan.height, limits); !size_error.empty()) {
    plan.error = std::move(size_error);
    return plan;
  }
  const webp_reading::Chunk chunk = webp_reading::image_chunk(bytes);
  const std::uint64_t pixels = plan.width * plan.height;
  if (chunk.found && chunk.lossy) {
    plan.lossy = true;
    plan.vp8_offset = chunk.offset;
    plan.vp8_size = chunk.size;
    const std::uint64_t even_w = (plan.width + 1) & ~std::uint64_t{1};
    const std::uint64_t even_h = (plan.height + 1) & ~std::uint64_t{1};
    plan.picture_bytes = aligned_stride(even_w) * even_h + 2 * aligned_stride(even_w / 2) * (even_h / 2);
    // The decoder's rows of macroblocks and its caches of filtered rows.
    plan.library_bytes = (plan.width + 15) / 16 * 4096 + (std::uint64_t{1} << 20);
    return plan;
  }
  // Lossless: an ARGB canvas of the picture, rows of it cached, and the RGB
  // picture.
  plan.picture_bytes = pixels * 3;
  plan.library_bytes = pixels * 4 + plan.width * 32 * 4 + (std::uint64_t{1} << 20);
  if (!chunk.found) {
    plan.error = "WebP: the image's chunk cannot be found";
    return plan;
  }
  // Read as far as its entropy image, which takes a quarter of a byte a
  // pixel at most, for pictures no larger than any poster decodes.
  if (pixels <= kPosterMaxPixels) {
    const std::size_t payload = chunk.offset + 8;
    const webp_reading::LosslessHeader header = webp_reading::read_lossless_header(
        data + payload, chunk.size > 8 ? chunk.size - 8 : 0);
    if (!header.ok) {
      plan.error = "WebP: the lossless bitstream cannot be read";
      return plan;
    }
    plan.library_bytes += header.side_bytes + header.groups * webp_reading::group_bytes(header.cache_bits);
  }
  return plan;
}

Decoded decode_webp(std::string_view bytes, const PosterImageLimits& limits, bool planes) {
  const WebpPlan plan = plan_webp(bytes, limits);
  if (!plan.error.empty()) return failed(plan.error);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const int width = static_cast<int>(plan.width);
  const int height = static_cast<int>(plan.height);
  Decoded out;
  if (!planes || !plan.lossy) {
    if (!out.allocate(width, height)) return failed("WebP: out of memory");
    if (WebPDecodeRGBInto(data, bytes.size(), out.pixels.get(), out.stride * out.height,
                          static_cast<int>(out.stride)) == nullptr) {
      return failed("WebP: the image cannot be decoded");
    }
    return out;
  }
  // The planes at even sizes, as the resizer takes 4:2:0; the decoder fills
  // the picture's own, and an odd last column or row is repeated.
  const int even_w = (width + 1) & ~1;
  const int even_h = (height + 1) & ~1;
  out.layout = Decoded::Layout::YCbCr;
  out.width = even_w;
  out.height = even_h;
  out.chroma_shift_x = 1;
  out.chroma_shift_y = 1;
  out.limited_range = true;
  out.extent_w = width;
  out.extent_h = height;
  if (!out.planes[0].allocate(even_w, even_h) || !out.planes[1].allocate(even_w / 2, even_h / 2) ||
      !out.planes[2].allocate(even_w / 2, even_h / 2)) {
    return failed("WebP: out of memory");
  }
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return failed("WebP: the decoder cannot be set up");
  config.output.colorspace = MODE_YUV;
  config.output.is_external_memory = 1;
  // One thread: libwebp's own thread for the loop filter saves a twentieth
  // of the time and costs a third more processor time, which the decodes of
  // a burst of posters running side by side share.
  WebPYUVABuffer& yuv = config.output.u.YUVA;
  const auto plane_bytes = [](const Plane& plane) {
    return plane.stride * static_cast<std::size_t>(plane.height);
  };
  yuv.y = out.planes[0].data.get();
  yuv.y_stride = static_cast<int>(out.planes[0].stride);
  yuv.y_size = plane_bytes(out.planes[0]);
  yuv.u = out.planes[1].data.get();
  yuv.u_stride = static_cast<int>(out.planes[1].stride);
  yuv.u_size = plane_bytes(out.planes[1]);
  yuv.v = out.planes[2].data.get();
  yuv.v_stride = static_cast<int>(out.planes[2].stride);
  yuv.v_size = plane_bytes(out.planes[2]);
  if (WebPDecode(data + plan.vp8_offset, plan.vp8_size, &config) != VP8_STATUS_OK) {
    return failed("WebP: the image cannot be decoded");
  }
  Plane& luma = out.planes[0];
  if (even_w != width) {
    for (int y = 0; y < height; ++y) luma.row(y)[width] = luma.row(y)[width - 1];
  }
  if (even_h != height) {
    std::memcpy(luma.row(height), luma.row(height - 1), static_cast<std::size_t>(even_w));
  }
  return out;
}

}  // namespace nuvelta::poster_detail
