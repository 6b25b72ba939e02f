#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/json.h"
#include "service/service_gateway.h"
#include "support/fake_service.h"

namespace nuvelta::testing {

// An answer that the service keeps back until the test lets it go: an
// exchange that lasts exactly as long as the test needs it to.
class Gate {
 public:
  Gate() = default;
  ~Gate() { open(); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // A handler for the service: waits for the gate (a generous bound in case
  // the test fails first), then answers `body`.
  std::function<FakeService::Reply(const FakeService::Request&)> answer(const Json& body) {
    return [this, text = body.dump()](const FakeService::Request&) {
      std::unique_lock lock(mutex_);
      opened_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
      FakeService::Reply reply;
      reply.body = text;
      return reply;
    };
  }
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// One thing a user does while the window waits, once `ready` holds (at
// once when it is empty).
struct WaitStep {
  std::function<bool()> ready;
  std::function<void()> act;
};

// Runs the steps one after another while the exchange that the test starts
// next is in progress, then opens the gate that keeps its answer back. The
// steps run on a timer of `owner`.
inline void during_the_wait(const ServiceGateway& gateway, Gate& gate, QObject* owner,
                            std::vector<WaitStep> steps) {
  auto remaining = std::make_shared<std::vector<WaitStep>>(std::move(steps));
  auto* poll = new QTimer(owner);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, poll, [&gateway, &gate, poll, remaining] {
    if (!gateway.in_progress()) return;
    while (!remaining->empty()) {
      WaitStep& step = remaining->front();
      if (step.ready && !step.ready()) return;
      step.act();
      remaining->erase(remaining->begin());
    }
    gate.open();
    poll->stop();
    poll->deleteLater();
  });
  poll->start();
}

}  // namespace nuvelta::testing
