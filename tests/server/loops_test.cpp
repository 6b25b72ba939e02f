// The connections spread over several loop threads: each client's
// connections on the loop its address chooses, and every connection limit
// as exact as with one loop.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/connection_loop.h"
#include "core/http_service.h"
#include "core/listener.h"
#include "core/machine.h"
#include "core/options.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kLoops = 4;


// 127.0.0.N for N from `first` on whose connections live on `loop` (of
// kLoops), `count` of them.
std::vector<std::string> addresses_on(std::size_t loop, std::size_t count, int first = 2) {
  std::vector<std::string> found;
  for (int n = first; n < 255 && found.size() < count; ++n) {
    const std::string address = "127.0.0." + std::to_string(n);
    if (loop_of(client_key(address), kLoops) == loop) found.push_back(address);
  }
  return found;
}

ServerConfig with_loops(std::vector<std::string> more = {}) {
  ServerConfig config;
  config.extra_args = {"--loops", std::to_string(kLoops)};
  config.extra_args.insert(config.extra_args.end(), more.begin(), more.end());
  return config;
}

// ---- as wired in ----

TEST(ConnectionLoops, AreOnePerCoreAtLeastOneAtMostEight) {
  EXPECT_EQ(kCoresPerLoop, 1u);
  EXPECT_EQ(kMaxLoops, 8u);
  const std::map<unsigned, std::size_t> expected = {
      {0, 1}, {1, 1}, {3, 3}, {4, 4}, {7, 7}, {8, 8}, {15, 8}, {16, 8}, {32, 8}, {200, 8}};
  for (const auto& [cores, loops] : expected) {
    EXPECT_EQ(default_loop_count(cores), loops) << cores << " cores";
  }
  EXPECT_EQ(ConnectionLimits{}.loops, 0u);  // as the machine's cores
  const ParsedOptions parsed = parse_options({}, "/media");
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->connections.loops, 0u);
  const ParsedOptions set = parse_options({"--loops", "3"}, "/media");
  ASSERT_TRUE(set.options) << set.text;
  EXPECT_EQ(set.options->connections.loops, 3u);
  for (const std::string bad : {"0", "9", "-1", "x"}) {
    EXPECT_FALSE(parse_options({"--loops", bad}, "/media").options) << bad;
  }

  TestServer server;
  const std::string wired =
      std::to_string(default_loop_count(usable_cores())) +
      " connection loops";
  EXPECT_NE(server.output().find(wired), std::string::npos) << server.output();
}

// Sized by the cores it may run on (as taskset or a container's cpuset
// leave them), not by the machine's.
TEST(ConnectionLoops, TheServiceSizesItselfByTheCoresItMayRunOn) {
  if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "no taskset here";
  ServerConfig config;
  config.prefix = {"/usr/bin/taskset", "-c", "0"};
  TestServer server(config);
  EXPECT_NE(server.output().find(": 32 workers"), std::string::npos) << server.output();
  EXPECT_NE(server.output().find(" 1 connection loops"), std::string::npos) << server.output();
  EXPECT_NE(server.output().find(" 1 password checks at a time"), std::string::npos)
      << server.output();
  EXPECT_EQ(status_of(exchange_from("127.0.0.2", server.port(), api_post("get_hot"))), "ok");
}

TEST(ConnectionLoops, AClientKeepsItsLoopAndManyAddressesUseEveryLoop) {
  // The same loop for every address of one IPv6 /64, and in every run.
  EXPECT_EQ(loop_of(client_key("2001:db8:1:2::1"), kLoops),
            loop_of(client_key("2001:db8:1:2:ffff::9"), kLoops));
  EXPECT_EQ(loop_of("anything", 1), 0u);
  // The load benchmark's 50 addresses reach every loop of any count.
  for (std::size_t loops = 2; loops <= kMaxLoops; ++loops) {
    std::map<std::size_t, int> per_loop;
    for (int n = 2; n < 52; ++n) ++per_loop[loop_of("127.0.0." + std::to_string(n), loops)];
    EXPECT_EQ(per_loop.size(), loops) << loops << " loops";
    for (const auto& [loop, count] : per_loop) {
      EXPECT_LT(loop, loops);
      EXPECT_GE(count, 50 / static_cast<int>(loops) / 3) << loop << " of " << loops;
    }
  }
}

// ---- connections answered by several loops ----

