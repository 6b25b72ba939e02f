#include "core/password_gate.h"

#include <algorithm>
#include <thread>

namespace nuvelta::server {

PasswordGate::PasswordGate(int slots, int max_waiting, std::chrono::milliseconds patience)
    : slots_(std::max(1, slots)), max_waiting_(std::max(0, max_waiting)), patience_(patience) {}

PasswordGate::Pass::~Pass() {
  if (gate_ != nullptr) gate_->leave();
}

PasswordGate::Pass PasswordGate::enter() {
  std::unique_lock lock(mutex_);
  if (closed_) return Pass();
  if (running_ < slots_) {
    ++running_;
    return Pass(this);
  }
  if (waiting_ >= max_waiting_) return Pass();
  ++waiting_;
  const bool turn =
      freed_.wait_for(lock, patience_, [this] { return closed_ || running_ < slots_; });
  --waiting_;
  if (!turn || closed_) return Pass();
  ++running_;
  return Pass(this);
}

void PasswordGate::leave() {
  {
    const std::lock_guard lock(mutex_);
    --running_;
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
  return std::clamp(cores / 2, 1, 8);
}

}  // namespace nuvelta::server
