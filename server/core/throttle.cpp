/*
 * Limits attempts per string key with three tables: back-off after failures, token buckets, and a
 * memory of recent successes. Each public call that touches a table holds that object's mutex
 * throughout and judges age by the `now` its caller passes in. Expiry needs no timer: old entries
 * are ignored or reset when their key comes up, and otherwise stay until a new key meets a full
 * table and prune() clears space. A pruned key is treated like one never seen.
 */
#include "core/throttle.h"

#include <algorithm>
#include <vector>

namespace nuvelta::server {

namespace {

// Drops every entry `stale` calls stale; when that frees too little, drops
// a tenth of what is left, the oldest first.
template <typename Map, typename Stale, typename Age>
void prune(Map& entries, std::size_t max_keys, Stale stale, Age age) {
  std::erase_if(entries, [&](const auto& item) { return stale(item.second); });
  if (entries.size() < max_keys) return;
  std::vector<std::pair<ThrottleClock::time_point, const std::string*>> by_age;
  by_age.reserve(entries.size());
  for (const auto& [key, entry] : entries) by_age.emplace_back(age(entry), &key);
  // At least one, since the division gives 0 below ten entries; 100,000 entries lose 10,000, so
  // the full scan is not repeated for every new key.
  const std::size_t drop = std::max<std::size_t>(1, entries.size() / 10);
  // Only a partial sort: the `drop` oldest end up in front, in no particular order.
  std::nth_element(by_age.begin(), by_age.begin() + static_cast<std::ptrdiff_t>(drop - 1),
                   by_age.end());
  // Copies, because the pointers in `by_age` lead into the map's own nodes, which erase()
  // destroys.
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < drop; ++i) keys.push_back(*by_age[i].second);
  for (const std::string& key : keys) entries.erase(key);
}

}  // namespace

FailureThrottle::FailureThrottle(Settings settings) : settings_(settings) {}

std::chrono::milliseconds FailureThrottle::wait_after(int failures) const {
  if (failures < settings_.free_failures) return std::chrono::milliseconds(0);
  auto wait = settings_.first_wait;
  // With the default settings 4 failures give 0 s, 5 give 1 s, 6 give 2 s, and 15 reach 1024 s,
  // cut to 900 s. Stopping at the cap also keeps a huge count from overflowing `wait`.
  for (int i = settings_.free_failures; i < failures && wait < settings_.longest_wait; ++i) {
    wait *= 2;
  }
  return std::min(wait, settings_.longest_wait);
}

bool FailureThrottle::allows(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return true;
  if (now - it->second.last >= settings_.forget_after) {
    entries_.erase(it);
    return true;
  }
  // Measured from the last recorded failure; a refused attempt changes nothing here, so asking
  // again does not lengthen the wait.
  return now - it->second.last >= wait_after(it->second.failures);
}

void FailureThrottle::record_failure(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= settings_.max_keys) make_room(now);
    it = entries_.emplace(key, Entry{}).first;
  } else if (now - it->second.last >= settings_.forget_after) {
    // Counting starts over, so this failure becomes the first.
    it->second.failures = 0;
  }
  ++it->second.failures;
  it->second.last = now;
}

void FailureThrottle::forget(const std::string& key) {
  const std::lock_guard lock(mutex_);
  entries_.erase(key);
}

int FailureThrottle::failures(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || now - it->second.last >= settings_.forget_after) return 0;
  return it->second.failures;
}

// The caller must hold `mutex_`, which is not recursive.
void FailureThrottle::make_room(ThrottleClock::time_point now) {
  prune(
      entries_, settings_.max_keys,
      [&](const Entry& entry) { return now - entry.last >= settings_.forget_after; },
      [](const Entry& entry) { return entry.last; });
}

RateLimiter::RateLimiter(int burst, std::chrono::milliseconds refill, std::size_t max_keys)
    : burst_(burst), refill_(refill), max_keys_(max_keys) {}

double RateLimiter::tokens_at(const Entry& entry, ThrottleClock::time_point now) const {
  const double refilled =
      std::chrono::duration<double>(now - entry.updated) / std::chrono::duration<double>(refill_);
  // With a burst of 5 and a refill of 1000 ms, 0.5 tokens become 2.0 after 1500 ms. A `now`
  // earlier than `updated` adds nothing rather than taking tokens away.
  return std::min<double>(burst_, entry.tokens + std::max(0.0, refilled));
}

bool RateLimiter::take(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) {
    if (entries_.size() >= max_keys_) make_room(now);
    it = entries_.emplace(key, Entry{static_cast<double>(burst_), now}).first;
  }
  const double tokens = tokens_at(it->second, now);
  it->second.updated = now;
  if (tokens < 1.0) {
    // Keeps the fraction earned so far, as `updated` has just moved on; without it, frequent
    // refused calls would never add up to a token.
    it->second.tokens = tokens;
    return false;
  }
  it->second.tokens = tokens - 1.0;
  return true;
}

bool RateLimiter::has(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An unknown key counts as a full bucket and gets no entry. A true answer reserves nothing:
  // another thread may take the token first.
  return it == entries_.end() || tokens_at(it->second, now) >= 1.0;
}

void RateLimiter::make_room(ThrottleClock::time_point now) {
  // A bucket that is full again behaves just like a missing one, so dropping it loses nothing.
  prune(
      entries_, max_keys_, [&](const Entry& entry) { return tokens_at(entry, now) >= burst_; },
      [](const Entry& entry) { return entry.updated; });
}

RecentSuccesses::RecentSuccesses(std::chrono::milliseconds remember, std::size_t max_keys)
    : remember_(remember), max_keys_(max_keys) {}

void RecentSuccesses::record(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  // Renewing a key already present does not grow the map, so it needs no room.
  if (last_.size() >= max_keys_ && !last_.contains(key)) {
    prune(
        last_, max_keys_, [&](const ThrottleClock::time_point& at) { return now - at >= remember_; },
        [](const ThrottleClock::time_point& at) { return at; });
  }
  last_[key] = now;
}

bool RecentSuccesses::known(const std::string& key, ThrottleClock::time_point now) {
  const std::lock_guard lock(mutex_);
  const auto it = last_.find(key);
  return it != last_.end() && now - it->second < remember_;
}

}  // namespace nuvelta::server