TEST(ConnectionLoops, ConnectionsFromSeveralAddressesAreAnsweredBySeveralLoops) {
  const Listener listener = open_listener("127.0.0.1", 0);
  ASSERT_GE(listener.fd, 0) << listener.error;
  ConnectionLimits limits;
  limits.loops = kLoops;
  limits.workers = 4;
  // Each answer names the loop that holds its connection.
  ConnectionLoop loop(
      listener.fd, limits,
      [](const IncomingRequest& request, AnswerWriter& out) {
        const std::string body = std::to_string(request.loop);
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out.write(answer.data(), answer.size());
      },
      [](Refusal, bool) { return std::string("HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n"); });
  ASSERT_EQ(loop.limits().loops, kLoops);
  std::thread running([&loop] { loop.run(); });

  std::set<std::size_t> answered_by;
  {
    std::vector<std::unique_ptr<RawConnection>> connections;
    std::vector<std::string> sources;
    for (int n = 2; n < 22; ++n) {
      for (int i = 0; i < 2; ++i) {
        sources.push_back("127.0.0." + std::to_string(n));
        connections.push_back(std::make_unique<RawConnection>(listener.port, sources.back()));
      }
    }
    // Twice on each connection: a kept-alive connection stays on its loop.
    for (int round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < connections.size(); ++i) {
        ASSERT_TRUE(connections[i]->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n")) << sources[i];
        const auto answer = connections[i]->read_answer();
        ASSERT_TRUE(answer) << sources[i];
        ASSERT_EQ(answer->status, 200);
        const std::size_t on = std::stoul(answer->body);
        EXPECT_EQ(on, loop_of(client_key(sources[i]), kLoops)) << sources[i];
        answered_by.insert(on);
      }
    }
  }
  EXPECT_EQ(answered_by.size(), kLoops);
  loop.stop();
  running.join();
}

