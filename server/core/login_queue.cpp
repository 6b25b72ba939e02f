/*
 * Shares a fixed number of slots among waiting logins. enter() blocks its caller until assign()
 * gives its entry a slot or it must give up; the Pass it returns gives the slot back through
 * leave() when destroyed, and leave() runs assign() again for the next one. Choices weigh
 * standing, recent turns and failures, where lower is better. The queue's state is guarded by
 * mutex_, which assign() and decayed() expect to be held already, and waiters sleep on changed_.
 */
#include "core/login_queue.h"

#include "core/protocol.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace nuvelta::server {

int LoginQueue::Running::of_address(const std::string& key) const {
  const auto it = by_address.find(key);
  return it == by_address.end() ? 0 : it->second;
}

int LoginQueue::Running::of_account(const std::string& key) const {
  const auto it = by_account.find(key);
  return it == by_account.end() ? 0 : it->second;
}

std::optional<std::size_t> LoginQueue::choose_next(const std::vector<Candidate>& waiting,
                                                   const Running& running,
                                                   const Settings& settings,
                                                   Clock::time_point now) {
  std::optional<std::size_t> best;
  // Tuples compare from left to right and the smallest wins. With equal standing and both
  // addresses below their share, 0.5 recent turns beat 1.5 even for a later arrival. An address at
  // its share only goes behind the others: it still gets a slot when nobody below theirs can take
  // it.
  const auto key = [&](std::size_t i) {
    const Candidate& c = waiting[i];
    const int address_running = running.of_address(c.address);
    // Below its share first; then standing and use, the address's checks,
    // arrival.
    return std::make_tuple(address_running >= settings.per_address ? 1 : 0,
                           standing_of(c) + c.recent_turns, address_running, c.arrival);
  };
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    const Candidate& c = waiting[i];
    if (c.ready_at > now) continue;
    // Unlike the address's share, this limit is hard: the candidate is passed over even if slots
    // stay free.
    if (running.of_account(c.account) >= settings.per_account) continue;
    if (!best || key(i) < key(*best)) best = i;
  }
  return best;
}

std::optional<std::size_t> LoginQueue::choose_evicted(const std::vector<Candidate>& waiting,
                                                      const Candidate& newcomer) {
  std::optional<std::size_t> worst;
  const auto rank = [](const Candidate& c) { return std::make_tuple(standing_of(c), c.arrival); };
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    if (!worst || rank(waiting[i]) > rank(waiting[*worst])) worst = i;
  }
  // The newcomer gets in only if the worst one waiting is strictly worse: 3 against 2 evicts, 2
  // against 2 does not. Among equals the latest arrival is the worst, so waiting longer protects.
  // With nobody waiting there is no one to evict.
  if (!worst || standing_of(waiting[*worst]) <= standing_of(newcomer)) return std::nullopt;
  return worst;
}

double LoginQueue::standing_of(const Candidate& candidate) {
  return login_standing(candidate.standing, candidate.network_failures);
}

LoginQueue::LoginQueue(Settings settings) : settings_(settings) {
  settings_.slots = std::max(1, settings_.slots);
  settings_.per_account = std::max(1, settings_.per_account);
  settings_.per_address = std::max(1, settings_.per_address);
  // Pushed from the highest down, because slots are taken from the back: slot 0 goes out first.
  for (int slot = settings_.slots - 1; slot >= 0; --slot) free_slots_.push_back(slot);
}

LoginQueue::Pass::Pass(LoginQueue* queue, int slot, std::string address, std::string account)
    : queue_(queue), slot_(slot), address_(std::move(address)), account_(std::move(account)) {}

LoginQueue::Pass::Pass(Pass&& other) noexcept
    : queue_(other.queue_),
      slot_(other.slot_),
      address_(std::move(other.address_)),
      account_(std::move(other.account_)) {
  // Leaves one owner for the slot. enter() returns its pass with mutex_ held, so a moved-from pass
  // that still called leave() would lock it a second time, besides freeing the slot twice.
  other.queue_ = nullptr;
}

