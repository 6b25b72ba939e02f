// Posters and the clip over GET, and nothing else from the disk.

#include <gtest/gtest.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <webm/buffer_reader.h>
#include <webm/callback.h>
#include <webm/webm_parser.h>

#include <cstring>
#include <set>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using std::chrono::seconds;


struct Size {
  int width = 0;
  int height = 0;
};

// Reads count bytes, most significant first: 0x02 0x80 gives 2 * 256 + 128 = 640. The cast keeps
// bytes from 0x80 up from turning negative where char is signed. The caller must make sure that at
// + count stays within the string.
int big_endian(const std::string& bytes, std::size_t at, int count) {
  int value = 0;
  for (int i = 0; i < count; ++i) value = value * 256 + static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Width and height from a PNG's IHDR or a JPEG's start-of-frame marker.
std::optional<Size> image_size(const std::string& bytes) {
  // After the 8-byte signature come the chunk's length and type, 4 bytes each, so the width starts
  // at 16 and the height at 20. The size check covers the last byte read, at 23.
  if (bytes.size() > 24 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
    return Size{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
  }
  if (bytes.size() < 4 || bytes.compare(0, 3, "\xFF\xD8\xFF") != 0) return std::nullopt;
  // Starts after the two-byte start marker and goes from segment to segment. The furthest read
  // below ends at at + 8, which the bound keeps inside the string; a file that ends sooner gives
  // no size.
  for (std::size_t at = 2; at + 9 < bytes.size();) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return std::nullopt;
    const int marker = static_cast<unsigned char>(bytes[at + 1]);
    const int length = big_endian(bytes, at + 2, 2);
    // The segment holds the marker (2 bytes), its length (2), the sample precision (1), then the
    // height and only then the width, hence the offsets 7 and 5 in that order.
    if (marker >= 0xC0 && marker <= 0xC3) {
      return Size{big_endian(bytes, at + 7, 2), big_endian(bytes, at + 5, 2)};
    }
    // The stored length counts its own two bytes but not the marker's two. A segment at 2 with
    // length 16 is followed by one at 2 + 2 + 16 = 20.
    at += 2 + static_cast<std::size_t>(length);
  }
  return std::nullopt;
}

// Filled piece by piece while the parser runs; the width and height are those of the last image
// decoded.
struct DecodedClip {
  int frames = 0;
  int keyframes = 0;
  unsigned width = 0;
  unsigned height = 0;
  std::string codec;
  std::string doc_type;
  bool has_cues = false;
};

// Demuxes the clip with libwebm's parser and decodes every frame with libvpx.
class ClipDecoder : public webm::Callback {
 public:
  // When this throws, the destructor does not run, so the codec is destroyed only after a
  // successful init.
  ClipDecoder() {
    if (vpx_codec_dec_init(&decoder_, vpx_codec_vp8_dx(), nullptr, 0) != VPX_CODEC_OK) {
      throw std::runtime_error("no VP8 decoder");
    }
  }
  ~ClipDecoder() override { vpx_codec_destroy(&decoder_); }
  // The codec context is released in the destructor, so a copy would release it twice.
  ClipDecoder(const ClipDecoder&) = delete;
  ClipDecoder& operator=(const ClipDecoder&) = delete;

  // Feed drives everything: it calls the On... methods below as it meets the elements, and they
  // fill clip_ and failure_. Neither is reset here, so an object is good for one clip; decode_clip
  // makes a new one each time.
  DecodedClip decode(const std::string& bytes) {
    webm::BufferReader reader(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    webm::WebmParser parser;
    const webm::Status status = parser.Feed(this, &reader);
    if (!status.completed_ok()) {
      throw std::runtime_error("not a WebM file (status " + std::to_string(status.code) + ")");
    }
    // Kept apart from the parser's status: a file can be well-formed WebM and still hold frames
    // that do not decode.
    if (!failure_.empty()) throw std::runtime_error(failure_);
    return clip_;
  }

  webm::Status OnEbml(const webm::ElementMetadata&, const webm::Ebml& ebml) override {
    clip_.doc_type = ebml.doc_type.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnTrackEntry(const webm::ElementMetadata&, const webm::TrackEntry& track) override {
    clip_.codec = track.codec_id.value();
    // Blocks name their track by this number. A later track entry overwrites it, so with two
    // tracks the blocks of the first would be reported as foreign.
    video_track_ = track.track_number.value();
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnCuePoint(const webm::ElementMetadata&, const webm::CuePoint&) override {
    clip_.has_cues = true;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnSimpleBlockBegin(const webm::ElementMetadata&, const webm::SimpleBlock& block,
                                  webm::Action* action) override {
    if (block.track_number != video_track_) failure_ = "block of another track";
    // OnFrame gets no block data, so the flag is kept here for the frame that follows. The action
    // set below makes the parser read that frame instead of skipping it.
    keyframe_ = block.is_key_frame;
    *action = webm::Action::kRead;
    return webm::Status(webm::Status::kOkCompleted);
  }

  webm::Status OnFrame(const webm::FrameMetadata&, webm::Reader* reader,
                       std::uint64_t* bytes_remaining) override {
    // The whole remaining frame is asked for at once, since the codec takes complete frames. The
    // counter is lowered by what was really read, which is how the parser knows that the frame has
    // been consumed.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(*bytes_remaining));
    std::uint64_t got = 0;
    const webm::Status status = reader->Read(frame.size(), frame.data(), &got);
    *bytes_remaining -= got;
    if (!status.completed_ok()) return status;
    if (vpx_codec_decode(&decoder_, frame.data(), static_cast<unsigned>(frame.size()), nullptr,
                         0) != VPX_CODEC_OK) {
      failure_ = std::string("decoding failed: ") + vpx_codec_error(&decoder_);
      // Parsing goes on as if all were well, so that decode() can throw the codec's own message
      // rather than a bare status number.
      return webm::Status(webm::Status::kOkCompleted);
    }
    vpx_codec_iter_t iterator = nullptr;
    // The iterator must start as null for each decoded frame, and a null image ends the loop. A
    // frame that is not meant to be shown yields no image, so frames counts pictures rather than
    // blocks.
    while (vpx_image_t* image = vpx_codec_get_frame(&decoder_, &iterator)) {
      ++clip_.frames;
      clip_.keyframes += keyframe_ ? 1 : 0;
      // These are the displayed dimensions; the stored ones may be larger because of alignment.
      clip_.width = image->d_w;
      clip_.height = image->d_h;
    }
    return webm::Status(webm::Status::kOkCompleted);
  }

 private:
  vpx_codec_ctx_t decoder_{};
  DecodedClip clip_;
  std::uint64_t video_track_ = 0;
  bool keyframe_ = false;
  std::string failure_;
};

DecodedClip decode_clip(const std::string& bytes) {
  return ClipDecoder().decode(bytes);
}

class ServerFilesTest : public ::testing::Test {
 protected:
  TestServer server;
};

TEST_F(ServerFilesTest, ServesEveryPosterOfTheCatalogueAsItsFile) {
  std::set<std::string> types;
  std::set<std::pair<int, int>> sizes;
  bool portrait = false, landscape = false, square = false;
  for (const Json& movie : server.catalogue()) {
    if (!movie.contains("poster_url") || movie["poster_url"] == "") continue;
    std::string path = movie["poster_url"].get<std::string>();
    // A poster may be given as a full URL on this server or as a relative path; both end up as a
    // path with a leading slash for the request.
    if (path.starts_with(server.origin()))
      path = path.substr(server.origin().size());
    else
      path = "/" + path;
    SCOPED_TRACE(path);
    const auto result = server.get(path);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200);
    const std::string type = result->get_header_value("Content-Type");
    types.insert(type);
    EXPECT_EQ(type, path.ends_with(".png") ? "image/png" : "image/jpeg");
    // The leading slash has to go, because joining an absolute path to a directory replaces the
    // directory.
    EXPECT_EQ(result->body, read_binary(media_dir() / path.substr(1)));
    const std::optional<Size> size = image_size(result->body);
    ASSERT_TRUE(size) << "neither PNG nor JPEG";
    // The file's ending, the Content-Type and the first bytes must all agree, so a PNG saved under
    // a .jpg name fails here.
    EXPECT_EQ(path.ends_with(".png"), result->body.starts_with("\x89PNG"));
    sizes.insert({size->width, size->height});
    portrait = portrait || size->height > size->width;
    landscape = landscape || size->width > size->height;
    square = square || size->width == size->height;
  }
  EXPECT_EQ(types, (std::set<std::string>{"image/jpeg", "image/png"}));
  // Guards against a catalogue whose posters are all one stock picture: there must be at least
  // five different sizes, and all three shapes.
  EXPECT_GE(sizes.size(), 5u);
  EXPECT_TRUE(portrait && landscape && square);
}

TEST_F(ServerFilesTest, TheClipIsAWebmOfVp8FramesThatDecode) {
  const std::string token = server.login();
  Json free_title;
  for (const Json& movie : server.catalogue()) {
    // A title that costs nothing can be streamed without buying it first. The last such title
    // wins; any of them would do.
    if (movie["cost"] == 0) free_title = movie;
  }
  const Reply reply = server.call("stream", Json{{"movie_id", free_title["id"]}}, token);
  const std::string url = reply.json["movie"]["stream_url"].get<std::string>();
  // Also makes the substr below sound: cutting off the origin leaves a path that begins with a
  // slash.
  ASSERT_TRUE(url.starts_with(server.origin() + "/")) << url;
  const auto result = server.get(url.substr(server.origin().size()));
  ASSERT_TRUE(result);
  ASSERT_EQ(result->status, 200);
  EXPECT_EQ(result->get_header_value("Content-Type"), "video/webm");
  EXPECT_EQ(result->body, read_binary(media_dir() / "clip.webm"));

  const DecodedClip clip = decode_clip(result->body);
  EXPECT_EQ(clip.doc_type, "webm");
  EXPECT_EQ(clip.codec, "V_VP8");
  // Cue points are the index by which a player seeks, and it can start decoding only at a
  // keyframe, hence the demand for at least two of those.
  EXPECT_TRUE(clip.has_cues);
  EXPECT_GE(clip.frames, 50);
  EXPECT_GE(clip.keyframes, 2);
  EXPECT_EQ(clip.width, 640u);
  EXPECT_EQ(clip.height, 360u);
}

TEST_F(ServerFilesTest, AnswersRangeRequestsOfTheClipAsPlayersMakeThem) {
  const std::string whole = read_binary(media_dir() / "clip.webm");
  // Both ends of a byte range are included, so 100-199 means 100 bytes and matches substr(100,
  // 100).
  const auto result = server.get("/media/clip.webm", {{"Range", "bytes=100-199"}});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 206);
  EXPECT_EQ(result->body, whole.substr(100, 100));
  EXPECT_EQ(result->get_header_value("Content-Range"),
            "bytes 100-199/" + std::to_string(whole.size()));
}

// The files' answers, headers and all, and whether the connection carries
// on after them, as the HTTP library gave them.
TEST_F(ServerFilesTest, AnswerWithTheLibrarysHeadersAndItsReadingOfConnection) {
  const std::string size = std::to_string(read_binary(media_dir() / "clip.webm").size());
  const std::string kept = "Keep-Alive: timeout=5, max=100\r\n";
  const std::string common = "Accept-Ranges: bytes\r\nCache-Control: public, max-age=3600\r\n";
  const std::string whole = "Content-Length: " + size + "\r\nContent-Type: video/webm\r\n";
  const std::string end = "X-Content-Type-Options: nosniff";
  struct Case {
    std::string name;
    std::string request;
    std::string head;
    bool carries_on;
  };
  const std::vector<Case> cases = {
      {"whole", "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, true},
      {"head", "HEAD /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, true},
      {"with a query", "GET /media/clip.webm?x=1 HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, true},
      {"a range", "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=0-99\r\n\r\n",
       "HTTP/1.1 206 Partial Content\r\n" + common +
           "Content-Length: 100\r\nContent-Range: bytes 0-99/" + size +
           "\r\nContent-Type: video/webm\r\n" + kept + end,
       true},
      {"a range past the end",
       "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=999999999-\r\n\r\n",
       "HTTP/1.1 416 Range Not Satisfiable\r\n" + common +
           "Content-Length: 22\r\nContent-Range: bytes */" + size +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n" + kept + end,
       true},
      {"two ranges", "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=0-1,5-9\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, true},
      {"HTTP/1.0", "GET /media/clip.webm HTTP/1.0\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, false},
      {"HTTP/1.0 kept alive", "GET /media/clip.webm HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + whole + kept + end, true},
      {"closed", "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\n" + common + "Connection: close\r\n" + whole + end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server.port());
    ASSERT_TRUE(connection.send(c.request));
    const auto answer = connection.read_answer(seconds(20), c.request.starts_with("HEAD"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->head, c.head);
    // The next request on the same connection is answered, or finds it
    // closed.
    connection.send("HEAD /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(connection.read_answer(seconds(20), true).has_value(), c.carries_on);
  }
}

TEST_F(ServerFilesTest, ReachesNothingBeyondTheKnownFiles) {
  std::string without_poster;
  for (const Json& movie : server.catalogue()) {
    // The id is kept as text to build poster names that look right but belong to no file. The
    // check after the loop makes sure the catalogue has such a title.
    if (!movie.contains("poster_url")) without_poster = movie["id"].dump();
  }
  ASSERT_FALSE(without_poster.empty());
  // The same climbs out of the directory are written in several ways: plain, percent-encoded (%2e
  // is a dot, %2F a slash), with backslashes and with doubled dots. %00 is a zero byte, which
  // would cut a C string short after the .jpg.
  const std::vector<std::string> targets = {
      "/posters/../../../../../../etc/passwd",
      "/posters/..%2F..%2F..%2F..%2F..%2F..%2Fetc%2Fpasswd",
      "/posters/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
      "/posters/....//....//....//etc/passwd",
      "/posters/..\\..\\..\\etc\\passwd",
      "/posters/%2Fetc%2Fpasswd",
      "/posters//etc/passwd",
      "/posters/1.jpg/../../api.php",
      "/posters/1.jpg%00.png",
      "/posters/",
      "/posters/" + without_poster + ".jpg",  // a title without a poster has no file
      "/posters/" + without_poster + ".png",
      "/posters/nuvelta.sqlite3",
      "/media/../nuvelta.sqlite3",
      "/media/clip.webm/../../../etc/passwd",
      "/etc/passwd",
      "/nuvelta.sqlite3",
      "/" + server.database().string(),
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const RawAnswer answer = raw_get(server.port(), target);
    // Which error is returned does not matter, only that it is one. The two searches below look
    // for how a passwd file and an SQLite database begin, in case an error answer carries file
    // contents.
    EXPECT_GE(answer.status, 400);
    EXPECT_EQ(answer.body.find("root:"), std::string::npos);
    EXPECT_EQ(answer.body.find("SQLite format"), std::string::npos);
  }
  // The server still serves the real thing afterwards.
  EXPECT_EQ(raw_get(server.port(), "/posters/1.jpg").status, 200);
}

}  // namespace
}  // namespace nuvelta::server::testing
