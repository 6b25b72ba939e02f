#pragma once

// Bounds how many password checks run at once. Each argon2id check takes
// about 64 MiB and a tenth of a second of a core, so a flood of logins
// unbounded would take the memory and every core; only a few wait for a
// turn, and not for long. A turn names one of `slots` helpers
// (PasswordCheckers), which only its holder uses.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace nuvelta::server {

class PasswordGate {
 public:
  PasswordGate(int slots, int max_waiting, std::chrono::milliseconds patience);

  // A turn at a password check, given back when it ends.
  class Pass {
   public:
    Pass() = default;
    Pass(PasswordGate* gate, int slot) : gate_(gate), slot_(slot) {}
    Pass(Pass&& other) noexcept : gate_(other.gate_), slot_(other.slot_) { other.gate_ = nullptr; }
    Pass& operator=(Pass&&) = delete;
    Pass(const Pass&) = delete;
    ~Pass();
    explicit operator bool() const { return gate_ != nullptr; }
    int slot() const { return slot_; }

   private:
    PasswordGate* gate_ = nullptr;
    int slot_ = -1;
  };

  // Waits for a turn; no pass when too many wait already, when none comes
  // within the patience, or once the gate is closed.
  Pass enter();
  // Ends every wait; no more turns are given.
  void close();

  int slots() const { return slots_; }

 private:
  void leave(int slot);

  const int slots_;
  const int max_waiting_;
  const std::chrono::milliseconds patience_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<int> free_;
  int waiting_ = 0;
  bool closed_ = false;
};

// Half the cores, at least one and at most eight: a flood of logins leaves
// the other half to everyone else and peaks at 512 MiB.
int default_password_slots();

}  // namespace nuvelta::server
