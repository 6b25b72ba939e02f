#pragma once

#include <QObject>

#include <chrono>
#include <functional>

#include "service/exchange_policy.h"
#include "service/http_client.h"

namespace nuvelta {

// Carries out the transfer of an exchange with the service on a worker
// thread while the UI thread waits for it in a local event loop, so that the
// window keeps painting and follows resizes. Input, whatever its road, and
// deferred deletions are held here, and so is whatever work of the program
// asks to wait (`hold`); all of it runs after the exchange, in the order it
// came, as it would have had the thread been blocked. A request to close the
// window is not held: it ends the program at once.
class ExchangeWait : public QObject {
 public:
  ExchangeWait(std::chrono::milliseconds cursor_delay, QObject* parent);

  bool in_progress() const { return in_progress_; }

  // Runs `request` on a worker thread and returns when it has ended. Closing
  // the application while it runs ends the process at once. `then`, when
  // given, runs on the worker with the result before the transfer returns
  // (reading a large reply there keeps the window answering).
  HttpResult transfer(const HttpRequest& request, const HttpLimits& limits,
                      std::function<void(HttpResult&)> then = {});

  // While an exchange is in progress, keeps `work` until it has ended and
  // gives true; otherwise does nothing and gives false.
  bool hold(std::function<void()> work);

  // Whether the wait cursor is up.
  bool cursor_shown() const { return cursor_shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void schedule_release();
  void release_held();

  std::chrono::milliseconds cursor_delay_;
  HeldWork held_;
  bool in_progress_ = false;
  bool release_posted_ = false;
  bool cursor_shown_ = false;
};

}  // namespace nuvelta
