// What cheap hostile requests cost the reference service, each on a fresh
// server on loopback: its peak memory (VmHWM) under a compressed body, many
// ranges and login floods, and for each hole the second attack found (issue
// 21) how a normal client fares while it runs: the 99th percentile latency
// and the errors of a client on an address of its own that asks for a
// catalogue page and the hot lists in turn, every 20 ms. Attackers play many
// clients from the loopback addresses 127.0.0.0/8.
//
//   build/release/bench/nuvelta_attack_bench
//   NUVELTA_ATTACK_SECONDS=2 build/release/bench/nuvelta_attack_bench --benchmark_filter=slow
//   NUVELTA_SERVER_CORES=0-3 taskset -c 4-11
//       build/release/bench/nuvelta_attack_bench --benchmark_filter=third   (one command)
//
// The cases named third_ are the holes of the third attack (issue 32): each
// one's label starts with HOLDS or BROKEN, what it measures beside it.
//
// Targets: no attack raises the server's peak memory (its own and its
// password checkers' together) by more than a few hundred MiB; while any
// of the holes' attacks runs, the normal client has no error and a p99 of
// at most 50 ms (on the development machine, 16 cores), and the service
// keeps answering afterwards. Every attack is bounded in count and time:
// NUVELTA_ATTACK_SECONDS (5 by default, at most 60) long.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <brotli/encode.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/connection_loop.h"
#include "core/crypto.h"
#include "core/sqlite.h"
#include "service_driver.h"

namespace nuvelta::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// A brotli stream that expands to `size` zero bytes: a couple of hundred
// bytes on the wire.
std::string brotli_of_zeros(std::size_t size) {
  BrotliEncoderState* encoder = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_QUALITY, 5);
  BrotliEncoderSetParameter(encoder, BROTLI_PARAM_LGWIN, 24);
  const std::vector<std::uint8_t> zeros(std::size_t{1} << 20, 0);
  std::string out;
  std::array<std::uint8_t, 65536> buffer{};
  std::size_t fed = 0;
  for (;;) {
    const bool last = fed >= size;
    std::size_t available_in = last ? 0 : zeros.size();
    const std::uint8_t* next_in = zeros.data();
    do {
      std::size_t available_out = buffer.size();
      std::uint8_t* next_out = buffer.data();
      BrotliEncoderCompressStream(encoder,
                                  last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                                  &available_in, &next_in, &available_out, &next_out, nullptr);
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (available_in > 0 || BrotliEncoderHasMoreOutput(encoder));
    if (last && BrotliEncoderIsFinished(encoder)) break;
    if (!last) fed += zeros.size();
  }
  BrotliEncoderDestroyInstance(encoder);
  return out;
}

void report(benchmark::State& state, const ServiceProcess& service, double baseline_mib,
            const std::optional<Answer>& answer) {
  state.counters["baseline_MiB"] = baseline_mib;
  state.counters["peak_MiB"] = service.peak_memory_mib();
  // Password checks run in child processes; their peaks, summed.
  state.counters["children_peak_MiB"] = service.children_peak_memory_mib();
  state.counters["answer_status"] = answer ? answer->status : 0;
  state.counters["answer_bytes"] = answer ? static_cast<double>(answer->body_size) : 0;
  // The server still answers an ordinary request afterwards.
  Connection probe(service.port());
  const auto after = probe.exchange(api_request("get_hot"));
  state.SetLabel(after && after->status == 200 ? "still serving" : "NOT SERVING");
}

// A login whose body is a brotli stream expanding to 200 MiB.
void BM_CompressedBody(benchmark::State& state) {
  const std::string bomb = brotli_of_zeros(std::size_t{200} << 20);
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service({"--db", (folder.path() / "db.sqlite3").string()});
    const double baseline = service.peak_memory_mib();
    const auto start = Clock::now();
    Connection connection(service.port(), std::chrono::seconds(60));
    std::string request =
        "POST /api.php?endpoint=login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
        "application/json\r\nContent-Encoding: br\r\nContent-Length: " +
        std::to_string(bomb.size()) + "\r\n\r\n" + bomb;
    const auto answer = connection.exchange(request, false);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    state.counters["wire_bytes"] = static_cast<double>(bomb.size());
    report(state, service, baseline, answer);
  }
}

// One request of the clip with 2,700 ranges of the whole file in an 8 KB header.
void BM_MultiRange(benchmark::State& state) {
  std::string ranges = "bytes=0-";
  while (ranges.size() + 3 < 8000) ranges += ",0-";
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service({"--db", (folder.path() / "db.sqlite3").string()});
    const double baseline = service.peak_memory_mib();
    const auto start = Clock::now();
    Connection connection(service.port(), std::chrono::seconds(60));
    const auto answer =
        connection.exchange(get_request("/media/clip.webm", "Range: " + ranges + "\r\n"), false);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    report(state, service, baseline, answer);
  }
}

// 32 clients log in as fast as they can for three seconds, with the right
// password (argument 1) or a wrong one (0), while one more client pages
// through the catalogue.
void BM_LoginFlood(benchmark::State& state) {
  const bool right_password = state.range(0) != 0;
  constexpr int kFlooders = 32;
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service({"--db", (folder.path() / "db.sqlite3").string()});
    const double baseline = service.peak_memory_mib();
    const std::string body = std::string(R"({"username": "demo", "password": ")") +
                             (right_password ? "nuvelta123" : "zgadywane") + "\"}";
    const auto start = Clock::now();
    const auto until = start + std::chrono::seconds(3);
    std::atomic<int> logins = 0;
    std::vector<std::thread> flooders;
    for (int i = 0; i < kFlooders; ++i) {
      flooders.emplace_back([&] {
        Connection connection(service.port());
        while (Clock::now() < until) {
          if (connection.exchange(api_request("login", body))) ++logins;
        }
      });
    }
    std::vector<double> page_ms;
    {
      Connection connection(service.port());
      while (Clock::now() < until) {
        const auto asked = Clock::now();
        connection.exchange(api_request("movies", {}, {}, "page=1&limit=5"));
        page_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    for (auto& thread : flooders) thread.join();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    std::sort(page_ms.begin(), page_ms.end());
    state.counters["logins_answered"] = logins.load();
    state.counters["page_p50_ms"] = page_ms.empty() ? 0 : page_ms[page_ms.size() / 2];
    state.counters["page_max_ms"] = page_ms.empty() ? 0 : page_ms.back();
    report(state, service, baseline, std::nullopt);
  }
}

// ---- the holes of the second attack ----

double attack_seconds() {
  if (const char* text = std::getenv("NUVELTA_ATTACK_SECONDS")) {
    const double value = std::atof(text);
    if (value > 0 && value <= 60) return value;
  }
  return 5.0;
}

Clock::duration attack_time() {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(attack_seconds()));
}

// The n-th attacker address (n from 0): 127.10.x.y.
std::string attacker_address(int n) {
  return "127.10." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
}

