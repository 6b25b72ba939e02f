// Cheap requests that once could exhaust the service's memory or workers:
// compressed bodies, many ranges, slow and idle clients, and a stop while
// clients hang on.

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

std::string zlib_compress(const std::string& data, int window_bits) {
  z_stream stream{};
  // The window bits also choose the wrapper around the compressed data, which is how gzip() and
  // deflate_zlib() share this function. deflateBound() has to come after this call, because its
  // answer depends on the settings made here.
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  // deflateBound() gave an upper limit, so the unused tail is cut off. Left in place, its zero
  // bytes would be sent as part of the body.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::string gzip(const std::string& data) {
  // 15 is the largest window, 32 KiB, and adding 16 makes zlib write a gzip header and trailer
  // instead of its own.
  return zlib_compress(data, 15 + 16);
}

std::string deflate_zlib(const std::string& data) {
  // HTTP's "deflate" coding is the zlib format, so this uses plain window bits. Negative ones
  // would give raw deflate without the header.
  return zlib_compress(data, 15);
}

std::string brotli(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
  // Goes in as the room in the buffer and comes back as the number of bytes written, hence the
  // resize afterwards.
  std::size_t size = out.size();
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                        reinterpret_cast<std::uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A login as the client sends it, with its body compressed.
std::string compressed_login(std::string_view encoding, const std::string& body) {
  // The Content-Length that api_post adds is that of the compressed body. The extra headers are
  // placed directly before it, so they must end with a line break of their own.
  return api_post(
      "login", body,
      "Content-Type: application/json\r\nContent-Encoding: " + std::string(encoding) + "\r\n");
}

// A refusal is a JSON error under HTTP status 200, so the status code alone proves nothing. An
// ASSERT here leaves only this helper: the calling test goes on with its next case. A body that is
// not JSON parses to a discarded value, which is_object() stops before value() could throw on it.
void expect_api_refusal(const std::optional<HttpAnswer>& answer) {
  ASSERT_TRUE(answer) << "no answer";
  EXPECT_EQ(answer->status, 200) << answer->head;
  EXPECT_EQ(answer->header("Content-Type"), "application/json; charset=utf-8");
  const Json reply = answer->json();
  ASSERT_TRUE(reply.is_object()) << answer->body;
  EXPECT_EQ(reply.value("status", ""), "error");
  EXPECT_FALSE(reply.value("message", "").empty());
}

TEST(ServerRequestBodies, CompressedBodiesAreRefusedWithoutBeingExpanded) {
  TestServer server;
  const std::string login =
      Json{{"username", server.config().user}, {"password", server.config().password}}.dump();
  // The first four cases carry the right user and password, so nothing but the declared coding
  // gives a reason to refuse them. Even "identity", which changes no byte, has to be refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"gzip", gzip(login)},
      {"deflate", deflate_zlib(login)},
      {"br", brotli(login)},
      {"identity", login},
      // 64 MiB of zeros in a few hundred bytes.
      {"br", brotli(std::string(std::size_t{64} << 20, '\0'))},
  };
  for (const auto& [encoding, body] : cases) {
    SCOPED_TRACE(encoding + ", " + std::to_string(body.size()) + " bytes");
    expect_api_refusal(exchange(server.port(), compressed_login(encoding, body)));
  }
  // Catches a login that went through although the answer said error. The call after it shows that
  // the server still works after the large body.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 0);
  EXPECT_EQ(server.call("get_hot").json.value("status", ""), "ok");
}

