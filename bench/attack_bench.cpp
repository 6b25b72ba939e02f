// What cheap hostile requests cost the reference service: its peak memory
// (VmHWM) under each, whether it answered, and for the login floods how
// slow the catalogue became meanwhile. Each attack runs on a fresh server.
//
//   build/release/bench/nuvelta_attack_bench
//
// Targets: none of these attacks should raise the server's peak memory
// (its own and its password checkers' together) by more than a few hundred
// MiB, and it keeps answering.

#include <benchmark/benchmark.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "service_driver.h"

namespace nuvelta::bench {
namespace {

using Clock = std::chrono::steady_clock;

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

BENCHMARK(BM_CompressedBody)
    ->Name("Attack/compressed_body")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultiRange)
    ->Name("Attack/multi_range")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginFlood)
    ->Name("Attack/login_flood")
    ->ArgName("right_password")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvelta::bench

BENCHMARK_MAIN();
