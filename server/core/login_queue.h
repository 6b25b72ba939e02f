#pragma once

// The turns at a password check, shared fairly among client addresses and
// accounts. Each argon2id check takes 64 MiB and a good part of a core's
// tenth of a second, so only a few run at once (one per checker); the
// logins that wait for one stand in a bounded queue instead of being turned
// away at once. A turn goes to the best login that may run:
//   - one whose slow-down (after many failures) is over: it waits in the
//     queue, holding no check;
//   - one whose account has fewer than its share of checks running (two);
//   - first the logins of addresses below their share of the checkers, so
//     that one address (or a NAT) cannot take them all while others wait;
//   - by standing and use: an address's recent failures (an account's own
//     address, which it logged in from, counts as -1) plus the turns it
//     has had lately (decaying by half every kTurnsHalfLife), lowest
//     first; then the address with fewer checks running; then the oldest.
//     So a flood from one address, right passwords too, goes behind
//     everyone else, and an owner behind no stranger's fresh address.
// When the queue is full, a newcomer takes the place of the worst waiting
// login (the highest standing, then the newest) if it stands better, and
// is told to come back otherwise. A login that waits longer than the
// patience (after its slow-down) is told to come back too. So an owner
// logging in from an address that has not failed waits at most for its
// slow-down and a few checks, whatever strangers do.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nuvelta::server {

// Logins waiting for a check at most, and how long each waits at most.
inline constexpr std::size_t kMaxWaitingLogins = 256;
inline constexpr std::chrono::milliseconds kLoginPatience{10'000};
// An address's recent turns count half as much after this.
inline constexpr std::chrono::milliseconds kTurnsHalfLife{2'000};
// A network's failures count half as much after this.
inline constexpr std::chrono::milliseconds kNetworkFailuresHalfLife{10 * 60 * 1'000};

class LoginQueue {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    int slots = 1;          // checks at once (the password checkers)
    int per_account = 2;    // checks of one account at once
    int per_address = 1;    // an address's share while others wait
    std::size_t capacity = kMaxWaitingLogins;
    std::chrono::milliseconds patience = kLoginPatience;
  };

  // A login as the queue sees it.
  struct Candidate {
    std::string address;  // the client's key
    std::string account;  // the account's key (a name that is none counts as one)
    int standing = 0;     // recent failures of the address: lower goes first
    std::uint64_t arrival = 0;
    Clock::time_point ready_at;  // the end of its slow-down
    double recent_turns = 0;     // the address's turns lately (decayed)
    std::string network;         // the address's network ("" for none)
    double network_failures = 0;  // the network's failures lately (decayed)
  };

  // A candidate's standing with its network's failures (login_standing).
  static double standing_of(const Candidate& candidate);

  // Checks running, per address and per account.
  struct Running {
    std::unordered_map<std::string, int> by_address;
    std::unordered_map<std::string, int> by_account;
    int of_address(const std::string& key) const;
    int of_account(const std::string& key) const;
  };

  // Which of `waiting` gets a free turn at `now`, if any (see above).
  static std::optional<std::size_t> choose_next(const std::vector<Candidate>& waiting,
                                                const Running& running, const Settings& settings,
                                                Clock::time_point now);
  // When `newcomer` finds the queue full: the waiting login that gives up
  // its place, or nothing when the newcomer stands no better than the worst
  // (then the newcomer is turned away).
  static std::optional<std::size_t> choose_evicted(const std::vector<Candidate>& waiting,
                                                   const Candidate& newcomer);

  explicit LoginQueue(Settings settings);
  LoginQueue(const LoginQueue&) = delete;
  LoginQueue& operator=(const LoginQueue&) = delete;

  // A turn at a check on one of the checkers (slot), given back when it ends.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& other) noexcept;
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    ~Pass();
    explicit operator bool() const { return queue_ != nullptr; }
    int slot() const { return slot_; }

   private:
    friend class LoginQueue;
    Pass(LoginQueue* queue, int slot, std::string address, std::string account);
    LoginQueue* queue_ = nullptr;
    int slot_ = -1;
    std::string address_;
    std::string account_;
  };

  // Waits for a turn (after `ready_at`); no pass when the login was turned
  // away (the queue full of better ones, or the patience over) or the queue
  // is closed.
  Pass enter(std::string address, std::string account, int standing,
             Clock::time_point ready_at, std::string network = {});
  // A failed check of a login from `network`: its waiting logins, and later
  // ones, stand lower.
  void record_failure(const std::string& network);
  // Ends every wait; no more turns are given.
  void close();

  // Logins waiting now (for tests and the log).
  std::size_t waiting() const;

 private:
  struct Entry {
    Candidate candidate;
    int slot = -1;        // given a turn on this checker
    bool turned_away = false;
  };
  void assign(Clock::time_point now);  // with mutex_ held
  void leave(int slot, const std::string& address, const std::string& account);

  Settings settings_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  std::vector<int> free_slots_;
  Running running_;
  // Turns given to each address lately, decayed, and when last updated.
  struct Turns {
    double count = 0;
    Clock::time_point updated;
  };
  static double decayed(std::unordered_map<std::string, Turns>& counts, const std::string& key,
                        Clock::time_point now, std::chrono::milliseconds half_life);
  double recent_turns(const std::string& address, Clock::time_point now);
  std::unordered_map<std::string, Turns> turns_;
  std::unordered_map<std::string, Turns> network_failures_;
  std::uint64_t next_arrival_ = 0;
  bool closed_ = false;
};

}  // namespace nuvelta::server