TEST(ServerRequestBodies, BodiesWithoutADeclaredLengthAreRefusedAtOnce) {
  TestServer server;
  const std::string login =
      Json{{"username", server.config().user}, {"password", server.config().password}}.dump();
  char size[16];
  // Chunk sizes are written in hexadecimal without a prefix: a login of 60 bytes becomes "3c".
  std::snprintf(size, sizeof size, "%zx", login.size());
  // The chunked request is complete, down to its closing empty chunk. The other never says where
  // its body ends, so a server that tried to read it would wait for more. The three seconds given
  // to exchange() turn such a wait into "no answer".
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"chunked",
       "POST /api.php?endpoint=login HTTP/1.1\r\nHost: x\r\nContent-Type: "
       "application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + "\r\n" + login + "\r\n0\r\n\r\n"},
      {"no length",
       "POST /api.php?endpoint=login HTTP/1.1\r\nHost: x\r\nContent-Type: "
       "application/json\r\n\r\n" +
           login},
  };
  for (const auto& [name, request] : requests) {
    SCOPED_TRACE(name);
    // At once: not after a read timeout.
    expect_api_refusal(exchange(server.port(), request, seconds(3)));
  }
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 0);
}

// The offset and length count only for status 206. Content-Range names the last byte inclusively,
// so first 100 and length 100 are expected as "bytes 100-199/" and the file size.
struct RangeCase {
  std::string range;
  int status;
  std::size_t first = 0;
  std::size_t length = 0;  // 0: the whole file
};

