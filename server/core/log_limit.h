#pragma once

// The service's own log lines (on stderr), at most a few of each kind a
// second: a fault that hits every request (a full disk) must not write a
// line per request. When a kind may speak again, its line says how many of
// its kind were left out meanwhile.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvelta::server {

// Lines of one kind: this many at once, then one more for every refill.
inline constexpr int kLogBurst = 5;
inline constexpr std::chrono::milliseconds kLogRefill{1'000};

class LogLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit LogLimiter(int burst = kLogBurst, std::chrono::milliseconds refill = kLogRefill);

  // Whether a line of `kind` may be written at `now`; when it may,
  // `dropped` is set to the lines of that kind left out since the last one.
  bool allow(std::string_view kind, Clock::time_point now, std::size_t& dropped);

 private:
  struct Kind {
    double tokens = 0;
    Clock::time_point updated;
    std::size_t dropped = 0;
  };
  int burst_;
  std::chrono::milliseconds refill_;
  std::mutex mutex_;
  std::unordered_map<std::string, Kind> kinds_;
};

// Writes "nuvelta_server: TEXT" to stderr unless lines of `kind` are over
// their rate; safe from any thread.
void log_line(std::string_view kind, std::string_view text);

// The same into `out` (for tests), with the limiter given.
void log_line_to(std::ostream& out, LogLimiter& limiter, std::string_view kind,
                 std::string_view text, LogLimiter::Clock::time_point now);

}  // namespace nuvelta::server