// The queue is reached through a plain pointer, so it must outlive the passes it gave out.
LoginQueue::Pass::~Pass() {
  if (queue_ != nullptr) queue_->leave(slot_, address_, account_);
}

double LoginQueue::decayed(std::unordered_map<std::string, Turns>& counts,
                           const std::string& key, Clock::time_point now,
                           std::chrono::milliseconds half_life) {
  const auto it = counts.find(key);
  if (it == counts.end()) return 0;
  const double halves = std::chrono::duration<double>(now - it->second.updated) /
                        std::chrono::duration<double>(half_life);
  // Halves the count for each half-life gone by: 4 becomes 1 after two. Storing the result with
  // its new time keeps this exact however often it is called. A count of 1 falls below 0.01 within
  // seven half-lives and is then erased, so references into the map must be taken after this call.
  it->second.count *= std::exp2(-std::max(0.0, halves));
  it->second.updated = now;
  if (it->second.count < 0.01) {
    counts.erase(it);
    return 0;
  }
  return it->second.count;
}

double LoginQueue::recent_turns(const std::string& address, Clock::time_point now) {
  return decayed(turns_, address, now, kTurnsHalfLife);
}

void LoginQueue::record_failure(const std::string& network) {
  if (network.empty()) return;
  const std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Bounded: when there are many, those that count for less than one go.
  constexpr std::size_t kMaxNetworks = 100'000;
  // A network already known is counted even when the map is full; a new one is left out if no
  // entry has faded enough. The keys are gathered first because erasing inside the loop would
  // invalidate its iterator.
  if (network_failures_.size() >= kMaxNetworks && !network_failures_.contains(network)) {
    std::vector<std::string> faded;
    for (const auto& [key, count] : network_failures_) {
      const double halves = std::chrono::duration<double>(now - count.updated) /
                            std::chrono::duration<double>(kNetworkFailuresHalfLife);
      if (count.count * std::exp2(-std::max(0.0, halves)) < 1) faded.push_back(key);
    }
    for (const std::string& key : faded) network_failures_.erase(key);
    if (network_failures_.size() >= kMaxNetworks) return;
  }
  // Decay comes before the addition, so that the new failure counts in full: 3 from one half-life
  // ago become 1.5, then 2.5.
  decayed(network_failures_, network, now, kNetworkFailuresHalfLife);
  Turns& failures = network_failures_[network];
  failures.count += 1;
  failures.updated = now;
}

void LoginQueue::assign(Clock::time_point now) {
  bool given = false;
  // One slot is given per round, and the candidates are rebuilt each time, since a turn changes
  // the running counts and recent turns that the next choice depends on. `waiting` and `entries`
  // share their indexes.
  while (!free_slots_.empty()) {
    std::vector<Candidate> waiting;
    std::vector<Entry*> entries;
    for (Entry& entry : entries_) {
      if (entry.slot >= 0 || entry.turned_away) continue;
      entry.candidate.recent_turns = recent_turns(entry.candidate.address, now);
      entry.candidate.network_failures =
          entry.candidate.network.empty()
              ? 0
              : decayed(network_failures_, entry.candidate.network, now, kNetworkFailuresHalfLife);
      waiting.push_back(entry.candidate);
      entries.push_back(&entry);
    }
    const std::optional<std::size_t> next = choose_next(waiting, running_, settings_, now);
    if (!next) break;
    Entry& chosen = *entries[*next];
    chosen.slot = free_slots_.back();
    free_slots_.pop_back();
    ++running_.by_address[chosen.candidate.address];
    ++running_.by_account[chosen.candidate.account];
    recent_turns(chosen.candidate.address, now);
    Turns& turns = turns_[chosen.candidate.address];
    // Counted when given, not when finished, so the next round already sees it: of two addresses
    // otherwise equal, the one just served now ranks behind.
    turns.count += 1;
    turns.updated = now;
    given = true;
  }
  // All waiters share one condition variable, so each is woken to see whether its own entry has a
  // slot.
  if (given) changed_.notify_all();
}