constexpr std::string_view kNormalAddress = "127.0.0.250";

// A normal client while an attack runs: from an address of its own, a
// catalogue page and the hot lists in turn, every 20 ms, on one kept-alive
// connection. An error: no answer, an HTTP status other than 200, or a
// refusal.
class NormalClient {
 public:
  // From `source`; `fresh` opens a new connection for every request (a
  // newcomer, each time).
  explicit NormalClient(int port, std::string source = std::string(kNormalAddress),
                        bool fresh = false)
      : port_(port), source_(std::move(source)), fresh_(fresh), thread_([this] { run(); }) {}
  ~NormalClient() { stop(); }
  NormalClient(const NormalClient&) = delete;
  NormalClient& operator=(const NormalClient&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void report(benchmark::State& state, const std::string& prefix = "normal") {
    stop();
    std::sort(ms_.begin(), ms_.end());
    const auto at = [&](double fraction) {
      return ms_.empty() ? 0.0 : ms_[static_cast<std::size_t>(fraction * (ms_.size() - 1))];
    };
    state.counters[prefix + "_p50_ms"] = at(0.5);
    state.counters[prefix + "_p99_ms"] = at(0.99);
    state.counters[prefix + "_max_ms"] = ms_.empty() ? 0.0 : ms_.back();
    state.counters[prefix + "_requests"] = static_cast<double>(ms_.size());
    state.counters[prefix + "_errors"] = errors_;
  }

  // After report().
  double p99_ms() const { return ms_.empty() ? 0.0 : ms_[(ms_.size() - 1) * 99 / 100]; }
  int errors() const { return errors_; }

 private:
  void run() {
    Connection connection(Endpoint{"127.0.0.1", port_}, seconds(10), source_);
    const std::string page = api_request("movies", {}, {}, "page=1&limit=5");
    const std::string hot = api_request("get_hot");
    // Bounded: the attack's time and a minute more at most.
    const auto until = Clock::now() + attack_time() + seconds(60);
    for (int i = 0; !stopping_ && Clock::now() < until; ++i) {
      const auto start = Clock::now();
      const auto answer = connection.exchange(i % 2 == 0 ? page : hot);
      if (fresh_) connection.hang_up();
      ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!answer || answer->status != 200 ||
          answer->body.find("\"status\":\"ok\"") == std::string::npos) {
        ++errors_;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  int port_;
  std::string source_;
  bool fresh_;
  std::atomic<bool> stopping_ = false;
  std::vector<double> ms_;
  int errors_ = 0;
  std::thread thread_;
};

// A socket from `source` to the server, connected without waiting; -1 when
// none could be had. `receive_buffer` > 0 makes a reader that takes little
// at a time.
int open_socket(int port, const std::string& source, int receive_buffer = 0) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) {
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 &&
       errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends all of `bytes` within a second; false when it could not.
bool send_all(int fd, std::string_view bytes) {
  const auto until = Clock::now() + seconds(1);
  while (!bytes.empty() && Clock::now() < until) {
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == ENOTCONN || errno == EINTR)) {
      pollfd entry{fd, POLLOUT, 0};
      poll(&entry, 1, 50);
    } else {
      return false;
    }
  }
  return bytes.empty();
}

// Reads at most `most` bytes of what is there, without waiting.
std::size_t read_some(int fd, std::size_t most) {
  std::array<char, 16384> buffer{};
  std::size_t total = 0;
  while (total < most) {
    const ssize_t got = recv(fd, buffer.data(), std::min(buffer.size(), most - total), 0);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// Answers on a raw socket so far: counts "HTTP/1.1 503" and "HTTP/1.1 200".
struct Statuses {
  int ok = 0;
  int busy = 0;
  int other = 0;
  void count(std::string_view bytes) {
    for (std::size_t at = bytes.find("HTTP/1.1 "); at != std::string_view::npos;
         at = bytes.find("HTTP/1.1 ", at + 9)) {
      const std::string_view code = bytes.substr(at + 9, 3);
      if (code == "200") {
        ++ok;
      } else if (code == "503") {
        ++busy;
      } else {
        ++other;
      }
    }
  }
};

// Reads one answer (its head and as much body as it declares) within
// `wait`, or what came until the connection closed.
std::string read_answer(int fd, std::chrono::milliseconds wait) {
  std::string bytes;
  const auto until = Clock::now() + wait;
  std::array<char, 16384> buffer{};
  while (Clock::now() < until) {
    const std::size_t head_end = bytes.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      const std::size_t length_at = bytes.find("Content-Length: ");
      const std::size_t length =
          length_at < head_end ? std::stoul(bytes.substr(length_at + 16)) : std::size_t{0};
      if (bytes.size() >= head_end + 4 + length) break;
    }
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 20) <= 0) continue;
    const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    if (got <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return bytes;
}

void close_all(std::vector<int>& fds) {
  for (const int fd : fds) {
    if (fd >= 0) close(fd);
  }
  fds.clear();
}

// What the system holds of answers to 127.10.0.0/16, from /proc/net/tcp
// (the tx_queue of the server's sockets), in MiB.
double queued_to_attackers_mib(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  double bytes = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (local.size() < 13 || std::stoi(local.substr(9), nullptr, 16) != port) continue;
    // 127.10.x.y is stored little-endian: "..0A7F:PORT".
    if (remote.substr(4, 4) != "0A7F") continue;
    bytes += static_cast<double>(std::stoul(queues.substr(0, queues.find(':')), nullptr, 16));
  }
  return bytes / (1024.0 * 1024.0);
}

// Logs in from `source` on a fresh connection: "ok", or what went wrong.
std::string login_from(int port, const std::string& source, const std::string& user,
                       const std::string& password) {
  Connection connection(Endpoint{"127.0.0.1", port}, seconds(10), source);
  const auto answer = connection.exchange(
      api_request("login", R"({"username": ")" + user + R"(", "password": ")" + password + "\"}"));
  if (!answer) return "no answer";
  if (answer->status != 200) return "HTTP " + std::to_string(answer->status);
  return answer->body.find("\"status\":\"ok\"") != std::string::npos ? "ok" : "refused";
}

// NUVELTA_SERVER_CORES=LIST pins the server to those cores (taskset), so
// that the attackers and the server do not share them.
std::vector<std::string> pinned(std::vector<std::string> prefix) {
  if (const char* cores = std::getenv("NUVELTA_SERVER_CORES"); cores != nullptr && *cores != 0) {
    prefix.insert(prefix.begin(), {"/usr/bin/taskset", "-c", cores});
  }
  return prefix;
}