// One range that can be met gives 206, cut short at the end of the file if it asks for more. One
// that starts at or after the end gives 416. Several ranges, a reversed one, another unit or a
// number too large for 64 bits are ignored, and the whole file comes with 200. The clip must be
// longer than 1,000 bytes, or the expected lengths below would wrap around.
TEST(ServerRanges, AnswersAtMostOneRangeAndNeverMoreThanTheFile) {
  TestServer server;
  const std::string clip = read_binary(media_dir() / "clip.webm");
  const std::size_t size = clip.size();
  std::string many = "bytes=0-";
  while (many.size() + 3 < 8000) many += ",0-";  // 2,666 times the whole file
  const std::vector<RangeCase> cases = {
      {"bytes=100-199", 206, 100, 100},
      {"bytes=0-0", 206, 0, 1},
      {"bytes=-100", 206, size - 100, 100},
      {"bytes=1000-", 206, 1000, size - 1000},
      {"bytes=1000-99999999999", 206, 1000, size - 1000},
      {"bytes=" + std::to_string(size) + "-", 416},
      {"bytes=0-1,5-6", 200},
      {many, 200},
      {"bytes=5-1", 200},
      {"items=0-5", 200},
      {"bytes=99999999999999999999-", 200},
  };
  for (const RangeCase& c : cases) {
    // The header with many ranges runs to almost 8,000 characters, so the trace shows just its
    // start.
    SCOPED_TRACE(c.range.substr(0, 40));
    const auto answer =
        exchange(server.port(),
                 "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: " + c.range + "\r\n\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status) << answer->head;
    if (c.status == 416) {
      EXPECT_EQ(answer->header("Content-Range"), "bytes */" + std::to_string(size));
    } else if (c.status == 200) {
      EXPECT_EQ(answer->header("Content-Range"), "");
      EXPECT_EQ(answer->body.size(), size);
      // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary clip.
      EXPECT_TRUE(answer->body == clip);
    } else {
      EXPECT_EQ(answer->header("Content-Type"), "video/webm");
      EXPECT_EQ(answer->header("Content-Range"), "bytes " + std::to_string(c.first) + "-" +
                                                     std::to_string(c.first + c.length - 1) + "/" +
                                                     std::to_string(size));
      EXPECT_TRUE(answer->body == clip.substr(c.first, c.length));
    }
  }
}

// A request that starts and then trickles in, a byte at a time.
class Trickle {
 public:
  // The start must not contain the blank line that ends the headers, or the request would be
  // complete before the first drip.
  Trickle(int port, std::string_view start) : connection_(port) { connection_.send(start); }
  // False once the connection can no longer be written to, which ends the loop in the deadline
  // test.
  bool drip() { return connection_.send("X"); }
  RawConnection& connection() { return connection_; }

 private:
  RawConnection connection_;
};

TEST(ServerSlowClients, DoNotHoldUpOtherClients) {
  ServerConfig config;
  // Twice as many slow clients as threads: if each held a thread while it trickled, none would be
  // left for the request below. All of them share the loopback address, so the limit for one
  // address is raised above the 64 slow connections plus the one under test.
  config.extra_args = {"--threads", "32", "--connections-per-address", "100"};
  TestServer server(config);
  std::vector<std::unique_ptr<Trickle>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<Trickle>(
        server.port(), "POST /api.php?endpoint=movies HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  for (int round = 0; round < 4; ++round) {
    // The open "X-Slow" header grows by one byte, so these connections stay active and unfinished
    // in every round.
    for (auto& trickle : slow) trickle->drip();
    SCOPED_TRACE(round);
    const auto answer = exchange(server.port(), api_post("get_hot"), seconds(2));
    ASSERT_TRUE(answer) << "the service did not answer while slow clients trickled";
    EXPECT_EQ(answer->json().value("status", ""), "ok");
    std::this_thread::sleep_for(milliseconds(300));
  }
}

// The deadlines as wired in (10 s and 5 s) are checked by
// ServerLimits.AreWiredAsDocumented; these run with short ones.
TEST(ServerSlowClients, ARequestMustArriveWithinItsDeadline) {
  ServerConfig config;
  config.extra_args = {"--request-deadline-ms", "1500"};
  TestServer server(config);
  Trickle trickle(server.port(), "POST /api.php?endpoint=movies HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  const auto start = Clock::now();
  std::optional<HttpAnswer> answer;
  // A byte goes out about every 100 ms, so a timeout that starts again with each read would not
  // run out. Only a deadline for the whole request can end this. The five seconds stop the loop if
  // no answer comes.
  while (Clock::now() - start < seconds(5) && trickle.drip()) {
    answer = trickle.connection().read_answer(milliseconds(100));
    if (answer) break;
  }
  const auto took = Clock::now() - start;
  expect_api_refusal(answer);
  // The clock starts after the first bytes were sent, so slightly less than the configured 1,500
  // ms may be measured. The upper bound leaves a second for a busy machine.
  EXPECT_GE(took, milliseconds(1400));
  EXPECT_LE(took, milliseconds(2500));
  EXPECT_TRUE(trickle.connection().closed_within(seconds(3)));
}

TEST(ServerKeepAlive, AnIdleConnectionIsClosedAfterItsIdleTime) {
  ServerConfig config;
  config.extra_args = {"--keep-alive-idle-ms", "800"};
  TestServer server(config);
  RawConnection connection(server.port());
  // The idle time runs from the answer, which comes after the request was
  // sent: timed from here, however late this reads the answer.
  const auto start = Clock::now();
  ASSERT_TRUE(connection.send(api_post("get_hot")));
  ASSERT_TRUE(connection.read_answer());
  const auto read_after = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  // Waits for what is left of 600 ms: an answer read after 50 ms leaves 550. If reading took
  // longer than that, the wait is zero and closed_within() returns false at once, so a slow
  // machine does not fail here. The lower bound at the end still catches a close that came too
  // early.
  EXPECT_FALSE(connection.closed_within(std::max(milliseconds(600) - read_after, milliseconds(0))));
  EXPECT_TRUE(connection.closed_within(seconds(2)));
  EXPECT_GE(Clock::now() - start, milliseconds(750));
}

TEST(ServerKeepAlive, AConnectionCarriesAHundredRequests) {
  TestServer server;
  RawConnection connection(server.port());
  for (int i = 1; i <= 100; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(connection.send(api_post("get_hot")));
    const auto answer = connection.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->json().value("status", ""), "ok");
    // header() gives an empty string for a missing header, so the first 99 answers must not
    // mention Connection and the hundredth must announce the close.
    EXPECT_EQ(answer->header("Connection"), i < 100 ? "" : "close");
  }
  EXPECT_TRUE(connection.closed_within(seconds(3)));
}

TEST(ServerStop, SigtermStopsWithinTwoSecondsWhateverTheClientsDo) {
  TestServer server;
  // Three kinds of clients are open at the stop: requests that never finish, connections waiting
  // between requests, and one whose answers pile up unread.
  std::vector<std::unique_ptr<Trickle>> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(std::make_unique<Trickle>(
        server.port(), "POST /api.php?endpoint=movies HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "));
  }
  // Kept alive and idle.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port()));
    idle.back()->send(api_post("get_hot"));
    ASSERT_TRUE(idle.back()->read_answer());
  }
  // Asks for the clip fifty times and reads none of it.
  RawConnection hoarder(server.port());
  std::string requests;
  for (int i = 0; i < 50; ++i) requests += "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n";
  hoarder.send(requests);
  // Gives the server time to take up the requests, so that the signal meets it in the middle of
  // the work.
  std::this_thread::sleep_for(milliseconds(500));
  for (auto& trickle : slow) trickle->drip();

  const auto start = Clock::now();
  const int status = server.stop(SIGTERM);
  const auto took = Clock::now() - start;
  // A server that does not end in time is killed by wait_for_exit(), so a hang shows up here as an
  // end by SIGKILL.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << server.output();
  EXPECT_LT(took, seconds(2));
}

