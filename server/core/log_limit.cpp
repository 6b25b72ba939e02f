/*
 * Lets each kind of log line spend tokens that come back with time, and counts the lines refused
 * in between. log_line() hands one limiter, shared by the whole process, to log_line_to(), which
 * writes only when allow() agrees and adds the count of lines left out.
 */
#include "core/log_limit.h"

#include <algorithm>
#include <iostream>

namespace nuvelta::server {

LogLimiter::LogLimiter(int burst, std::chrono::milliseconds refill)
    : burst_(std::max(1, burst)), refill_(refill) {}

bool LogLimiter::allow(std::string_view kind, Clock::time_point now, std::size_t& dropped) {
  const std::lock_guard lock(mutex_);
  auto it = kinds_.find(std::string(kind));
  if (it == kinds_.end()) {
    // Kinds are few and fixed (named in the code), so the map stays small.
    it = kinds_.emplace(std::string(kind), Kind{static_cast<double>(burst_), now, 0}).first;
  }
  Kind& entry = it->second;
  const double refilled = std::chrono::duration<double>(now - entry.updated) /
                          std::chrono::duration<double>(refill_);
  // With a burst of 5 and a refill of 1000 ms, five lines pass at once and a sixth is counted; a
  // second later one token is back and that line reports 1. The inner max covers a `now` taken
  // before another thread's later update.
  entry.tokens = std::min<double>(burst_, entry.tokens + std::max(0.0, refilled));
  entry.updated = now;
  if (entry.tokens < 1.0) {
    ++entry.dropped;
    return false;
  }
  entry.tokens -= 1.0;
  dropped = entry.dropped;
  entry.dropped = 0;
  return true;
}

void log_line_to(std::ostream& out, LogLimiter& limiter, std::string_view kind,
                 std::string_view text, LogLimiter::Clock::time_point now) {
  std::size_t dropped = 0;
  if (!limiter.allow(kind, now, dropped)) return;
  std::string line = "nuvelta_server: ";
  line.append(text);
  if (dropped > 0) {
    line.append(" (").append(std::to_string(dropped)).append(" more like it not written)");
  }
  line += '\n';
  out << line << std::flush;
}

void log_line(std::string_view kind, std::string_view text) {
  static LogLimiter limiter;
  log_line_to(std::cerr, limiter, kind, text, LogLimiter::Clock::now());
}

}  // namespace nuvelta::server