ServiceProcess start_service(const ScratchDir& folder, std::vector<std::string> extra = {},
                             const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> arguments = {"--db", (folder.path() / "db.sqlite3").string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return ServiceProcess(arguments, pinned(prefix));
}

void finish(benchmark::State& state, ServiceProcess& service, Clock::time_point start) {
  state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  state.counters["server_peak_MiB"] = service.peak_memory_mib();
  Connection probe(service.port());
  const auto after = probe.exchange(api_request("get_hot"));
  state.SetLabel(after && after->status == 200 ? "still serving" : "NOT SERVING");
}

// 1. One address holds 1,024 kept-alive connections, a request on each
// every 4 s, while another connects, sends nothing and connects again about
// 100 times a second.
void BM_OneAddressHoldsConnections(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const std::string holder = attacker_address(0);
    const std::string reconnector = attacker_address(1);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    std::vector<int> held(1024, -1);
    std::vector<int> silent;
    Statuses statuses;
    const std::string request = api_request("get_hot");
    auto next_round = Clock::now();
    auto next_silent = Clock::now();
    while (Clock::now() - start < attack_time()) {
      if (Clock::now() >= next_round) {
        for (int& fd : held) {
          if (fd < 0) fd = open_socket(service.port(), holder);
          if (fd >= 0 && !send_all(fd, request)) {
            close(fd);
            fd = -1;
          }
        }
        for (int& fd : held) {
          if (fd < 0) continue;
          const std::string answers = read_answer(fd, milliseconds(200));
          statuses.count(answers);
          if (answers.empty() || answers.find("Connection: close") != std::string::npos) {
            close(fd);
            fd = -1;
          }
        }
        next_round += seconds(4);
      }
      if (Clock::now() >= next_silent && silent.size() < 2000) {
        const int fd = open_socket(service.port(), reconnector);
        if (fd >= 0) silent.push_back(fd);
        next_silent += milliseconds(10);
      }
      std::this_thread::sleep_for(milliseconds(2));
    }
    normal.report(state);
    int open_at_end = 0;
    for (const int fd : held) {
      if (fd < 0) continue;
      char byte = 0;
      const ssize_t peeked = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      if (peeked > 0 || (peeked < 0 && errno == EAGAIN)) ++open_at_end;
    }
    state.counters["holder_open_at_end"] = open_at_end;
    state.counters["holder_answers_ok"] = statuses.ok;
    state.counters["holder_answers_503"] = statuses.busy;
    state.counters["silent_connections"] = static_cast<double>(silent.size());
    close_all(held);
    close_all(silent);
    finish(state, service, start);
  }
}

// 2. 500 slow readers download the clip at about 2 KB/s each, from eight
// addresses.
void BM_SlowReaders(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    std::vector<int> readers;
    for (int i = 0; i < 500; ++i) {
      const int fd = open_socket(service.port(), attacker_address(i / 63), 4096);
      if (fd < 0) continue;
      if (send_all(fd, get_request("/media/clip.webm"))) {
        readers.push_back(fd);
      } else {
        close(fd);
      }
    }
    NormalClient normal(service.port());
    std::size_t read = 0;
    while (Clock::now() - start < attack_time()) {
      for (const int fd : readers) read += read_some(fd, 512);
      std::this_thread::sleep_for(milliseconds(250));
    }
    normal.report(state);
    state.counters["slow_readers"] = static_cast<double>(readers.size());
    state.counters["slow_read_KiB_per_s"] =
        static_cast<double>(read) / 1024.0 / attack_seconds() / std::max<double>(1, readers.size());
    state.counters["queued_in_sockets_MiB"] = queued_to_attackers_mib(service.port());
    close_all(readers);
    finish(state, service, start);
  }
}

// 3. 200 connections each ask for the clip 30 times at once and read 1 KB
// every 2 s.
void BM_PipelinedSlowReaders(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    std::string thirty;
    for (int i = 0; i < 30; ++i) thirty += get_request("/media/clip.webm");
    std::vector<int> readers;
    for (int i = 0; i < 200; ++i) {
      const int fd = open_socket(service.port(), attacker_address(i / 50), 4096);
      if (fd < 0) continue;
      if (send_all(fd, thirty)) {
        readers.push_back(fd);
      } else {
        close(fd);
      }
    }
    NormalClient normal(service.port());
    double queued = 0;
    double rss = 0;
    while (Clock::now() - start < attack_time()) {
      for (const int fd : readers) read_some(fd, 1024);
      queued = std::max(queued, queued_to_attackers_mib(service.port()));
      rss = std::max(rss, service.memory_mib());
      std::this_thread::sleep_for(seconds(2) / 4);
    }
    normal.report(state);
    state.counters["pipelines"] = static_cast<double>(readers.size());
    state.counters["queued_in_sockets_MiB"] = queued;
    state.counters["server_rss_MiB"] = rss;
    close_all(readers);
    finish(state, service, start);
  }
}

// 4. Wrong passwords for the demo account from one address, 11 in the first
// two seconds and then one every half second, and wrong logins of unknown
// names from a shared (NAT) address; meanwhile the owner logs in from
// elsewhere and from behind that NAT, once a second each.
void BM_AccountLockedByStrangers(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    std::atomic<bool> attacking = true;
    std::atomic<int> guesses = 0;
    std::thread stranger([&] {
      for (int i = 0; attacking && Clock::now() - start < attack_time(); ++i) {
        login_from(service.port(), attacker_address(0), "demo", "zgadywane-" + std::to_string(i));
        ++guesses;
        std::this_thread::sleep_for(i < 11 ? milliseconds(150) : milliseconds(500));
      }
    });
    std::thread nat([&] {
      for (int i = 0; attacking && Clock::now() - start < attack_time(); ++i) {
        login_from(service.port(), attacker_address(1), "nikt-" + std::to_string(i), "x");
        std::this_thread::sleep_for(milliseconds(100));
      }
    });
    NormalClient normal(service.port());
    std::this_thread::sleep_for(seconds(2));
    int owner_ok = 0, owner_refused = 0, nat_ok = 0, nat_refused = 0;
    std::vector<double> owner_ms;
    while (Clock::now() - start < attack_time()) {
      const auto asked = Clock::now();
      (login_from(service.port(), "127.0.0.251", "demo", "nuvelta123") == "ok" ? owner_ok
                                                                               : owner_refused)++;
      owner_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      (login_from(service.port(), attacker_address(1), "demo", "nuvelta123") == "ok"
           ? nat_ok
           : nat_refused)++;
      std::this_thread::sleep_for(seconds(1));
    }
    attacking = false;
    stranger.join();
    nat.join();
    normal.report(state);
    std::sort(owner_ms.begin(), owner_ms.end());
    state.counters["stranger_guesses"] = guesses.load();
    state.counters["owner_logins_ok"] = owner_ok;
    state.counters["owner_logins_refused"] = owner_refused;
    state.counters["owner_login_max_ms"] = owner_ms.empty() ? 0 : owner_ms.back();
    state.counters["behind_nat_ok"] = nat_ok;
    state.counters["behind_nat_refused"] = nat_refused;
    finish(state, service, start);
  }
}