TEST(ConnectionLoops, TheKernelSteersEachClientToTheListeningSocketOfItsLoop) {
  const Listener listener = open_listener("127.0.0.1", 0, kLoops);
  ASSERT_EQ(listener.fds.size(), kLoops) << listener.error;
  EXPECT_TRUE(listener.steered);
  // Each socket alone: what comes to it is what the kernel sent there.
  for (std::size_t socket = 0; socket < kLoops; ++socket) {
    for (int n = 2; n < 30; ++n) {
      const std::string source = "127.0.0." + std::to_string(n);
      if (loop_of(client_key(source), kLoops) != socket) continue;
      RawConnection connection(listener.port, source);
      // Whichever socket it is queued at says so.
      std::vector<pollfd> entries;
      for (const int fd : listener.fds) entries.push_back(pollfd{fd, POLLIN, 0});
      std::size_t arrived_at = kLoops;
      if (poll(entries.data(), entries.size(), 10'000) > 0) {
        for (std::size_t i = 0; i < kLoops; ++i) {
          if ((entries[i].revents & POLLIN) != 0) arrived_at = i;
        }
      }
      EXPECT_EQ(arrived_at, socket) << source;
      const int accepted = accept4(listener.fds[arrived_at < kLoops ? arrived_at : 0], nullptr,
                                   nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (accepted >= 0) close(accepted);
    }
  }
  for (const int fd : listener.fds) close(fd);
}

// Descriptors open in this process.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

TEST(ConnectionLoops, ABusyLoopHoldsOnlyAFewAcceptedConnectionsWaitingForIt) {
  constexpr std::size_t kClients = 100;
  const Listener listener = open_listener("127.0.0.1", 0);
  ASSERT_GE(listener.fd, 0) << listener.error;
  ConnectionLimits limits;
  limits.loops = 2;
  limits.workers = 2;
  limits.connections_per_address = 1000;
  // The first refusal holds its loop until the test lets go.
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<bool> holding = false;
  ConnectionLoop loop(
      listener.fd, limits,
      [](const IncomingRequest&, AnswerWriter& out) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return out.write(answer.data(), answer.size());
      },
      [&](Refusal why, bool) {
        if (why != Refusal::Busy) {
          holding = true;
          std::unique_lock lock(mutex);
          released_cv.wait(lock, [&] { return released; });
        }
        return std::string("HTTP/1.1 400 Bad\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      });
  std::thread running([&loop] { loop.run(); });
  const auto release = [&] {
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    released_cv.notify_all();
  };

  // Second loop's clients: the second loop is held up by a bad request.
  const std::string held_source = [] {
    for (int n = 2;; ++n) {
      const std::string address = "127.0.0." + std::to_string(n);
      if (loop_of(client_key(address), 2) == 1) return address;
    }
  }();
  RawConnection bad(listener.port, held_source);
  ASSERT_TRUE(bad.send("BAD\r\n\r\n"));
  const auto until = Clock::now() + seconds(20);
  while (!holding && Clock::now() < until) std::this_thread::sleep_for(milliseconds(5));
  if (!holding) release();
  ASSERT_TRUE(holding);

  const std::size_t before = open_descriptors();
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (std::size_t i = 0; i < kClients; ++i) {
    waiting.push_back(std::make_unique<RawConnection>(listener.port, held_source));
    waiting.back()->send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  // Time for the first loop to accept what it would.
  std::this_thread::sleep_for(milliseconds(500));
  const std::size_t accepted = open_descriptors() - before - kClients;
  release();
  EXPECT_LE(accepted, 2 * kMaxHandedOn) << "accepted and left waiting for the held loop";

  // Once the loop goes on, every one is answered.
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const auto answer = waiting[i]->read_answer(seconds(20));
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200) << i;
  }
  loop.stop();
  running.join();
}

// ---- answers on the loops ----

// A handler that holds every request naming /hold until released, and
// answers the others with "ok", noting each one's client in order.
struct HeldHandler {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool holding = false;
  std::vector<std::string> answered;

  bool answer(const IncomingRequest& request, AnswerWriter& out) {
    if (request.bytes.find("/hold") != std::string::npos) {
      std::unique_lock lock(mutex);
      holding = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    } else {
      const std::lock_guard lock(mutex);
      answered.push_back(request.peer.remote_ip);
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    return out.write(answer.data(), answer.size());
  }
  bool wait_until_holding() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(20), [&] { return holding; });
  }
  void release() {
    {
      const std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
};

constexpr std::string_view kBusyAnswer = "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n";

TEST(ConnectionLoops, ALoopAnswersAFewRequestsOfAClientATurnAndOthersInBetween) {
  const Listener listener = open_listener("127.0.0.1", 0);
  ASSERT_GE(listener.fd, 0) << listener.error;
  ConnectionLimits limits;
  limits.loops = 1;
  limits.workers = 1;
  HeldHandler handler;
  ConnectionLoop loop(
      std::vector<int>{listener.fd}, limits,
      [&](const IncomingRequest& request, AnswerWriter& out) {
        return handler.answer(request, out);
      },
      [](Refusal, bool) { return std::string(kBusyAnswer); }, {},
      [](std::string_view) { return Lane::Loop; });
  std::thread running([&loop] { loop.run(); });

  // The loop is held by a request it answers itself, while a client with
  // many connections and then one with a single connection send theirs.
  RawConnection gate(listener.port, "127.0.0.2");
  ASSERT_TRUE(gate.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  const bool held = handler.wait_until_holding();
  std::vector<std::unique_ptr<RawConnection>> crowd;
  constexpr std::size_t kCrowd = 3 * kLoopAnswersPerClient;
  for (std::size_t i = 0; held && i < kCrowd; ++i) {
    crowd.push_back(std::make_unique<RawConnection>(listener.port, "127.0.0.3"));
    EXPECT_TRUE(crowd.back()->send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  }
  RawConnection single(listener.port, "127.0.0.4");
  EXPECT_TRUE(single.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
  handler.release();
  ASSERT_TRUE(held);

  EXPECT_TRUE(gate.read_answer());
  for (const auto& connection : crowd) EXPECT_TRUE(connection->read_answer());
  EXPECT_TRUE(single.read_answer());
  loop.stop();
  running.join();
  // The single one's answer comes after a turn's share of the crowd's, not
  // after all of them.
  const auto position = std::find(handler.answered.begin(), handler.answered.end(), "127.0.0.4");
  ASSERT_NE(position, handler.answered.end());
  EXPECT_EQ(position - handler.answered.begin(), kLoopAnswersPerClient);
  EXPECT_EQ(handler.answered.size(), kCrowd + 1);
}

TEST(ConnectionLoops, TheLoopsOwnAnswersNeedNoWorker) {
  const Listener listener = open_listener("127.0.0.1", 0);
  ASSERT_GE(listener.fd, 0) << listener.error;
  ConnectionLimits limits;
  limits.loops = 1;
  limits.workers = 1;
  HeldHandler handler;
  ConnectionLoop loop(
      std::vector<int>{listener.fd}, limits,
      [&](const IncomingRequest& request, AnswerWriter& out) {
        return handler.answer(request, out);
      },
      [](Refusal, bool) { return std::string(kBusyAnswer); }, {},
      [](std::string_view line) {
        return line.find("/hold") != std::string_view::npos ? Lane::Workers : Lane::Loop;
      });
  std::thread running([&loop] { loop.run(); });

  // The only worker is held; the loop still answers what it answers itself.
  RawConnection held(listener.port, "127.0.0.2");
  ASSERT_TRUE(held.send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"));
  const bool holding = handler.wait_until_holding();
  std::optional<HttpAnswer> quick;
  if (holding) {
    RawConnection other(listener.port, "127.0.0.3");
    EXPECT_TRUE(other.send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    quick = other.read_answer(seconds(20));
  }
  handler.release();
  ASSERT_TRUE(holding);
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->body, "ok");
  EXPECT_TRUE(held.read_answer());
  loop.stop();
  running.join();
}

TEST(ConnectionLoops, AnAnswerLeftForLaterHoldsNoThreadAndGoesOutWhenGiven) {
  const Listener listener = open_listener("127.0.0.1", 0);
  ASSERT_GE(listener.fd, 0) << listener.error;
  ConnectionLimits limits;
  limits.loops = 1;
  limits.workers = 1;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::shared_ptr<LaterAnswer>> later;
  ConnectionLoop loop(
      std::vector<int>{listener.fd}, limits,
      [&](const IncomingRequest& request, AnswerWriter& out) {
        if (request.bytes.find("/later") != std::string::npos) {
          const std::lock_guard lock(mutex);
          later.push_back(out.later());
          changed.notify_all();
          return false;  // of no account: the answer comes later
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        return out.write(answer.data(), answer.size());
      },
      [](Refusal, bool) { return std::string(kBusyAnswer); }, {},
      [](std::string_view line) {
        return line.find("/worker") != std::string_view::npos ? Lane::Workers : Lane::Loop;
      });
  std::thread running([&loop] { loop.run(); });
  const auto wait_for_later = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, seconds(20), [&] { return later.size() >= count; });
  };

  // Left for later by the loop, and by the only worker: both go on with
  // other requests meanwhile.
  RawConnection on_loop(listener.port, "127.0.0.2");
  ASSERT_TRUE(on_loop.send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(wait_for_later(1));
  RawConnection on_worker(listener.port, "127.0.0.3");
  ASSERT_TRUE(on_worker.send("GET /worker/later HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(wait_for_later(2));
  ASSERT_NE(later[0], nullptr);
  ASSERT_NE(later[1], nullptr);
  RawConnection other(listener.port, "127.0.0.4");
  for (const std::string path : {"/a", "/worker/a"}) {
    ASSERT_TRUE(other.send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = other.read_answer(seconds(20));
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->body, "ok") << path;
  }

  // Given from another thread, each goes out on its own connection, which
  // carries on.
  std::thread giver([&] {
    for (const auto& answer : later) {
      answer->answer([](AnswerWriter& out) {
        const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nlater";
        return out.write(text.data(), text.size());
      });
    }
  });
  giver.join();
  for (RawConnection* connection : {&on_loop, &on_worker}) {
    const auto answer = connection->read_answer(seconds(20));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "later");
    ASSERT_TRUE(connection->send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_TRUE(connection->read_answer(seconds(20)));
  }

  // One left for later when the loops stop comes to nothing.
  RawConnection last(listener.port, "127.0.0.5");
  ASSERT_TRUE(last.send("GET /later HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(wait_for_later(3));
  loop.stop();
  running.join();
  later[2]->answer([](AnswerWriter&) {
    ADD_FAILURE() << "written after the loops stopped";
    return false;
  });
  EXPECT_TRUE(last.closed_within(seconds(20)));
}

// What the service answers on its loops: only what never waits. A login on
// a loop would hold every client of that loop for a password check.
TEST(ServiceLanes, OnlyReadsAndFilesAreAnsweredOnTheLoops) {
  const MediaLibrary media = MediaLibrary::load(media_dir());
  ASSERT_NE(media.find("media/clip.webm"), nullptr);
  const std::vector<std::pair<std::string, Lane>> cases = {
      {"POST /api.php?endpoint=profile HTTP/1.1", Lane::Loop},
      {"POST /api.php?endpoint=get_hot HTTP/1.1", Lane::Loop},
      {"POST /api.php?endpoint=get_hot HTTP/1.0", Lane::Loop},
      {"POST /api.php?endpoint=movies&page=2&limit=5 HTTP/1.1", Lane::Loop},
      {"GET /media/clip.webm HTTP/1.1", Lane::Loop},
      {"HEAD /media/clip.webm HTTP/1.1", Lane::Loop},
      {"GET /media/clip%2Ewebm HTTP/1.1", Lane::Loop},
      {"POST /api.php?endpoint=login HTTP/1.1", Lane::Waiting},
      // A login however it is written, as the answer reads it.
      {"POST /api%2Ephp?end%70oint=log%69n HTTP/1.1", Lane::Waiting},
      {"POST /api.php?endpoint=login&endpoint=profile HTTP/1.1", Lane::Waiting},
      {"POST /api.php?endpoint=profile&endpoint=login HTTP/1.1", Lane::Loop},
      // Writes wait for the database's writer.
      {"POST /api.php?endpoint=purchase HTTP/1.1", Lane::Workers},
      {"POST /api.php?endpoint=stream HTTP/1.1", Lane::Workers},
      {"POST /api.php?endpoint=logout HTTP/1.1", Lane::Workers},
      {"POST /api.php?endpoint=forgot_password HTTP/1.1", Lane::Workers},
      {"POST /api.php?endpoint=%zz HTTP/1.1", Lane::Workers},
      {"POST /api.php HTTP/1.1", Lane::Workers},
      {"GET /api.php?endpoint=profile HTTP/1.1", Lane::Workers},
      {"POST /media/clip.webm HTTP/1.1", Lane::Workers},
      {"GET /media/none.webm HTTP/1.1", Lane::Workers},
      {"GET / HTTP/1.1", Lane::Workers},
      {"NONSENSE", Lane::Workers},
  };
  for (const auto& [line, lane] : cases) {
    EXPECT_EQ(request_lane(line, media), lane) << line;
  }
}

// ---- every limit with several loops ----

// The main thread runs a loop too; its name is the process's, which ps,
// pgrep and the package's service checks look for.
TEST(ConnectionLoops, TheServiceKeepsItsProcessNameWhileItsLoopsServe) {
  TestServer server(with_loops());
  ASSERT_TRUE(exchange_from("127.0.0.2", server.port(), api_post("get_hot"), seconds(5)));
  std::ifstream comm("/proc/" + std::to_string(server.pid()) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "nuvelta_server");
}

TEST(ConnectionLoops, TheLimitPerAddressHoldsOnEveryLoopAndOthersStillGetIn) {
  TestServer server(with_loops());
  const std::string crowded = addresses_on(1, 1).front();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port(), crowded));
    if (i % 2 == 0) {
      ASSERT_TRUE(held.back()->send("POST /api.php?endpoint=get_hot HTTP/1.1\r\n"));
    }
  }
  std::this_thread::sleep_for(milliseconds(200));
  const auto refused = exchange_from(crowded, server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  // Others on the same loop and on every other one are served.
  for (std::size_t loop = 0; loop < kLoops; ++loop) {
    const std::string other = addresses_on(loop, 2).back();
    ASSERT_NE(other, crowded);
    EXPECT_EQ(status_of(exchange_from(other, server.port(), api_post("get_hot"))), "ok") << other;
  }
  // An address at its limit gives up its own longest idle connection.
  held.clear();
  std::this_thread::sleep_for(milliseconds(300));
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), crowded));
    ASSERT_TRUE(idle.back()->send(api_post("get_hot")));
    ASSERT_TRUE(idle.back()->read_answer()) << i;
    if (i == 0) std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(status_of(exchange_from(crowded, server.port(), api_post("get_hot"))), "ok");
  EXPECT_TRUE(idle.front()->closed_within(seconds(2)));
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(api_post("get_hot"))) << i;
    EXPECT_TRUE(idle[i]->read_answer()) << i;
  }
}

TEST(ConnectionLoops, AtTheGlobalCapTheSilentThenTheLongestIdleOfAllLoopsMakeRoom) {
  constexpr std::size_t kCap = 12;
  TestServer server(with_loops({"--max-connections", std::to_string(kCap)}));
  // Three clients on each loop, each with one kept-alive idle connection;
  // the oldest of all on loop 0.
  std::vector<std::string> sources;
  for (std::size_t i = 0; i < kCap / kLoops; ++i) {
    for (std::size_t loop = 0; loop < kLoops; ++loop) {
      sources.push_back(addresses_on(loop, kCap / kLoops)[i]);
    }
  }
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (const std::string& source : sources) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), source));
    ASSERT_TRUE(idle.back()->send(api_post("get_hot")));
    ASSERT_TRUE(idle.back()->read_answer()) << source;
    std::this_thread::sleep_for(milliseconds(20));
  }
  // A newcomer on loop 1 takes the place of the longest idle one of all,
  // on loop 0.
  const std::string newcomer = addresses_on(1, kCap / kLoops + 1).back();
  EXPECT_EQ(status_of(exchange_from(newcomer, server.port(), api_post("get_hot"))), "ok");
  EXPECT_TRUE(idle[0]->closed_within(seconds(2)));
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(api_post("get_hot"))) << sources[i];
    EXPECT_TRUE(idle[i]->read_answer()) << sources[i];
  }
  // All in the middle of a request but one that has sent nothing (on loop
  // 1): a newcomer takes that one's place, never a busy one's. (The
  // newcomer on the same loop, so that the silent one is surely taken on
  // first: a loop takes its connections in the order they came.)
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(hold_in_the_middle_of_a_request(*idle[i])) << sources[i];
  }
  RawConnection silent(server.port(), sources[1]);
  RawConnection busy(server.port(), addresses_on(1, 5).back());
  ASSERT_TRUE(hold_in_the_middle_of_a_request(busy));
  EXPECT_TRUE(silent.closed_within(seconds(2)));
  // With every place taken and none to give up, newcomers on all loops at
  // once are all turned away: no loop lets one more in.
  std::vector<std::string> statuses(2 * kLoops);
  {
    std::vector<std::thread> newcomers;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
      newcomers.emplace_back([&, i] {
        const std::string source = addresses_on(i % kLoops, 6).back();
        const auto answer = exchange_from(source, server.port(), api_post("get_hot"), seconds(5));
        statuses[i] = answer ? std::to_string(answer->status) : "no answer";
      });
    }
    for (auto& thread : newcomers) thread.join();
  }
  for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], "503") << i;
  // The busy ones are still served.
  for (std::size_t i = 1; i < idle.size(); ++i) {
    EXPECT_EQ(status_of(finish_the_request(*idle[i])), "ok") << sources[i];
  }
  EXPECT_EQ(status_of(finish_the_request(busy)), "ok");
}

