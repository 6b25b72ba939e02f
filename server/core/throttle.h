#pragma once

// Limits on how often a client may try something, kept in memory per key
// (an account, an e-mail address, a client's IP address). The number of keys
// kept is bounded, so that the limits cannot themselves exhaust memory.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace nuvelta::server {

using ThrottleClock = std::chrono::steady_clock;

// Exponential back-off after repeated failures: the first `free_failures`
// cost nothing; after them each further attempt must wait `first_wait`,
// twice as long after every further failure, at most `longest_wait`. A key
// is forgotten `forget_after` after its last failure.
class FailureThrottle {
 public:
  struct Settings {
    int free_failures = 5;
    std::chrono::milliseconds first_wait{1'000};
    std::chrono::milliseconds longest_wait{15 * 60 * 1'000};
    std::chrono::milliseconds forget_after{60 * 60 * 1'000};
    std::size_t max_keys = 100'000;
  };

  explicit FailureThrottle(Settings settings);

  // Whether an attempt for `key` may be made at `now`.
  bool allows(const std::string& key, ThrottleClock::time_point now);
  void record_failure(const std::string& key, ThrottleClock::time_point now);
  void forget(const std::string& key);
  // The failures in a row recorded for `key` and not yet forgotten at `now`.
  int failures(const std::string& key, ThrottleClock::time_point now);

  // How long an attempt must wait after `failures` failures in a row.
  std::chrono::milliseconds wait_after(int failures) const;

 private:
  struct Entry {
    int failures = 0;
    ThrottleClock::time_point last;
  };
  void make_room(ThrottleClock::time_point now);

  Settings settings_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// A token bucket per key: at most `burst` events at once, and one more for
// every `refill` that passes.
class RateLimiter {
 public:
  RateLimiter(int burst, std::chrono::milliseconds refill, std::size_t max_keys = 100'000);

  // Takes one event for `key` at `now`; false when the key has none left.
  bool take(const std::string& key, ThrottleClock::time_point now);
  // Whether `key` has an event left at `now`, taking none.
  bool has(const std::string& key, ThrottleClock::time_point now);

 private:
  struct Entry {
    double tokens = 0;
    ThrottleClock::time_point updated;
  };
  double tokens_at(const Entry& entry, ThrottleClock::time_point now) const;
  void make_room(ThrottleClock::time_point now);

  int burst_;
  std::chrono::milliseconds refill_;
  std::size_t max_keys_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// Keys that succeeded recently (an account from an address it has logged
// in from): remembered for `remember` after the last success, at most
// `max_keys` of them (the oldest go first).
class RecentSuccesses {
 public:
  explicit RecentSuccesses(std::chrono::milliseconds remember, std::size_t max_keys = 100'000);
  void record(const std::string& key, ThrottleClock::time_point now);
  bool known(const std::string& key, ThrottleClock::time_point now);

 private:
  std::chrono::milliseconds remember_;
  std::size_t max_keys_;
  std::mutex mutex_;
  std::unordered_map<std::string, ThrottleClock::time_point> last_;
};

}  // namespace nuvelta::server
