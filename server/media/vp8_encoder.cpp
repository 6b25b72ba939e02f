/*
 * Turns a callback that draws RGB pictures into a list of VP8 frames. Each picture is drawn,
 * checked against the clip's size, converted into one reused I420 image and handed to libvpx, and
 * the packets that are ready are copied out before the next picture. The encoder context and the
 * image belong to owning objects, so an exception at any step still releases them. A last call
 * without a picture flushes the encoder.
 */
#include "media/vp8_encoder.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

namespace nuvelta::server::media {

namespace {

// Lets a unique_ptr release an image through vpx_img_free, which frees the pixel buffer along with
// the descriptor.
struct ImageFree {
  void operator()(vpx_image_t* image) const { vpx_img_free(image); }
};

// Owns the libvpx context. Copying is deleted because two copies would destroy the same context
// twice.
class Encoder {
 public:
  explicit Encoder(const vpx_codec_enc_cfg_t& config) {
    if (vpx_codec_enc_init(&codec_, vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
      throw std::runtime_error("the VP8 encoder would not start");
    }
  }
  ~Encoder() { vpx_codec_destroy(&codec_); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  vpx_codec_ctx_t* get() { return &codec_; }

 private:
  vpx_codec_ctx_t codec_{};
};

std::uint8_t clamp_byte(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// BT.601 limited range, as VP8 decoders assume.
void rgb_to_i420(const RgbPicture& picture, vpx_image_t& image) {
  const int width = picture.width;
  const int height = picture.height;
  // The cast to size_t comes first so that the offset is not computed in int. In a picture 4
  // pixels wide, channel 2 at x = 1, y = 1 is byte (1 * 4 + 1) * 3 + 2 = 17.
  auto pixel = [&](int x, int y, int channel) {
    return static_cast<int>(
        picture.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + channel]);
  };
  for (int y = 0; y < height; ++y) {
    // Rows are found by stride, not by width, because libvpx may pad them for alignment.
    std::uint8_t* row =
        image.planes[VPX_PLANE_Y] + static_cast<std::ptrdiff_t>(y) * image.stride[VPX_PLANE_Y];
    for (int x = 0; x < width; ++x) {
      const int r = pixel(x, y, 0), g = pixel(x, y, 1), b = pixel(x, y, 2);
      // The weights are scaled by 256 and the added 128 rounds. White gives (220 * 255 + 128) >> 8
      // = 219, plus 16 is 235; black gives 16.
      row[x] = clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
    }
  }
  // One chroma sample covers a block of 2 by 2 pixels; with even sizes every pixel belongs to
  // exactly one block.
  for (int y = 0; y < height / 2; ++y) {
    std::uint8_t* u =
        image.planes[VPX_PLANE_U] + static_cast<std::ptrdiff_t>(y) * image.stride[VPX_PLANE_U];
    std::uint8_t* v =
        image.planes[VPX_PLANE_V] + static_cast<std::ptrdiff_t>(y) * image.stride[VPX_PLANE_V];
    for (int x = 0; x < width / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          r += pixel(2 * x + dx, 2 * y + dy, 0);
          g += pixel(2 * x + dx, 2 * y + dy, 1);
          b += pixel(2 * x + dx, 2 * y + dy, 2);
        }
      }
      r /= 4, g /= 4, b /= 4;
      // Each set of weights adds up to zero, so greys land on 128. Pure blue gives (112 * 255 +
      // 128) >> 8 = 112, hence U = 240.
      u[x] = clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      v[x] = clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  }
}

// Must run after each encode call: the packets live in the codec's memory, which the next call may
// reuse, so their bytes are copied here. The iterator starts at null and keeps the position
// between packets.
void drain(Encoder& encoder, const ClipFormat& format, std::vector<EncodedFrame>& out) {
  vpx_codec_iter_t iterator = nullptr;
  while (const vpx_codec_cx_pkt_t* packet = vpx_codec_get_cx_data(encoder.get(), &iterator)) {
    if (packet->kind != VPX_CODEC_CX_FRAME_PKT) continue;
    EncodedFrame frame;
    frame.data.assign(static_cast<const char*>(packet->data.frame.buf), packet->data.frame.sz);
    // The pts is the picture's index. At 25 frames per second picture 3 gives 3 * 1000 / 25 = 120
    // ms; at 30, picture 1 gives 33, the fraction being dropped.
    frame.timestamp_ms = packet->data.frame.pts * 1000 / format.frames_per_second;
    frame.keyframe = (packet->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
    out.push_back(std::move(frame));
  }
}

}  // namespace

std::vector<EncodedFrame> encode_vp8(const ClipFormat& format,
                                     const std::function<RgbPicture(int frame)>& draw) {
  vpx_codec_enc_cfg_t config{};
  if (vpx_codec_enc_config_default(vpx_codec_vp8_cx(), &config, 0) != VPX_CODEC_OK) {
    throw std::runtime_error("no VP8 encoder configuration");
  }
  config.g_w = static_cast<unsigned>(format.width);
  config.g_h = static_cast<unsigned>(format.height);
  // One tick lasts one picture, which is why the loop can pass the index as the pts and 1 as the
  // duration.
  config.g_timebase.num = 1;
  config.g_timebase.den = format.frames_per_second;
  config.rc_target_bitrate = static_cast<unsigned>(format.bitrate_kbps);
  config.g_threads = 1;        // the same bytes on every build machine
  config.g_lag_in_frames = 0;  // no hidden alt-ref frames: one packet per picture
  config.kf_mode = VPX_KF_AUTO;
  config.kf_max_dist = static_cast<unsigned>(format.keyframe_interval);

  Encoder encoder(config);
  std::unique_ptr<vpx_image_t, ImageFree> image(
      vpx_img_alloc(nullptr, VPX_IMG_FMT_I420, config.g_w, config.g_h, 16));
  if (!image) throw std::runtime_error("out of memory for a VP8 picture");

  std::vector<EncodedFrame> frames;
  for (int index = 0; index < format.frame_count; ++index) {
    const RgbPicture picture = draw(index);
    // The conversion indexes both buffers without bounds checks, so a picture of another size has
    // to be refused before it.
    if (picture.width != format.width || picture.height != format.height ||
        picture.pixels.size() != static_cast<std::size_t>(format.width) * format.height * 3) {
      throw std::invalid_argument("a picture of the wrong size");
    }
    rgb_to_i420(picture, *image);
    // With an interval of 25, pictures 0, 25, 50 and so on become keyframes, whatever else the
    // encoder picks by itself. Picture 0 is always among them, as write_webm requires.
    const vpx_enc_frame_flags_t flags =
        index % format.keyframe_interval == 0 ? VPX_EFLAG_FORCE_KF : 0;
    if (vpx_codec_encode(encoder.get(), image.get(), index, 1, flags, VPX_DL_GOOD_QUALITY) !=
        VPX_CODEC_OK) {
      throw std::runtime_error(std::string("VP8 encoding failed: ") +
                               vpx_codec_error(encoder.get()));
    }
    drain(encoder, format, frames);
  }
  // A null picture tells libvpx that the input has ended; the drain after it collects what was
  // held back.
  if (vpx_codec_encode(encoder.get(), nullptr, -1, 1, 0, VPX_DL_GOOD_QUALITY) != VPX_CODEC_OK) {
    throw std::runtime_error("VP8 encoding failed at the end");
  }
  drain(encoder, format, frames);
  return frames;
}

}  // namespace nuvelta::server::media