TEST(ServerConnections, BeyondTheCapAConnectionIsToldTheServerIsBusy) {
  // All from one address: its own limit out of the way.
  ServerConfig config;
  config.extra_args = {"--connections-per-address", "100000", "--max-connections", "64"};
  TestServer server(config);
  std::smatch found;
  const std::regex line("up to ([0-9]+) connections");
  // The number comes from what the server printed at startup, so the test fills the limit the
  // server reports and not the one it was asked for.
  ASSERT_TRUE(std::regex_search(server.output(), found, line)) << server.output();
  const int cap = std::stoi(found[1]);
  ASSERT_GT(cap, 16);
  // Each held connection costs this process a descriptor, so its soft limit is raised to the hard
  // one. The server is already running and keeps the limits it started with. The 64 on top of the
  // cap are for everything else that is open.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < static_cast<rlim_t>(cap) + 64) GTEST_SKIP() << "too few descriptors";

  std::vector<std::unique_ptr<RawConnection>> held;
  // Each in the middle of a request: none may be closed to make room.
  for (int i = 0; i < cap; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(hold_in_the_middle_of_a_request(*held.back())) << i;
  }
  const auto refused = exchange(server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("Connection"), "close");
  // Closes all held connections. The pause lets the server notice before a new call has to find
  // room.
  held.clear();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(server.call("get_hot").json.value("status", ""), "ok");
}

// The server's end of our connection, borrowed from the server process.
int server_side_socket(pid_t pid, int client_port) {
  // Returns a duplicate that the caller must close, or -1 if the kernel or its permissions do not
  // allow this or no socket matches. The match is on the peer's port, which on the server's side
  // is our local port.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return -1;
  int found = -1;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    const int target = std::stoi(entry.path().filename());
    // The duplicate refers to the same open socket, so its options are the ones the server set. A
    // descriptor that was closed since the listing, or may not be taken, is skipped.
    const int fd = static_cast<int>(syscall(SYS_pidfd_getfd, pidfd, target, 0));
    if (fd < 0) continue;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    // Fails for files, pipes and the listening socket, which have no peer.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == client_port) {
      found = fd;
      break;
    }
    close(fd);
  }
  close(pidfd);
  return found;
}

TEST(ServerSockets, AnswersGoOutWithoutWaitingForTheClientsAck) {
  TestServer server;
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(api_post("get_hot")));
  // Once an answer has arrived, the server must have accepted the connection, so its socket is
  // there to be found.
  ASSERT_TRUE(connection.read_answer());
  const int fd = server_side_socket(server.pid(), connection.local_port());
  if (fd < 0) GTEST_SKIP() << "cannot look at the server's sockets here";
  int nodelay = 0;
  socklen_t length = sizeof nodelay;
  ASSERT_EQ(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &length), 0);
  // Closes just our duplicate; the server's own descriptor stays open.
  close(fd);
  // Without this option, Nagle's algorithm may hold back a small write until the client has
  // acknowledged the one before.
  EXPECT_NE(nodelay, 0);
}

}  // namespace
}  // namespace nuvelta::server::testing