LoginQueue::Pass LoginQueue::enter(std::string address, std::string account, int standing,
                                   Clock::time_point ready_at, std::string network) {
  std::unique_lock lock(mutex_);
  if (closed_) return Pass();
  Candidate newcomer;
  newcomer.address = std::move(address);
  newcomer.account = std::move(account);
  newcomer.standing = standing;
  newcomer.arrival = next_arrival_++;
  newcomer.ready_at = ready_at;
  newcomer.network = std::move(network);
  const auto arrived = Clock::now();
  newcomer.network_failures =
      newcomer.network.empty()
          ? 0
          : decayed(network_failures_, newcomer.network, arrived, kNetworkFailuresHalfLife);
  std::size_t waiting = 0;
  // Entries that have a slot or were turned away stay in the list until their own thread wakes and
  // removes them, so they must not count towards the capacity.
  for (const Entry& entry : entries_) waiting += entry.slot < 0 && !entry.turned_away ? 1 : 0;
  if (waiting >= settings_.capacity) {
    std::vector<Candidate> candidates;
    std::vector<Entry*> entries;
    for (Entry& entry : entries_) {
      if (entry.slot >= 0 || entry.turned_away) continue;
      entry.candidate.network_failures =
          entry.candidate.network.empty()
              ? 0
              : decayed(network_failures_, entry.candidate.network, arrived,
                        kNetworkFailuresHalfLife);
      candidates.push_back(entry.candidate);
      entries.push_back(&entry);
    }
    const std::optional<std::size_t> evicted = choose_evicted(candidates, newcomer);
    if (!evicted) return Pass();
    // Only marked here: the thread waiting on that entry still holds an iterator to it and erases
    // it itself.
    entries[*evicted]->turned_away = true;
    changed_.notify_all();
  }
  const auto entry = entries_.insert(entries_.end(), Entry{std::move(newcomer)});
  // Patience runs from ready_at, not from arrival: a slow-down of 3 s and a patience of 10 s end
  // the wait 13 s after it began.
  const Clock::time_point deadline = ready_at + settings_.patience;
  assign(Clock::now());
  for (;;) {
    // Looked at before the deadline, so a turn given at the last moment is still used.
    if (entry->slot >= 0 && !closed_) {
      const int slot = entry->slot;
      Pass pass(this, slot, entry->candidate.address, entry->candidate.account);
      entries_.erase(entry);
      return pass;
    }
    const auto now = Clock::now();
    if (closed_ || entry->turned_away || now >= deadline) {
      // An entry with a slot gets this far only once the queue is closed, as otherwise it has
      // returned above.
      if (entry->slot >= 0) {
        // Given a turn just as it gave up: the turn goes on to another.
        free_slots_.push_back(entry->slot);
        --running_.by_address[entry->candidate.address];
        --running_.by_account[entry->candidate.account];
      }
      entries_.erase(entry);
      assign(now);
      return Pass();
    }
    // Its slow-down may end meanwhile: then it looks for a free turn.
    const Clock::time_point wake = now < ready_at ? std::min(ready_at, deadline) : deadline;
    changed_.wait_until(lock, wake);
    // No other thread is woken by the end of this slow-down, so the waiter itself has to ask for a
    // slot that may have been free all along.
    if (Clock::now() >= ready_at) assign(Clock::now());
  }
}

void LoginQueue::leave(int slot, const std::string& address, const std::string& account) {
  const std::lock_guard lock(mutex_);
  free_slots_.push_back(slot);
  // Erased at zero so that the maps hold only addresses and accounts with checks running; a
  // missing key reads as 0.
  if (--running_.by_address[address] <= 0) running_.by_address.erase(address);
  if (--running_.by_account[account] <= 0) running_.by_account.erase(account);
  assign(Clock::now());
}

void LoginQueue::close() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the mutex so that a waiter cannot miss it between its check and its sleep. Waiters
    // then get an empty pass, while passes already given out stay valid and still return their
    // slots.
    closed_ = true;
  }
  changed_.notify_all();
}

std::size_t LoginQueue::waiting() const {
  const std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Entry& entry : entries_) count += entry.slot < 0 && !entry.turned_away ? 1 : 0;
  return count;
}

}  // namespace nuvelta::server
