// GIF posters: the first frame, placed on the logical screen. giflib reads
// the blocks; the frame's LZW data is decoded here, or by giflib when it is
// anything but well formed.
#include <gif_lib.h>

#include <algorithm>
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

struct GifSource {
  std::string_view bytes;
  std::size_t offset = 0;
};

int gif_read(GifFileType* file, GifByteType* into, int length) {
  auto* source = static_cast<GifSource*>(file->UserData);
  const std::size_t wanted = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t count = std::min(wanted, source->bytes.size() - source->offset);
  std::memcpy(into, source->bytes.data() + source->offset, count);
  source->offset += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};

std::string gif_error(int code) {
  const char* text = GifErrorString(code);
  return std::string("GIF: ") + (text != nullptr ? text : "the data cannot be decoded");
}

// --- LZW -----------------------------------------------------------------------

constexpr int kMaxCodeBits = 12;
constexpr int kMaxCode = (1 << kMaxCodeBits) - 1;  // 4095
// Room after the pixels for copies that run up to 16 bytes past a string.
constexpr std::size_t kCopySlack = 32;

// Copies `count` bytes that lie wholly before `to` (so the ranges do not
// overlap where it matters), 16 at a time; may write up to 15 bytes past.
inline void copy_earlier(std::uint8_t* to, const std::uint8_t* from, std::size_t count) {
#if defined(__SSE2__)
  for (std::size_t i = 0; i < count; i += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
  }
#else
  std::memmove(to, from, count);
#endif
}

// Decodes `count` palette indices from the frame's LZW data into `out`
// (which has kCopySlack bytes beyond them). Each code's string is copied
// from where it was written before: a table entry is the place and length of
// its string in the output. Codes, widths and the full table behave as in
// giflib; false for anything giflib would refuse or decode its own way (a
// code not yet defined, the end code or the end of the data before the last
// pixel), so that giflib can decide.
bool decode_lzw(const std::uint8_t* data, std::size_t size, int min_code_size, std::uint8_t* out,
                std::size_t count) {
  if (min_code_size < 1 || min_code_size > 8) return false;
  // Literal codes are entries too, whose one-pixel strings lie in this
  // table (with room for the 16-byte reads); the clear and end codes are
  // entries of no length. So every code takes one road.
  static constexpr auto kLiterals = [] {
    std::array<std::uint8_t, 256 + 16> values{};
    for (std::size_t i = 0; i < 256; ++i) values[i] = static_cast<std::uint8_t>(i);
    return values;
  }();
  struct Entry {
    const std::uint8_t* from;
    std::uint32_t length;
  };
  std::array<Entry, kMaxCode + 1> table;
  const int clear = 1 << min_code_size;
  const int end = clear + 1;
  const int first_free = clear + 2;
  for (int c = 0; c < clear; ++c) {
    table[static_cast<std::size_t>(c)] = {kLiterals.data() + c, 1};
  }
  table[static_cast<std::size_t>(clear)] = {nullptr, 0};
  table[static_cast<std::size_t>(end)] = {nullptr, 0};

  int running = first_free;  // giflib's running code: two past the slot to fill
  int bits = min_code_size + 1;
  int limit = 1 << bits;
  int filled_end = first_free;  // slots [first_free, filled_end) hold strings
  bool has_last = false;
  std::size_t last_offset = 0;
  std::size_t last_length = 0;

  std::uint64_t buffer = 0;
  int buffered = 0;
  std::size_t in = 0;
  std::size_t pos = 0;
  while (pos < count) {
    if (buffered < bits) {
      if (size - in >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, data + in, 8);  // little-endian, as on x86-64
        buffer |= word << buffered;
        in += static_cast<std::size_t>((63 - buffered) >> 3);
        buffered |= 56;
      } else {
        while (buffered < bits && in < size) {
          buffer |= std::uint64_t{data[in++]} << buffered;
          buffered += 8;
        }
        if (buffered < bits) return false;
      }
    }
    const int code = static_cast<int>(buffer & ((std::uint64_t{1} << bits) - 1));
    buffer >>= bits;
    buffered -= bits;
    if (running < kMaxCode + 2 && ++running > limit && bits < kMaxCodeBits) {
      limit <<= 1;
      ++bits;
    }

    const std::size_t remaining = count - pos;
    std::size_t length = 0;
    if (code < filled_end) {
      const Entry entry = table[static_cast<std::size_t>(code)];
      if (entry.length == 0) {
        if (code != clear) return false;  // the end code before the last pixel
        running = first_free;
        bits = min_code_size + 1;
        limit = 1 << bits;
        filled_end = first_free;
        has_last = false;
        continue;
      }
      length = entry.length;
      copy_earlier(out + pos, entry.from, std::min<std::size_t>(length, remaining));
    } else if (code == running - 2 && code == filled_end && has_last) {
      // The string being defined: the last one and its own first pixel.
      length = last_length + 1;
      copy_earlier(out + pos, out + last_offset, std::min(last_length, remaining));
      if (remaining > last_length) out[pos + last_length] = out[last_offset];
    } else {
      return false;
    }

    if (has_last && running - 2 <= kMaxCode && running - 2 == filled_end) {
      table[static_cast<std::size_t>(filled_end)] = {out + last_offset,
                                                     static_cast<std::uint32_t>(last_length + 1)};
      ++filled_end;
    }
    has_last = true;
    last_offset = pos;
    last_length = length;
    pos += std::min(length, remaining);
  }
  return true;
}