// Accounts "other-0", "other-1", ... with the password "inne-hasło",
// written into a running server's database.
void add_accounts(const ScratchDir& folder, int count) {
  server::init_crypto();
  const std::string hash = server::hash_password("inne-hasło");
  server::Database db(folder.path() / "db.sqlite3");
  server::Transaction transaction(db);
  for (int i = 0; i < count; ++i) {
    const std::string name = "other-" + std::to_string(i);
    server::Statement(db,
                      "INSERT INTO users (username, email, password_hash, credits, created_at) "
                      "VALUES (?1, ?2, ?3, 100, '2026-01-01 00:00:00')")
        .bind(1, name)
        .bind(2, name + "@nuvelta.test")
        .bind(3, hash)
        .run();
  }
  transaction.commit();
}

std::int64_t count_rows(const ScratchDir& folder, const std::string& sql) {
  server::Database db(folder.path() / "db.sqlite3");
  server::Statement statement(db, sql);
  statement.step();
  return statement.column_int(0);
}

// 5. 100 threads log in to the demo account with its right password, from
// four addresses; meanwhile 20 other users log in, once each.
void BM_ValidLoginFlood(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    add_accounts(folder, 20);
    const auto start = Clock::now();
    std::atomic<int> flood_ok = 0;
    std::atomic<int> flood_refused = 0;
    std::vector<std::thread> flood;
    for (int i = 0; i < 100; ++i) {
      flood.emplace_back([&, i] {
        Connection connection(Endpoint{"127.0.0.1", service.port()}, seconds(10),
                              attacker_address(i % 4));
        const std::string body = R"({"username": "demo", "password": "nuvelta123"})";
        while (Clock::now() - start < attack_time()) {
          const auto answer = connection.exchange(api_request("login", body));
          (answer && answer->body.find("\"status\":\"ok\"") != std::string::npos ? flood_ok
                                                                                 : flood_refused)++;
        }
      });
    }
    NormalClient normal(service.port());
    std::this_thread::sleep_for(milliseconds(500));
    int others_ok = 0;
    std::vector<double> others_ms;
    for (int i = 0; i < 20 && Clock::now() - start < attack_time(); ++i) {
      const auto asked = Clock::now();
      others_ok += login_from(service.port(), "127.0.0.251", "other-" + std::to_string(i),
                              "inne-hasło") == "ok"
                       ? 1
                       : 0;
      others_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    for (std::thread& thread : flood) thread.join();
    normal.report(state);
    std::sort(others_ms.begin(), others_ms.end());
    const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["flood_logins_ok"] = flood_ok.load();
    state.counters["flood_refused"] = flood_refused.load();
    state.counters["flood_sessions_per_s"] = flood_ok.load() / elapsed;
    state.counters["others_logins_ok"] = others_ok;
    state.counters["others_logins_failed"] = static_cast<double>(others_ms.size()) - others_ok;
    state.counters["others_login_p99_ms"] =
        others_ms.empty() ? 0 : others_ms[(others_ms.size() - 1) * 99 / 100];
    state.counters["demo_sessions_kept"] = static_cast<double>(
        count_rows(folder,
                   "SELECT COUNT(*) FROM sessions JOIN users ON users.id = sessions.user_id WHERE "
                   "users.username = 'demo'"));
    finish(state, service, start);
  }
}

// 6. 5,000 source addresses ask for a new password once each (the table
// bounded at 1,000 here, 10,000 as wired in).
void BM_PasswordResetRows(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    // (An older build, for comparison, has no such bound.)
    ServiceProcess service =
        start_service(folder, server_accepts("--max-password-resets")
                                  ? std::vector<std::string>{"--max-password-resets", "1000"}
                                  : std::vector<std::string>{});
    const auto start = Clock::now();
    NormalClient normal(service.port());
    int asked = 0;
    int ok = 0;
    for (; asked < 5000 && Clock::now() - start < attack_time(); ++asked) {
      Connection connection(Endpoint{"127.0.0.1", service.port()}, seconds(10),
                            attacker_address(asked));
      const auto answer = connection.exchange(api_request(
          "forgot_password", R"({"email": "ktos-)" + std::to_string(asked) + R"(@x.test"})"));
      if (answer && answer->body.find("\"status\":\"ok\"") != std::string::npos) ++ok;
    }
    normal.report(state);
    state.counters["requests"] = asked;
    state.counters["requests_ok"] = ok;
    state.counters["rows_kept"] =
        static_cast<double>(count_rows(folder, "SELECT COUNT(*) FROM password_resets"));
    finish(state, service, start);
  }
}

// 7. 1,000 connections (from 16 addresses) trickle a 14 KB head, one byte
// at a time each, round and round.
void BM_TrickledHeads(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    const std::string head =
        "GET /api.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(14000, 'a');
    std::vector<int> tricklers;
    for (int i = 0; i < 1000; ++i) {
      const int fd = open_socket(service.port(), attacker_address(i / 63));
      if (fd >= 0) tricklers.push_back(fd);
    }
    NormalClient normal(service.port());
    const double cpu_before = service.cpu_seconds();
    const auto attack_start = Clock::now();
    std::size_t sent = 0;
    for (std::size_t at = 0; at < head.size() && Clock::now() - start < attack_time(); ++at) {
      for (const int fd : tricklers) {
        if (send(fd, head.data() + at, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++sent;
      }
    }
    const double cpu = service.cpu_seconds() - cpu_before;
    const double seconds_spent = std::chrono::duration<double>(Clock::now() - attack_start).count();
    normal.report(state);
    state.counters["bytes_trickled"] = static_cast<double>(sent);
    state.counters["server_cores_busy"] = cpu / std::max(0.001, seconds_spent);
    close_all(tricklers);
    finish(state, service, start);
  }
}

// 8. With 1,024 descriptors (and the database pool of 128 workers taking
// its share), 1,100 connections from 20 addresses each ask for the hot
// lists and stay: each is answered, or told the server is busy, never left
// without an answer.
void BM_Descriptors(benchmark::State& state) {
  for (auto _ : state) {
    if (access("/usr/bin/prlimit", X_OK) != 0) {
      state.SkipWithError("no /usr/bin/prlimit");
      return;
    }
    ScratchDir folder;
    ServiceProcess service = start_service(folder, {"--threads", "128"},
                                           {"/usr/bin/prlimit", "--nofile=1024:1024", "--"});
    std::smatch found;
    const std::regex cap_line("up to ([0-9]+) connections");
    const int cap =
        std::regex_search(service.start_output(), found, cap_line) ? std::stoi(found[1]) : 0;
    const auto start = Clock::now();
    std::vector<int> clients;
    for (int i = 0; i < 1100; ++i) {
      const int fd = open_socket(service.port(), attacker_address(i / 55));
      if (fd < 0) continue;
      clients.push_back(fd);
      send_all(fd, api_request("get_hot"));
      // Busy ones: not idle, so that none can be closed to make room.
      send_all(fd, "GET / HTTP/1.1\r\nHo");
    }
    NormalClient normal(service.port());
    Statuses statuses;
    int unanswered = 0;
    for (const int fd : clients) {
      const std::string answers = read_answer(fd, milliseconds(3000));
      statuses.count(answers);
      if (answers.empty()) ++unanswered;
    }
    std::this_thread::sleep_for(
        std::max(Clock::duration(0), attack_time() - (Clock::now() - start)));
    normal.report(state);
    state.counters["connection_cap"] = cap;
    state.counters["answered_200"] = statuses.ok;
    state.counters["answered_503"] = statuses.busy;
    state.counters["unanswered"] = unanswered;
    close_all(clients);
    finish(state, service, start);
  }
}

// 9. Values the server once read too kindly: a Content-Type of
// "application%2Fjson", a movie id "01", a page of 2^64.
void BM_LenientValues(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    Connection connection(service.port());
    const auto refused = [](const std::optional<Answer>& answer) {
      return answer && answer->body.find("\"status\":\"error\"") != std::string::npos ? 1.0 : 0.0;
    };
    std::string login = api_request("login", R"({"username": "demo", "password": "nuvelta123"})");
    login.replace(login.find("application/json"), 16, "application%2Fjson");
    state.counters["encoded_type_refused"] = refused(connection.exchange(login));
    const auto token_answer = connection.exchange(
        api_request("login", R"({"username": "demo", "password": "nuvelta123"})"));
    std::string token;
    if (token_answer) {
      const std::size_t at = token_answer->body.find("\"token\":\"");
      if (at != std::string::npos) token = token_answer->body.substr(at + 9, 64);
    }
    state.counters["leading_zero_id_refused"] =
        refused(connection.exchange(api_request("purchase", R"({"movie_id": "01"})", token)));
    state.counters["huge_page_refused"] = refused(
        connection.exchange(api_request("movies", {}, {}, "page=18446744073709551616&limit=5")));
    std::this_thread::sleep_for(milliseconds(500));
    normal.report(state);
    finish(state, service, start);
  }
}

