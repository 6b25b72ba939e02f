#pragma once

// Poster files whose headers tell less than their decoders allocate, for the
// tests of the decode budget and the memory benchmark: lossless WebPs whose
// entropy image names many groups of prefix codes, GIFs whose first frame
// is larger than their logical screen, PNGs with compressed texts.
#include <gif_lib.h>
#include <libdeflate.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nuvelta::forged {

inline void le16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

inline void le32(std::string& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Bits from the least significant of each byte up, as a lossless WebP
// packs them.
class BitWriter {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used_ == 0) bytes_ += '\0';
      bytes_.back() = static_cast<char>(bytes_.back() | (((value >> i) & 1U) << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  // A symbol of a complete code of 256 symbols of eight bits each: its
  // canonical code, most significant bit first.
  void put_symbol(std::uint32_t symbol) {
    for (int bit = 7; bit >= 0; --bit) put((symbol >> bit) & 1U, 1);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 0;
};

// A prefix code of one symbol, which takes no bits to read.
inline void put_one_symbol(BitWriter& bits, std::uint32_t symbol) {
  bits.put(1, 1);  // simple
  bits.put(0, 1);  // one symbol
  bits.put(1, 1);  // of eight bits
  bits.put(symbol, 8);
}

// A code of 256 symbols of eight bits each, its lengths given by a code of
// one length (eight), read for the first 256 symbols of the alphabet only.
inline void put_byte_code(BitWriter& bits, bool alphabet_is_larger) {
  bits.put(0, 1);       // lengths given by a code
  bits.put(12 - 4, 4);  // twelve code-length code lengths, the last for 8
  for (int i = 0; i < 12; ++i) bits.put(i == 11 ? 1 : 0, 3);
  if (alphabet_is_larger) {
    bits.put(1, 1);    // a count of lengths follows
    bits.put(3, 3);    // in 2 + 2 * 3 bits
    bits.put(254, 8);  // 2 + 254 lengths
  } else {
    bits.put(0, 1);
  }
}

inline std::string lossless_webp(const BitWriter& bits) {
  std::string chunk = "VP8L";
  le32(chunk, static_cast<std::uint32_t>(bits.bytes().size()));
  chunk += bits.bytes();
  if (chunk.size() % 2 != 0) chunk += '\0';
  std::string out = "RIFF";
  le32(out, static_cast<std::uint32_t>(4 + chunk.size()));
  out += "WEBP";
  return out + chunk;
}

inline void put_lossless_header(BitWriter& bits, std::uint32_t width, std::uint32_t height) {
  bits.put(0x2F, 8);
  bits.put(width - 1, 14);
  bits.put(height - 1, 14);
  bits.put(0, 1);  // no alpha
  bits.put(0, 3);  // version 0
  bits.put(0, 1);  // no transform
  bits.put(0, 1);  // no colour cache
}

// A whole lossless WebP of one colour: every code has one symbol, so its
// pixels take no bits at all, at any size.
inline std::string flat_lossless_webp(std::uint32_t width, std::uint32_t height) {
  BitWriter bits;
  put_lossless_header(bits, width, height);
  bits.put(0, 1);  // one group of codes
  for (const std::uint32_t symbol : {0x80U, 0x40U, 0x20U, 0xFFU, 0U}) put_one_symbol(bits, symbol);
  return lossless_webp(bits);
}

// A whole lossless WebP whose entropy image (a pixel for each 4 x 4 block)
// names `groups` groups of codes, each of which the decoder keeps tables
// for: the header tells only the picture's size. The groups' codes and the
// pixels take no bits.
inline std::string many_groups_webp(std::uint32_t width, std::uint32_t height, std::uint32_t groups) {
  BitWriter bits;
  put_lossless_header(bits, width, height);
  bits.put(1, 1);  // an entropy image
  bits.put(0, 3);  // of 4 x 4 blocks
  const std::uint32_t blocks = ((width + 3) / 4) * ((height + 3) / 4);
  bits.put(0, 1);  // its own colour cache: none
  put_byte_code(bits, true);   // green: the group's low byte
  put_byte_code(bits, false);  // red: its high byte
  for (int i = 0; i < 3; ++i) put_one_symbol(bits, 0);
  for (std::uint32_t block = 0; block < blocks; ++block) {
    const std::uint32_t group = block % groups;
    bits.put_symbol(group & 0xFF);
    bits.put_symbol(group >> 8);
  }
  for (std::uint32_t group = 0; group < groups; ++group) {
    for (int code = 0; code < 5; ++code) {
      bits.put(1, 1);
      bits.put(0, 1);
      bits.put(0, 1);  // of one bit
      bits.put(0, 1);
    }
  }
  return lossless_webp(bits);
}

// A GIF whose logical screen is `screen_w` x `screen_h` and whose first
// frame, at the top left, is `frame_w` x `frame_h`, up to the frame's data.
inline std::string gif_with_frame(unsigned screen_w, unsigned screen_h, unsigned frame_w,
                           unsigned frame_h) {
  std::string out = "GIF89a";
  le16(out, screen_w);
  le16(out, screen_h);
  out += std::string("\x80\x00\x00", 3);            // a global table of two colours
  out += std::string("\x00\x00\x00\xFF\xFF\xFF", 6);
  out += '\x2C';
  le16(out, 0);
  le16(out, 0);
  le16(out, frame_w);
  le16(out, frame_h);
  out += '\x00';
  out += '\x02';  // the LZW data's minimum code size
  return out;
}

// A PNG of `width` x `height` pixels of one colour (8-bit RGB or grey),
// with `texts` compressed texts of a megabyte each before its image data.
inline std::string png_with_texts(std::uint32_t width, std::uint32_t height, unsigned colour, int texts) {
  const auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    be32(out, static_cast<std::uint32_t>(data.size()));
    out += type + data;
    const std::string typed = type + data;
    be32(out, libdeflate_crc32(0, typed.data(), typed.size()));
    return out;
  };
  const auto deflated = [](const std::string& data) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
    std::string out(libdeflate_zlib_compress_bound(compressor, data.size()), '\0');
    out.resize(libdeflate_zlib_compress(compressor, data.data(), data.size(), out.data(),
                                        out.size()));
    libdeflate_free_compressor(compressor);
    return out;
  };
  std::string header;
  be32(header, width);
  be32(header, height);
  header += static_cast<char>(8);
  header += static_cast<char>(colour);
  header += std::string("\0\0\0", 3);
  std::string out("\x89PNG\r\n\x1A\n", 8);
  out += chunk("IHDR", header);
  for (int t = 0; t < texts; ++t) {
    out += chunk("zTXt", "Comment" + std::to_string(t) + std::string("\0\0", 2) +
                             deflated(std::string(std::size_t{1} << 20, 'A')));
  }
  const std::size_t row = std::size_t{width} * (colour == 2 ? 3 : 1);
  std::string raw;
  for (std::uint32_t y = 0; y < height; ++y) raw += '\0' + std::string(row, '\x40');
  out += chunk("IDAT", deflated(raw));
  out += chunk("IEND", "");
  return out;
}

// A whole GIF of `screen_w` x `screen_h` whose first frame, at the top
// left, is `frame_w` x `frame_h` pixels of one colour, compressed by giflib
// (a 7000 x 7000 frame takes some 40 KB).
inline std::string gif_with_flat_frame(unsigned screen_w, unsigned screen_h, unsigned frame_w,
                                       unsigned frame_h) {
  std::string bytes;
  int error = 0;
  GifFileType* file = EGifOpen(&bytes,
                               [](GifFileType* gif, const GifByteType* data, int length) {
                                 static_cast<std::string*>(gif->UserData)
                                     ->append(reinterpret_cast<const char*>(data),
                                              static_cast<std::size_t>(length));
                                 return length;
                               },
                               &error);
  ColorMapObject* map = GifMakeMapObject(2, nullptr);
  map->Colors[0] = {200, 40, 40};
  map->Colors[1] = {40, 40, 200};
  EGifPutScreenDesc(file, static_cast<int>(screen_w), static_cast<int>(screen_h), 1, 0, map);
  EGifPutImageDesc(file, 0, 0, static_cast<int>(frame_w), static_cast<int>(frame_h), false,
                   nullptr);
  std::vector<GifPixelType> line(frame_w, 0);
  for (unsigned y = 0; y < frame_h; ++y) EGifPutLine(file, line.data(), static_cast<int>(frame_w));
  EGifCloseFile(file, &error);
  GifFreeMapObject(map);
  return bytes;
}

}  // namespace nuvelta::forged