// --- The first frame -----------------------------------------------------------

Decoded decode_gif_with(std::string_view bytes, const PosterImageLimits& limits, bool own_lzw) {
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gif_read, &error));
  if (!file) return failed(gif_error(error));
  GifFileType* gif = file.get();
  const auto screen_w = static_cast<std::uint64_t>(std::max(0, gif->SWidth));
  const auto screen_h = static_cast<std::uint64_t>(std::max(0, gif->SHeight));
  if (std::string size_error = check_size(screen_w, screen_h, limits); !size_error.empty()) {
    return failed(std::move(size_error));
  }
  int transparent = -1;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return failed(gif_error(gif->Error));
    if (record == TERMINATE_RECORD_TYPE) return failed("GIF: the file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 &&
          (block[1] & 0x01) != 0) {
        transparent = block[4];
      }
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return failed(gif_error(gif->Error));
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;

    // The first frame, placed on the logical screen. What it leaves
    // uncovered shows palette entry 0, or the transparent entry when the
    // frame has one.
    if (DGifGetImageDesc(gif) == GIF_ERROR) return failed(gif_error(gif->Error));
    const GifImageDesc& frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return failed("GIF: the first frame is empty");
    if (std::string size_error = check_size(static_cast<std::uint64_t>(frame.Width),
                                            static_cast<std::uint64_t>(frame.Height), limits);
        !size_error.empty()) {
      return failed(std::move(size_error));
    }
    Decoded out;
    out.layout = Decoded::Layout::Indexed;
    const ColorMapObject* map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map != nullptr) {
      for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        out.palette[static_cast<std::size_t>(i)] = {map->Colors[i].Red, map->Colors[i].Green,
                                                    map->Colors[i].Blue};
      }
    } else {
      for (std::size_t i = 0; i < out.palette.size(); ++i) {
        const auto grey = static_cast<std::uint8_t>(i);
        out.palette[i] = {grey, grey, grey};
      }
    }
    const auto fill = static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0);
    if (!out.allocate(static_cast<int>(screen_w), static_cast<int>(screen_h), 1)) {
      return failed("GIF: out of memory");
    }
    out.layout = Decoded::Layout::Indexed;
    const bool covers = frame.Left <= 0 && frame.Top <= 0 &&
                        frame.Left + frame.Width >= out.width &&
                        frame.Top + frame.Height >= out.height;
    if (!covers) std::memset(out.pixels.get(), fill, out.stride * screen_h);

    // Rows in the order the file holds them: interlaced files in four passes.
    std::vector<int> order;
    order.reserve(static_cast<std::size_t>(frame.Height));
    if (frame.Interlace) {
      constexpr std::array<int, 4> kStart{0, 4, 2, 1};
      constexpr std::array<int, 4> kStep{8, 8, 4, 2};
      for (std::size_t pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < frame.Height; ++y) order.push_back(y);
    }
    const auto frame_w = static_cast<std::size_t>(frame.Width);
    const int first = std::max(0, -frame.Left);
    const int last = std::min(frame.Width, out.width - frame.Left);
    const auto place_row = [&](int frame_y, const std::uint8_t* line) {
      const int y = frame.Top + frame_y;
      if (y < 0 || y >= out.height || first >= last) return;
      std::memcpy(out.row(y) + frame.Left + first, line + first,
                  static_cast<std::size_t>(last - first));
    };

    if (own_lzw) {
      int code_size = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return {};
      // The frame's data is at most what is left of the file: reserved at
      // once, so that it is never held twice over while it grows.
      std::vector<std::uint8_t> data;
      data.reserve(bytes.size() - std::min(bytes.size(), source.offset));
      while (block != nullptr) {
        data.insert(data.end(), block + 1, block + 1 + block[0]);
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return {};
      }
      const std::size_t count = frame_w * static_cast<std::size_t>(frame.Height);
      AlignedBlock indices = aligned_block(count + kCopySlack);
      if (!indices) return failed("GIF: out of memory");
      if (!decode_lzw(data.data(), data.size(), code_size, indices.get(), count)) return {};
      for (std::size_t k = 0; k < order.size(); ++k) {
        place_row(order[k], indices.get() + k * frame_w);
      }
    } else {
      std::vector<GifPixelType> line(frame_w);
      for (const int frame_y : order) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
          return failed(gif_error(gif->Error));
        }
        place_row(frame_y, line.data());
      }
    }
    return out;
  }
}

}  // namespace