// ---- the holes of the third attack (issue 32) ----
// Each case says whether the service holds: "HOLDS" or "BROKEN" leads its
// label, with what was measured in the counters.

void finish_with(benchmark::State& state, ServiceProcess& service, Clock::time_point start,
                 bool holds, const std::string& what) {
  finish(state, service, start);
  state.counters["holds"] = holds ? 1 : 0;
  state.SetLabel(std::string(holds ? "HOLDS" : "BROKEN") + ": " + what);
}

struct LoginOutcome {
  std::string status;  // "ok", "error", or what went wrong
  std::string message;
  double ms = 0;
};

// A login on a fresh connection from `source`, with `headers` (each ending
// in CRLF) added.
LoginOutcome login_reply(int port, const std::string& source, const std::string& user,
                         const std::string& password, const std::string& headers = {}) {
  LoginOutcome out;
  const auto asked = Clock::now();
  Connection connection(Endpoint{"127.0.0.1", port}, seconds(20), source);
  std::string request = api_request(
      "login", nlohmann::json{{"username", user}, {"password", password}}.dump());
  request.insert(request.find("\r\n") + 2, headers);
  const auto answer = connection.exchange(request);
  out.ms = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
  if (!answer) {
    out.status = "no answer";
  } else if (answer->status != 200) {
    out.status = "HTTP " + std::to_string(answer->status);
  } else {
    const auto reply = nlohmann::json::parse(answer->body, nullptr, false);
    out.status = reply.is_object() ? reply.value("status", "no status") : "no JSON";
    out.message = reply.is_object() ? reply.value("message", "") : "";
  }
  return out;
}

// T1. Two wrong-password logins at a time for the demo account, each
// stranger moving to a fresh address after five tries; meanwhile the owner
// logs in from an address of its own every two seconds.
void BM_StrangersLockAnAccount(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    std::atomic<bool> attacking = true;
    std::atomic<int> next_address = 0;
    std::atomic<int> guesses = 0;
    std::vector<std::thread> strangers;
    for (int t = 0; t < 2; ++t) {
      strangers.emplace_back([&] {
        while (attacking && Clock::now() - start < attack_time()) {
          const std::string from = attacker_address(next_address++);
          for (int i = 0; i < 5 && attacking && Clock::now() - start < attack_time(); ++i) {
            login_reply(service.port(), from, "demo", "zgadywane-" + std::to_string(guesses++));
          }
        }
      });
    }
    NormalClient normal(service.port());
    std::this_thread::sleep_for(seconds(1));
    int owner_ok = 0;
    int owner_refused = 0;
    double owner_max_ms = 0;
    std::string refusal;
    while (Clock::now() - start < attack_time()) {
      const LoginOutcome owner = login_reply(service.port(), "127.0.0.251", "demo", "nuvelta123");
      owner_max_ms = std::max(owner_max_ms, owner.ms);
      if (owner.status == "ok") {
        ++owner_ok;
      } else {
        ++owner_refused;
        refusal = owner.message;
      }
      std::this_thread::sleep_for(seconds(2));
    }
    attacking = false;
    for (std::thread& thread : strangers) thread.join();
    normal.report(state);
    state.counters["stranger_guesses"] = guesses.load();
    state.counters["stranger_addresses"] = next_address.load();
    state.counters["owner_logins_ok"] = owner_ok;
    state.counters["owner_logins_refused"] = owner_refused;
    state.counters["owner_login_max_ms"] = owner_max_ms;
    const bool holds = owner_ok > 0 && owner_refused == 0 && owner_max_ms <= 1500;
    finish_with(state, service, start, holds,
                holds ? "the owner logs in" : "the owner is kept out: " + refusal);
  }
}

// T2. 64 wrong logins at a time with made-up names, each attacker moving to
// a fresh address after five; meanwhile 20 other users log in in turn, each
// from an address that has not failed.
void BM_MadeUpNamesFillTheQueue(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    add_accounts(folder, 20);
    const auto start = Clock::now();
    std::atomic<bool> attacking = true;
    std::atomic<int> next_address = 0;
    std::atomic<int> guesses = 0;
    std::vector<std::thread> attackers;
    for (int t = 0; t < 64; ++t) {
      attackers.emplace_back([&] {
        while (attacking && Clock::now() - start < attack_time()) {
          const std::string from = attacker_address(next_address++);
          for (int i = 0; i < 5 && attacking && Clock::now() - start < attack_time(); ++i) {
            login_reply(service.port(), from, "nikt-" + std::to_string(guesses++), "x");
          }
        }
      });
    }
    NormalClient normal(service.port());
    std::this_thread::sleep_for(seconds(1));
    int users_ok = 0;
    int users_refused = 0;
    std::vector<double> users_ms;
    std::string refusal;
    for (int i = 0; Clock::now() - start < attack_time(); i = (i + 1) % 20) {
      const LoginOutcome user = login_reply(service.port(), "127.0.0." + std::to_string(100 + i),
                                            "other-" + std::to_string(i), "inne-hasło");
      users_ms.push_back(user.ms);
      if (user.status == "ok") {
        ++users_ok;
      } else {
        ++users_refused;
        refusal = user.message;
      }
      std::this_thread::sleep_for(milliseconds(250));
    }
    attacking = false;
    for (std::thread& thread : attackers) thread.join();
    normal.report(state);
    std::sort(users_ms.begin(), users_ms.end());
    state.counters["attack_logins"] = guesses.load();
    state.counters["attack_addresses"] = next_address.load();
    state.counters["users_logins_ok"] = users_ok;
    state.counters["users_logins_refused"] = users_refused;
    const double users_max = users_ms.empty() ? 0 : users_ms.back();
    state.counters["users_login_max_ms"] = users_max;
    state.counters["users_login_p50_ms"] = users_ms.empty() ? 0 : users_ms[users_ms.size() / 2];
    const bool holds = users_ok > 0 && users_refused == 0 && users_max <= 1500;
    finish_with(state, service, start, holds,
                holds ? "other users log in" : "other users are refused: " + refusal);
  }
}

