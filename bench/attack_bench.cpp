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
//
// Targets: no attack raises the server's peak memory (its own and its
// password checkers' together) by more than a few hundred MiB; while any
// of the holes' attacks runs, the normal client has no error and a p99 of
// at most 50 ms (on the development machine, 16 cores), and the service
// keeps answering afterwards. Every attack is bounded in count and time:
// NUVELTA_ATTACK_SECONDS (5 by default, at most 60) long.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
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
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(attack_seconds()));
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
  explicit NormalClient(int port) : port_(port), thread_([this] { run(); }) {}
  ~NormalClient() { stop(); }
  NormalClient(const NormalClient&) = delete;
  NormalClient& operator=(const NormalClient&) = delete;

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void report(benchmark::State& state) {
    stop();
    std::sort(ms_.begin(), ms_.end());
    const auto at = [&](double fraction) {
      return ms_.empty() ? 0.0 : ms_[static_cast<std::size_t>(fraction * (ms_.size() - 1))];
    };
    state.counters["normal_p50_ms"] = at(0.5);
    state.counters["normal_p99_ms"] = at(0.99);
    state.counters["normal_max_ms"] = ms_.empty() ? 0.0 : ms_.back();
    state.counters["normal_requests"] = static_cast<double>(ms_.size());
    state.counters["normal_errors"] = errors_;
  }

 private:
  void run() {
    Connection connection(Endpoint{"127.0.0.1", port_}, seconds(10), std::string(kNormalAddress));
    const std::string page = api_request("movies", {}, {}, "page=1&limit=5");
    const std::string hot = api_request("get_hot");
    // Bounded: the attack's time and a minute more at most.
    const auto until = Clock::now() + attack_time() + seconds(60);
    for (int i = 0; !stopping_ && Clock::now() < until; ++i) {
      const auto start = Clock::now();
      const auto answer = connection.exchange(i % 2 == 0 ? page : hot);
      ms_.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!answer || answer->status != 200 ||
          answer->body.find("\"status\":\"ok\"") == std::string::npos) {
        ++errors_;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  int port_;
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

ServiceProcess start_service(const ScratchDir& folder, std::vector<std::string> extra = {},
                             const std::vector<std::string>& prefix = {}) {
  std::vector<std::string> arguments = {"--db", (folder.path() / "db.sqlite3").string()};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  return ServiceProcess(arguments, prefix);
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
      (login_from(service.port(), attacker_address(1), "demo", "nuvelta123") == "ok" ? nat_ok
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
      others_ok +=
          login_from(service.port(), "127.0.0.251", "other-" + std::to_string(i), "inne-hasło") ==
                  "ok"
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
    state.counters["demo_sessions_kept"] = static_cast<double>(count_rows(
        folder, "SELECT COUNT(*) FROM sessions JOIN users ON users.id = sessions.user_id WHERE "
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
    const std::string head = "GET /api.php HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(14000, 'a');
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
    const int cap = std::regex_search(service.start_output(), found, cap_line)
                        ? std::stoi(found[1])
                        : 0;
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
    std::this_thread::sleep_for(std::max(Clock::duration(0), attack_time() - (Clock::now() - start)));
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