GifLayout gif_layout(std::string_view bytes) {
  GifLayout layout;
  GifSource source{bytes};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> file(DGifOpen(&source, gif_read, &error));
  if (!file) return layout;
  GifFileType* gif = file.get();
  layout.readable = true;
  layout.screen_width = static_cast<std::uint64_t>(std::max(0, gif->SWidth));
  layout.screen_height = static_cast<std::uint64_t>(std::max(0, gif->SHeight));
  // The records up to the first image, read as the decoder reads them.
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) {
      return layout;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return layout;
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return layout;
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return layout;
    layout.has_frame = true;
    layout.frame_width = static_cast<std::uint64_t>(std::max(0, gif->Image.Width));
    layout.frame_height = static_cast<std::uint64_t>(std::max(0, gif->Image.Height));
    return layout;
  }
}

Decoded decode_gif_fast(std::string_view bytes, const PosterImageLimits& limits) {
  return decode_gif_with(bytes, limits, true);
}

Decoded decode_gif_giflib(std::string_view bytes, const PosterImageLimits& limits) {
  return decode_gif_with(bytes, limits, false);
}

Decoded decode_gif(std::string_view bytes, const PosterImageLimits& limits) {
  Decoded fast = decode_gif_fast(bytes, limits);
  if (!declined(fast)) return fast;
  return decode_gif_giflib(bytes, limits);
}

}  // namespace poster_detail

std::optional<RgbPicture> decode_gif_fast_path(std::string_view bytes,
                                               const PosterImageLimits& limits) {
  const poster_detail::Decoded decoded = poster_detail::decode_gif_fast(bytes, limits);
  if (!decoded.pixels || !decoded.error.empty()) return std::nullopt;
  return poster_detail::to_rgb(decoded);
}

PosterImageResult decode_gif_with_giflib(std::string_view bytes, const PosterImageLimits& limits) {
  PosterImageResult result;
  const poster_detail::Decoded decoded = poster_detail::decode_gif_giflib(bytes, limits);
  if (!decoded.error.empty()) {
    result.error = decoded.error;
  } else {
    result.picture = poster_detail::to_rgb(decoded);
  }
  return result;
}

}  // namespace nuvelta