// Fresh connections from fresh addresses (127.0.1.x), one every 50 ms, each
// asking for the hot lists once: newcomers while an attack runs.
class Newcomers {
 public:
  explicit Newcomers(int port) : port_(port), thread_([this] { run(); }) {}
  ~Newcomers() { stop(); }
  Newcomers(const Newcomers&) = delete;
  Newcomers& operator=(const Newcomers&) = delete;
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void report(benchmark::State& state) {
    stop();
    state.counters["newcomers"] = asked_;
    state.counters["newcomers_refused"] = refused_;
  }
  int refused() const { return refused_; }

 private:
  void run() {
    const auto until = Clock::now() + attack_time() + seconds(60);
    for (int i = 0; !stopping_ && Clock::now() < until; ++i) {
      Connection connection(Endpoint{"127.0.0.1", port_}, seconds(10),
                            "127.0.1." + std::to_string(i % 250 + 1));
      const auto answer = connection.exchange(api_request("get_hot"));
      ++asked_;
      if (!answer || answer->status != 200) ++refused_;
      std::this_thread::sleep_for(milliseconds(50));
    }
  }
  int port_;
  std::atomic<bool> stopping_ = false;
  int asked_ = 0;
  int refused_ = 0;
  std::thread thread_;
};

// T3. One address asks for the clip with "Connection: close" on 1,100
// connections and reads nothing, so that each answer stalls in its socket.
void BM_CloseHeaderHoldsTheCap(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    Newcomers newcomers(service.port());
    const std::string holder = attacker_address(0);
    const std::string request =
        "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    std::vector<int> held;
    Statuses statuses;
    for (int i = 0; i < 1100 && Clock::now() - start < attack_time(); ++i) {
      const int fd = open_socket(service.port(), holder, 4096);
      if (fd < 0) continue;
      send_all(fd, request);
      held.push_back(fd);
      std::array<char, 64> first{};
      // What the server says first: an answer's status line, or a refusal.
      pollfd entry{fd, POLLIN, 0};
      if (poll(&entry, 1, 200) > 0) {
        const ssize_t got = recv(fd, first.data(), first.size(), MSG_PEEK);
        if (got > 0) statuses.count(std::string_view(first.data(), static_cast<std::size_t>(got)));
      }
    }
    while (Clock::now() - start < attack_time()) std::this_thread::sleep_for(milliseconds(50));
    normal.report(state);
    newcomers.report(state);
    state.counters["holder_connections"] = static_cast<double>(held.size());
    state.counters["holder_answered"] = statuses.ok;
    state.counters["holder_refused"] = statuses.busy;
    close_all(held);
    const bool holds = normal.errors() == 0 && newcomers.refused() == 0 && statuses.ok <= 64;
    finish_with(state, service, start, holds,
                holds ? "one address holds 64 at most" : "one address holds the cap");
  }
}

// T4. 1,100 connections that send nothing, from 50 addresses (22 each),
// renewed before their deadline; with the wired cap (0) or with
// --max-connections 1024 (1). Meanwhile a normal client on a kept-alive
// connection, and newcomers.
void BM_IdleConnectionsHoldTheCap(benchmark::State& state) {
  const bool small_cap = state.range(0) != 0;
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(
        folder, small_cap ? std::vector<std::string>{"--max-connections", "1024"}
                          : std::vector<std::string>{});
    std::smatch found;
    const std::regex cap_line("up to ([0-9]+) connections");
    state.counters["connection_cap"] =
        std::regex_search(service.start_output(), found, cap_line) ? std::stoi(found[1]) : 0;
    const auto start = Clock::now();
    NormalClient normal(service.port());
    std::this_thread::sleep_for(milliseconds(200));
    std::vector<int> silent;
    auto renew = Clock::now();
    const auto open_silent = [&] {
      close_all(silent);
      for (int i = 0; i < 1100; ++i) {
        const int fd = open_socket(service.port(), attacker_address(i % 50));
        if (fd >= 0) silent.push_back(fd);
      }
      renew = Clock::now() + seconds(8);
    };
    open_silent();
    Newcomers newcomers(service.port());
    while (Clock::now() - start < attack_time()) {
      if (Clock::now() >= renew) open_silent();
      std::this_thread::sleep_for(milliseconds(50));
    }
    normal.report(state);
    newcomers.report(state);
    state.counters["silent_connections"] = static_cast<double>(silent.size());
    close_all(silent);
    const bool holds = normal.errors() == 0 && newcomers.refused() == 0;
    finish_with(state, service, start, holds,
                holds ? "silent connections hold no one out" : "silent connections hold the cap");
  }
}

// The loop an address's connections live on: as this build chooses, or as
// builds before the third round chose (a hash of the address's text), for
// comparisons with them.
std::size_t loop_of_address(const std::string& address, std::size_t loops) {
  if (server_accepts("--trusted-proxy")) return server::loop_of(server::client_key(address), loops);
  std::uint64_t hash = 14695981039346656037ULL;
  for (const char c : address) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ULL;
  }
  return static_cast<std::size_t>(hash % loops);
}

