#pragma once

// Encodes a sequence of pictures as VP8 with libvpx.

#include <cstdint>
#include <functional>
#include <vector>

#include "media/webm_writer.h"

namespace nuvelta::server::media {

struct ClipFormat {
  int width = 640;   // even
  int height = 360;  // even
  int frames_per_second = 25;
  int frame_count = 100;
  int keyframe_interval = 25;
  int bitrate_kbps = 600;
};

// A picture in 8-bit RGB, rows packed: width * 3 bytes each.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Asks `draw` for each frame in turn and returns the encoded frames, with a
// keyframe at least every keyframe_interval frames. Throws when libvpx fails.
std::vector<EncodedFrame> encode_vp8(const ClipFormat& format,
                                     const std::function<RgbPicture(int frame)>& draw);

}  // namespace nuvelta::server::media
