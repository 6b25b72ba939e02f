/*
 * Hands out a fixed set of slot numbers, so that no two holders have the same one at a time.
 * enter() takes a number or gives an empty Pass, and a Pass returns its number through leave()
 * when destroyed. The gate must outlive its passes, which keep a plain pointer to it.
 */
#include "core/password_gate.h"

#include <algorithm>
#include <thread>

namespace nuvelta::server {

PasswordGate::PasswordGate(int slots, int max_waiting, std::chrono::milliseconds patience)
    : slots_(std::max(1, slots)), max_waiting_(std::max(0, max_waiting)), patience_(patience) {
  // Pushed from high to low, so that slot 0 is taken first from the back.
  for (int slot = slots_ - 1; slot >= 0; --slot) free_.push_back(slot);
}

PasswordGate::Pass::~Pass() {
  if (gate_ != nullptr) gate_->leave(slot_);
}

PasswordGate::Pass PasswordGate::enter() {
  std::unique_lock lock(mutex_);
  if (closed_) return Pass();
  if (free_.empty()) {
    if (waiting_ >= max_waiting_) return Pass();
    ++waiting_;
    // The wait releases mutex_, so that leave() can add a slot; the predicate is tested again on
    // waking, as a newcomer may have taken it.
    const bool turn =
        freed_.wait_for(lock, patience_, [this] { return closed_ || !free_.empty(); });
    --waiting_;
    if (!turn || closed_) return Pass();
  }
  const int slot = free_.back();
  free_.pop_back();
  return Pass(this, slot);
}

void PasswordGate::leave(int slot) {
  {
    const std::lock_guard lock(mutex_);
    free_.push_back(slot);
  }
  freed_.notify_one();
}

void PasswordGate::close() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  freed_.notify_all();
}

int default_password_slots() {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency() may return 0 when the count is unknown; the clamp still gives 1.
  return std::clamp(cores / 2, 1, 8);
}

}  // namespace nuvelta::server