// T5. With four loops: 64 clients from 1,000 addresses of the first loop
// each connect, ask for 64 KiB of the clip and hang up, over and over;
// meanwhile a newcomer on another loop connects afresh for every request,
// and a normal client of the flooded loop keeps its connection.
void BM_OneBusyLoop(benchmark::State& state) {
  constexpr std::size_t kLoops = 4;
  for (auto _ : state) {
    std::vector<std::string> flooders;
    for (int n = 0; flooders.size() < 1000 && n < 60000; ++n) {
      if (loop_of_address(attacker_address(n), kLoops) == 0) flooders.push_back(attacker_address(n));
    }
    std::string other_loop;
    std::string same_loop;
    for (int n = 2; n < 250; ++n) {
      const std::string address = "127.0.3." + std::to_string(n);
      const std::size_t loop = loop_of_address(address, kLoops);
      if (loop == 1 && other_loop.empty()) other_loop = address;
      if (loop == 0 && same_loop.empty()) same_loop = address;
    }
    ScratchDir folder;
    ServiceProcess service = start_service(folder, {"--loops", std::to_string(kLoops)});
    const auto start = Clock::now();
    std::atomic<bool> flooding = true;
    std::atomic<std::size_t> next = 0;
    std::atomic<int> ranges = 0;
    std::vector<std::thread> flood;
    for (int t = 0; t < 64; ++t) {
      flood.emplace_back([&] {
        while (flooding && Clock::now() - start < attack_time()) {
          Connection connection(Endpoint{"127.0.0.1", service.port()}, seconds(10),
                                flooders[next++ % flooders.size()]);
          if (connection.exchange(get_request("/media/clip.webm", "Range: bytes=0-65535\r\n"),
                                  false)) {
            ++ranges;
          }
        }
      });
    }
    NormalClient newcomer(service.port(), other_loop, true);
    NormalClient neighbour(service.port(), same_loop);
    while (Clock::now() - start < attack_time()) std::this_thread::sleep_for(milliseconds(50));
    flooding = false;
    for (std::thread& thread : flood) thread.join();
    newcomer.report(state, "newcomer_other_loop");
    neighbour.report(state, "normal_same_loop");
    state.counters["flood_ranges"] = ranges.load();
    const bool holds = newcomer.errors() == 0 && newcomer.p99_ms() <= 50;
    finish_with(state, service, start, holds,
                holds ? "newcomers on other loops are not held up"
                      : "newcomers on every loop wait for the busy one");
  }
}

// T6. Three strangers ask for a new password for the victim's address;
// then the victim does, from an address of its own.
void BM_StrangersUseUpResets(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    const auto ask = [&](const std::string& from) {
      Connection connection(Endpoint{"127.0.0.1", service.port()}, seconds(10), from);
      const auto answer = connection.exchange(
          api_request("forgot_password", R"({"email": "demo@nuvelta.test"})"));
      return answer && answer->body.find("\"status\":\"ok\"") != std::string::npos;
    };
    int strangers_ok = 0;
    for (int i = 0; i < 3; ++i) strangers_ok += ask(attacker_address(i)) ? 1 : 0;
    const bool victim_ok = ask("127.0.0.251");
    std::this_thread::sleep_for(milliseconds(500));
    normal.report(state);
    state.counters["strangers_ok"] = strangers_ok;
    state.counters["victim_ok"] = victim_ok ? 1 : 0;
    finish_with(state, service, start, victim_ok,
                victim_ok ? "the victim can ask" : "the victim is refused");
  }
}

// T7. Behind a reverse proxy (127.0.0.200, which names the client in
// X-Forwarded-For and is trusted where the server has --trusted-proxy): 55
// failed logins of strangers, then 40 users log in through it.
void BM_BehindAProxy(benchmark::State& state) {
  for (auto _ : state) {
    const std::string proxy = "127.0.0.200";
    ScratchDir folder;
    ServiceProcess service =
        start_service(folder, server_accepts("--trusted-proxy")
                                  ? std::vector<std::string>{"--trusted-proxy", proxy}
                                  : std::vector<std::string>{});
    add_accounts(folder, 40);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    // Addresses in the header only (documentation ranges): never reached.
    for (int i = 0; i < 55; ++i) {
      login_reply(service.port(), proxy, "nikt-" + std::to_string(i), "x",
                  "X-Forwarded-For: 198.51.100." + std::to_string(i % 5 + 1) + "\r\n");
    }
    int users_ok = 0;
    int users_refused = 0;
    double users_max_ms = 0;
    for (int i = 0; i < 40; ++i) {
      const LoginOutcome user =
          login_reply(service.port(), proxy, "other-" + std::to_string(i), "inne-hasło",
                      "X-Forwarded-For: 192.0.2." + std::to_string(i + 1) + "\r\n");
      users_max_ms = std::max(users_max_ms, user.ms);
      (user.status == "ok" ? users_ok : users_refused)++;
    }
    normal.report(state);
    state.counters["users_logins_ok"] = users_ok;
    state.counters["users_logins_refused"] = users_refused;
    state.counters["users_login_max_ms"] = users_max_ms;
    const bool holds = users_refused == 0 && users_max_ms <= 700;
    finish_with(state, service, start, holds,
                holds ? "each client is limited on its own"
                      : "the proxy's address is limited for everyone");
  }
}

