/*
 * Builds a complete WebM file in memory. Small helpers append ids, sizes and numbers to strings,
 * and elements are nested from the inside out, because an element's size stands before its
 * payload. write_webm first builds the parts whose sizes it needs, then groups the frames into
 * clusters while noting where each one begins, and writes the seek head and the cue index from
 * those positions. The order in which the parts are joined must match the order in which the
 * positions were added up.
 */
#include "media/webm_writer.h"

#include <bit>
#include <cstring>
#include <stdexcept>

namespace nuvelta::server::media {

namespace {

// Element ids, with their length marker bits as they appear in the file.
enum Id : std::uint32_t {
  kEbml = 0x1A45DFA3,
  kEbmlVersion = 0x4286,
  kEbmlReadVersion = 0x42F7,
  kEbmlMaxIdLength = 0x42F2,
  kEbmlMaxSizeLength = 0x42F3,
  kDocType = 0x4282,
  kDocTypeVersion = 0x4287,
  kDocTypeReadVersion = 0x4285,
  kSegment = 0x18538067,
  kSeekHead = 0x114D9B74,
  kSeek = 0x4DBB,
  kSeekId = 0x53AB,
  kSeekPosition = 0x53AC,
  kInfo = 0x1549A966,
  kTimecodeScale = 0x2AD7B1,
  kDuration = 0x4489,
  kMuxingApp = 0x4D80,
  kWritingApp = 0x5741,
  kTracks = 0x1654AE6B,
  kTrackEntry = 0xAE,
  kTrackNumber = 0xD7,
  kTrackUid = 0x73C5,
  kTrackType = 0x83,
  kFlagLacing = 0x9C,
  kLanguage = 0x22B59C,
  kCodecId = 0x86,
  kDefaultDuration = 0x23E383,
  kVideo = 0xE0,
  kPixelWidth = 0xB0,
  kPixelHeight = 0xBA,
  kCluster = 0x1F43B675,
  kTimecode = 0xE7,
  kSimpleBlock = 0xA3,
  kCues = 0x1C53BB6B,
  kCuePoint = 0xBB,
  kCueTime = 0xB3,
  kCueTrackPositions = 0xB7,
  kCueTrack = 0xF7,
  kCueClusterPosition = 0xF1,
};

// The track entry, the blocks and the cues must all carry the same number, or a player could not
// match them.
constexpr std::uint64_t kTrackNumberValue = 1;

void put_id(std::string& out, std::uint32_t id) {
  // Leading zero bytes are skipped. An id already contains its length marker, so 0x4286 is written
  // as the two bytes 42 86 and 0xAE as one.
  int bytes = 4;
  while (bytes > 1 && (id >> (8 * (bytes - 1))) == 0) --bytes;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((id >> (8 * i)) & 0xFF);
}

// An element size as an EBML variable-length integer of the fewest bytes.
void put_size(std::string& out, std::uint64_t size) {
  // Size 5 is written as the single byte 0x85. Size 127 would become 0xFF, the reserved pattern,
  // so it takes two bytes, 0x40 0x7F.
  int length = 1;
  // A length of n bytes holds 7n bits, all ones being reserved for "unknown".
  while (length < 8 && size >= (std::uint64_t{1} << (7 * length)) - 1) ++length;
  // The loop stops at eight bytes without testing whether they suffice, so the longest form needs
  // a check of its own.
  if (length == 8 && size >= (std::uint64_t{1} << 56) - 1) throw std::length_error("too large");
  const std::uint64_t marked = size | (std::uint64_t{1} << (7 * length));
  for (int i = length - 1; i >= 0; --i) out += static_cast<char>((marked >> (8 * i)) & 0xFF);
}

// Writes exactly the given number of bytes; higher bits are dropped, so the caller must choose a
// width that holds the value.
void put_big_endian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string element(std::uint32_t id, std::string_view payload) {
  std::string out;
  put_id(out, id);
  put_size(out, payload.size());
  out += payload;
  return out;
}

// An unsigned integer element; `width` fixes its length (for values whose
// element must keep one size), 0 picks the fewest bytes.
std::string uint_element(std::uint32_t id, std::uint64_t value, int width = 0) {
  int bytes = width;
  if (bytes == 0) {
    // Zero still takes one byte. The value 1'000'000 is 0x0F4240 and takes three.
    bytes = 1;
    while (bytes < 8 && (value >> (8 * bytes)) != 0) ++bytes;
  }
  std::string payload;
  put_big_endian(payload, value, bytes);
  return element(id, payload);
}

std::string float_element(std::uint32_t id, double value) {
  std::string payload;
  // EBML stores a float as its IEEE 754 bits in big-endian order. Going through an integer makes
  // the result independent of the host's byte order.
  put_big_endian(payload, std::bit_cast<std::uint64_t>(value), 8);
  return element(id, payload);
}

// A Seek entry names its target by the raw bytes of the id, exactly as they appear in front of the
// target element.
std::string id_bytes(std::uint32_t id) {
  std::string out;
  put_id(out, id);
  return out;
}

std::string ebml_header() {
  return element(kEbml, uint_element(kEbmlVersion, 1) + uint_element(kEbmlReadVersion, 1) +
                            uint_element(kEbmlMaxIdLength, 4) +
                            uint_element(kEbmlMaxSizeLength, 8) + element(kDocType, "webm") +
                            uint_element(kDocTypeVersion, 2) +
                            uint_element(kDocTypeReadVersion, 2));
}

std::string seek_head(std::uint64_t info, std::uint64_t tracks, std::uint64_t cues) {
  // Positions have a fixed width so that the SeekHead's size does not depend
  // on them.
  auto seek = [](std::uint32_t id, std::uint64_t position) {
    return element(kSeek,
                   element(kSeekId, id_bytes(id)) + uint_element(kSeekPosition, position, 8));
  };
  return element(kSeekHead, seek(kInfo, info) + seek(kTracks, tracks) + seek(kCues, cues));
}

// Packs the frames from `first` up to but not including `end`. The range must not be empty, as the
// first frame supplies the base time that the blocks count from.
std::string cluster(const std::vector<EncodedFrame>& frames, std::size_t first, std::size_t end) {
  const std::int64_t base = frames[first].timestamp_ms;
  std::string payload = uint_element(kTimecode, static_cast<std::uint64_t>(base));
  for (std::size_t i = first; i < end; ++i) {
    const std::int64_t relative = frames[i].timestamp_ms - base;
    // A block has only a signed 16-bit field for its offset in milliseconds. At 25 frames per
    // second the 819th frame after the first still fits, at 32760 ms; the next one, at 32800,
    // throws.
    if (relative < -32768 || relative > 32767) throw std::length_error("cluster too long");
    std::string block;
    put_size(block, kTrackNumberValue);  // the track number is a vint too
    // The two casts keep the two's complement pattern of a negative offset: -40 is written as
    // 0xFFD8.
    put_big_endian(block, static_cast<std::uint16_t>(static_cast<std::int16_t>(relative)), 2);
    // The top bit of the flags marks a keyframe; the lacing bits stay zero, since each block holds
    // one frame.
    block += static_cast<char>(frames[i].keyframe ? 0x80 : 0x00);
    block += frames[i].data;
    payload += element(kSimpleBlock, block);
  }
  return element(kCluster, payload);
}

}  // namespace

std::string write_webm(const VideoTrack& track, const std::vector<EncodedFrame>& frames,
                       std::string_view writing_app) {
  // Clusters open at the first frame and at each later keyframe, so a clip starting with a
  // dependent frame would get a cluster and a cue that cannot be decoded from their start. The
  // check for an empty list must come first, because front() needs an element.
  if (frames.empty() || !frames.front().keyframe) {
    throw std::invalid_argument("a clip must start with a keyframe");
  }
  const std::string info =
      element(kInfo, uint_element(kTimecodeScale, 1'000'000) +  // timestamps in ms
                         float_element(kDuration, static_cast<double>(track.duration_ms)) +
                         element(kMuxingApp, writing_app) + element(kWritingApp, writing_app));
  const std::string video =
      element(kVideo, uint_element(kPixelWidth, static_cast<std::uint64_t>(track.width)) +
                          uint_element(kPixelHeight, static_cast<std::uint64_t>(track.height)));
  const std::string tracks = element(
      kTracks, element(kTrackEntry,
                       uint_element(kTrackNumber, kTrackNumberValue) + uint_element(kTrackUid, 1) +
                           uint_element(kTrackType, 1) + uint_element(kFlagLacing, 0) +
                           element(kLanguage, "und") + element(kCodecId, track.codec_id) +
                           uint_element(kDefaultDuration,
                                        static_cast<std::uint64_t>(track.frame_duration_ns)) +
                           video));

  // Zeros serve for measuring, since a position takes eight bytes whatever its value. Each of the
  // three Seek entries has 21 bytes, and with the 5 bytes of id and size in front the seek head
  // comes to 68.
  const std::size_t seek_head_size = seek_head(0, 0, 0).size();
  // Positions count from the first byte of the Segment's payload, not of the file. The seek head
  // stands at 0, so Info begins where it ends.
  const std::uint64_t info_position = seek_head_size;
  const std::uint64_t tracks_position = info_position + info.size();

  std::string clusters;
  std::string cue_points;
  std::uint64_t position = tracks_position + tracks.size();
  // Each pass takes one keyframe and the frames that depend on it. With keyframes at 0, 25 and 50
  // among 60 frames, the clusters hold frames 0 to 24, 25 to 49 and 50 to 59.
  for (std::size_t first = 0; first < frames.size();) {
    std::size_t end = first + 1;
    while (end < frames.size() && !frames[end].keyframe) ++end;
    // The cue is built before `position` moves on, so it points at the start of this cluster.
    cue_points +=
        element(kCuePoint,
                uint_element(kCueTime, static_cast<std::uint64_t>(frames[first].timestamp_ms)) +
                    element(kCueTrackPositions, uint_element(kCueTrack, kTrackNumberValue) +
                                                    uint_element(kCueClusterPosition, position)));
    const std::string block = cluster(frames, first, end);
    position += block.size();
    clusters += block;
    first = end;
  }
  const std::uint64_t cues_position = position;

  // The seek head is built a second time, now with the real positions; its size is the one
  // measured above, so nothing behind it shifts.
  const std::string segment = seek_head(info_position, tracks_position, cues_position) + info +
                              tracks + clusters + element(kCues, cue_points);
  return ebml_header() + element(kSegment, segment);
}

}  // namespace nuvelta::server::media
