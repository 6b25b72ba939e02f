#pragma once

// A small WebM (Matroska) muxer for one video track: enough for a short clip
// that browsers and media players play and can seek in.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nuvelta::server::media {

struct EncodedFrame {
  std::string data;
  std::int64_t timestamp_ms = 0;
  bool keyframe = false;
};

struct VideoTrack {
  std::string codec_id;  // "V_VP8"
  int width = 0;
  int height = 0;
  std::int64_t frame_duration_ns = 0;
  std::int64_t duration_ms = 0;
};

// The whole file: EBML header, then a Segment with SeekHead, Info, Tracks,
// one Cluster per keyframe and Cues pointing at them. The first frame must
// be a keyframe.
std::string write_webm(const VideoTrack& track, const std::vector<EncodedFrame>& frames,
                       std::string_view writing_app);

}  // namespace nuvelta::server::media