// A small file system of its own (a tmpfs, as root), unmounted at the end.
class SmallDisk {
 public:
  SmallDisk(const std::filesystem::path& where, std::size_t bytes) : where_(where) {
    std::filesystem::create_directories(where_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Fills what is left with one file.
  void fill() {
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(65536, 'x');
    while (filler.write(block.data(), block.size())) {
    }
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

// T8. The disk fills up under the database while 32 clients buy and play
// titles and log in; how much the server writes to its log meanwhile.
void BM_DiskFullLog(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    SmallDisk disk(folder.path() / "disk", std::size_t{8} << 20);
    if (!disk.mounted()) {
      state.SkipWithError("needs root, for a small tmpfs");
      return;
    }
    std::vector<std::string> arguments = {"--db", (folder.path() / "disk" / "db.sqlite3").string()};
    ServiceProcess service(arguments, pinned({}));
    std::vector<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
      Connection connection(service.port());
      const auto answer = connection.exchange(
          api_request("login", R"({"username": "demo", "password": "nuvelta123"})"));
      const std::size_t at = answer ? answer->body.find("\"token\":\"") : std::string::npos;
      if (at != std::string::npos) tokens.push_back(answer->body.substr(at + 9, 64));
    }
    disk.fill();
    const std::size_t lines_before = service.output_lines();
    const std::size_t bytes_before = service.output_bytes();
    const auto start = Clock::now();
    NormalClient normal(service.port());
    std::vector<std::thread> writers;
    for (int t = 0; t < 32; ++t) {
      writers.emplace_back([&, t] {
        Connection connection(service.port());
        const std::string token = tokens.empty() ? "" : tokens[t % tokens.size()];
        for (int i = 0; Clock::now() - start < attack_time(); ++i) {
          const std::string id = std::to_string(i % 65 + 1);
          connection.exchange(i % 2 == 0
                                  ? api_request("purchase", R"({"movie_id": )" + id + "}", token)
                                  : api_request("stream", R"({"movie_id": )" + id + "}", token));
        }
      });
    }
    for (std::thread& thread : writers) thread.join();
    normal.report(state);
    const double lines = static_cast<double>(service.output_lines() - lines_before);
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["log_lines"] = lines;
    state.counters["log_bytes"] = static_cast<double>(service.output_bytes() - bytes_before);
    state.counters["log_lines_per_s"] = lines / spent;
    const bool holds = lines / spent <= 20;
    finish_with(state, service, start, holds,
                holds ? "the log says what fails, a few lines a second" : "the log floods");
  }
}

// T9. Lenient parsing and options: "Transfer-Encoding : chunked", a NUL in
// a header value, page=1%20OR%201=1, --threads 31, --password-checks 9, a
// demo name of 321 bytes, and the poster URLs of a server on "::".
void BM_LenientParsing(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    NormalClient normal(service.port());
    const auto raw = [&](const std::string& bytes) {
      const int fd = open_socket(service.port(), "127.0.0.252");
      send_all(fd, bytes);
      const std::string answer = read_answer(fd, milliseconds(2000));
      close(fd);
      return answer;
    };
    const std::string smuggled = raw(
        "POST /api.php?endpoint=get_hot HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: 5\r\nTransfer-Encoding : chunked\r\n\r\n0\r\n\r\n");
    const std::string nul = raw(std::string("GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nX-A: a") +
                                '\0' + "b\r\n\r\n");
    Connection connection(service.port());
    const auto page = connection.exchange(api_request("movies", {}, {}, "page=1%20OR%201=1"));
    const double te_refused = smuggled.starts_with("HTTP/1.1 400") ? 1 : 0;
    const double nul_refused = nul.starts_with("HTTP/1.1 400") ? 1 : 0;
    const double page_refused =
        page && page->body.find("\"status\":\"error\"") != std::string::npos ? 1 : 0;
    const auto starts = [&](std::vector<std::string> extra) {
      try {
        ScratchDir other;
        start_service(other, std::move(extra));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    };
    const double threads_refused = starts({"--threads", "31"}) ? 0 : 1;
    const double checks_refused = starts({"--password-checks", "9"}) ? 0 : 1;
    const double name_refused = starts({"--demo-user", std::string(321, 'd')}) ? 0 : 1;
    double wildcard_origin = 0;
    try {
      ScratchDir other;
      ServiceProcess wildcard = start_service(other, {"--host", "::"});
      Connection to(wildcard.port());
      const auto movies = to.exchange(api_request("movies", {}, {}, "page=1&limit=50"));
      wildcard_origin =
          movies && movies->body.find("http://127.0.0.1:" + std::to_string(wildcard.port())) !=
                        std::string::npos
              ? 1
              : 0;
    } catch (const std::exception&) {
      wildcard_origin = 0;  // it said it listens elsewhere than documented
    }
    normal.report(state);
    state.counters["te_space_refused"] = te_refused;
    state.counters["nul_refused"] = nul_refused;
    state.counters["page_sql_refused"] = page_refused;
    state.counters["threads_31_refused"] = threads_refused;
    state.counters["password_checks_9_refused"] = checks_refused;
    state.counters["long_demo_name_refused"] = name_refused;
    state.counters["wildcard_origin_127"] = wildcard_origin;
    const bool holds = te_refused + nul_refused + page_refused + threads_refused + checks_refused +
                           name_refused + wildcard_origin ==
                       7;
    finish_with(state, service, start, holds,
                holds ? "every fault is refused, every option as documented"
                      : "some faults are taken kindly");
  }
}

// T9b. 500 connections (from 50 addresses) ask for 64 KiB ranges of the
// clip as fast as they can; the normal client's p99 must stay within 10 ms.
void BM_ParallelRanges(benchmark::State& state) {
  for (auto _ : state) {
    ScratchDir folder;
    ServiceProcess service = start_service(folder);
    const auto start = Clock::now();
    std::atomic<bool> going = true;
    std::atomic<int> ranges = 0;
    std::vector<std::thread> readers;
    for (int t = 0; t < 500; ++t) {
      readers.emplace_back([&, t] {
        Connection connection(Endpoint{"127.0.0.1", service.port()}, seconds(10),
                              attacker_address(t % 50));
        for (int i = 0; going && Clock::now() - start < attack_time(); ++i) {
          const int from = (t + i) % 4 * 65536;
          if (connection.exchange(get_request("/media/clip.webm",
                                              "Range: bytes=" + std::to_string(from) + "-" +
                                                  std::to_string(from + 65535) + "\r\n"),
                                  false)) {
            ++ranges;
          }
        }
      });
    }
    NormalClient normal(service.port());
    while (Clock::now() - start < attack_time()) std::this_thread::sleep_for(milliseconds(50));
    going = false;
    for (std::thread& thread : readers) thread.join();
    normal.report(state);
    state.counters["ranges_per_s"] =
        ranges.load() / std::chrono::duration<double>(Clock::now() - start).count();
    const bool holds = normal.errors() == 0 && normal.p99_ms() <= 10;
    finish_with(state, service, start, holds,
                holds ? "a normal client stays within 10 ms" : "a normal client waits");
  }
}

void register_all() {
  // A server that does not start (an older build without an option) fails
  // its case, not the run.
  const auto add = [](const char* name, void (*function)(benchmark::State&)) {
    return benchmark::RegisterBenchmark(name,
                                        [function](benchmark::State& state) {
                                          try {
                                            function(state);
                                          } catch (const std::exception& error) {
                                            state.SkipWithError(error.what());
                                          }
                                        })
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  add("Attack/compressed_body", BM_CompressedBody);
  add("Attack/multi_range", BM_MultiRange);
  add("Attack/login_flood", BM_LoginFlood)->ArgName("right_password")->Arg(0)->Arg(1);
  add("Attack/1_one_address_holds_connections", BM_OneAddressHoldsConnections);
  add("Attack/2_slow_readers", BM_SlowReaders);
  add("Attack/3_pipelined_slow_readers", BM_PipelinedSlowReaders);
  add("Attack/4_account_locked_by_strangers", BM_AccountLockedByStrangers);
  add("Attack/5_valid_login_flood", BM_ValidLoginFlood);
  add("Attack/6_password_reset_rows", BM_PasswordResetRows);
  add("Attack/7_trickled_heads", BM_TrickledHeads);
  add("Attack/8_descriptors", BM_Descriptors);
  add("Attack/9_lenient_values", BM_LenientValues);
  add("Attack/third_1_strangers_lock_an_account", BM_StrangersLockAnAccount);
  add("Attack/third_2_made_up_names_fill_the_queue", BM_MadeUpNamesFillTheQueue);
  add("Attack/third_3_close_header_holds_the_cap", BM_CloseHeaderHoldsTheCap);
  add("Attack/third_4_idle_connections_hold_the_cap", BM_IdleConnectionsHoldTheCap)
      ->ArgName("cap_1024")
      ->Arg(0)
      ->Arg(1);
  add("Attack/third_5_one_busy_loop", BM_OneBusyLoop);
  add("Attack/third_6_strangers_use_up_resets", BM_StrangersUseUpResets);
  add("Attack/third_7_behind_a_proxy", BM_BehindAProxy);
  add("Attack/third_8_disk_full_log", BM_DiskFullLog);
  add("Attack/third_9_lenient_parsing", BM_LenientParsing);
  add("Attack/third_9_parallel_ranges", BM_ParallelRanges);
}

}  // namespace
}  // namespace nuvelta::bench

int main(int argc, char** argv) {
  // The attacks hold well over a thousand sockets.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  nuvelta::bench::register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