TEST(ConnectionLoops, StopEndsEveryLoopWithinTwoSecondsUnderLoad) {
  TestServer server(with_loops());
  std::atomic<bool> go_on = true;
  std::atomic<int> answered = 0;
  std::vector<std::thread> clients;
  for (int n = 2; n < 18; ++n) {
    clients.emplace_back([&, n] {
      const std::string source = "127.0.0." + std::to_string(n);
      try {
        while (go_on) {
          RawConnection connection(server.port(), source);
          while (go_on && connection.send(api_post("get_hot"))) {
            if (!connection.read_answer(seconds(5))) break;
            ++answered;
          }
        }
      } catch (const std::runtime_error&) {
        // No more connections once the server has gone.
      }
    });
  }
  // Half-sent requests and idle connections on every loop too.
  std::vector<std::unique_ptr<RawConnection>> waiting;
  for (int n = 20; n < 36; ++n) {
    waiting.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0." + std::to_string(n)));
    waiting.back()->send(n % 2 == 0 ? "POST /api.php?endpoint=movies HTTP/1.1\r\nX-Slow: "
                                    : api_post("get_hot"));
  }
  const auto busy_until = Clock::now() + seconds(30);
  while (answered < 200 && Clock::now() < busy_until) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_GE(answered, 200);

  const auto start = Clock::now();
  const int status = server.stop(SIGTERM);
  const auto took = Clock::now() - start;
  go_on = false;
  for (auto& thread : clients) thread.join();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << server.output();
  EXPECT_LT(took, seconds(2));
}

}  // namespace
}  // namespace nuvelta::server::testing
