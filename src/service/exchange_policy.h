#pragma once

#include <QEvent>

#include <cstddef>
#include <deque>
#include <functional>

namespace nuvelta {

// What becomes of an event that arrives while an exchange with the service is
// in progress and the window waits for it in a local event loop.
enum class DuringExchange {
  // Delivered now: painting, exposing, resizing, moving, timers and posted
  // calls (the program's own work checks for itself), closing, focus,
  // hovering, gestures and drops (which nothing here accepts).
  Deliver,
  // A click, key, wheel turn, shortcut or other input, from the window
  // system or any other road: kept and delivered after the exchange.
  HoldInput,
  // A deferred deletion: what the waiting code may still use stays until the
  // exchange has ended, and goes then.
  HoldDeletion,
};

DuringExchange during_exchange(QEvent::Type type);

// Work held back while an exchange is in progress, in the order in which it
// came; what is added while held work runs goes to the end.
class HeldWork {
 public:
  using Work = std::function<void()>;

  void hold(Work work) { queue_.push_back(std::move(work)); }
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // Takes the oldest piece of work out of the queue; an empty function when
  // there is none.
  Work take_next();

 private:
  std::deque<Work> queue_;
};

}  // namespace nuvelta
