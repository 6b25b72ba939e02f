#include "service/exchange_wait.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "service/api_client.h"

namespace nuvelta {

namespace {

// What the worker hands back; the mutex orders its writes before the reads
// of the waiting thread.
struct TransferState {
  std::mutex mutex;
  bool done = false;
  HttpResult result;
};

// Input that a modal window keeps from the others is dropped, as the toolkit
// drops it.
bool blocked_by_modal(QObject* receiver) {
  QWidget* modal = QApplication::activeModalWidget();
  if (modal == nullptr) return false;
  if (auto* widget = qobject_cast<QWidget*>(receiver)) {
    return widget->window() != modal && !modal->isAncestorOf(widget);
  }
  if (auto* window = qobject_cast<QWindow*>(receiver)) {
    return window != modal->windowHandle();
  }
  return false;
}

}  // namespace

ExchangeWait::ExchangeWait(std::chrono::milliseconds cursor_delay, QObject* parent)
    : QObject(parent), cursor_delay_(cursor_delay) {}

bool ExchangeWait::hold(std::function<void()> work) {
  if (!in_progress_) return false;
  held_.hold(std::move(work));
  return true;
}

HttpResult ExchangeWait::transfer(const HttpRequest& request, const HttpLimits& limits,
                                  std::function<void(HttpResult&)> then) {
  auto state = std::make_shared<TransferState>();
  QEventLoop loop;

  in_progress_ = true;
  qApp->installEventFilter(this);
  QTimer cursor_timer;
  cursor_timer.setSingleShot(true);
  connect(&cursor_timer, &QTimer::timeout, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    cursor_shown_ = true;
  });
  cursor_timer.start(cursor_delay_);

  // The worker touches nothing of this thread but the state and the loop's
  // event queue; the loop outlives it, since nothing returns from here
  // before the worker has posted its end.
  std::thread([state, request, limits, then = std::move(then), target = &loop] {
    HttpResult result = run_transfer(request, limits);
    if (then) then(result);
    {
      const std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->done = true;
    }
    // The call is queued under the toolkit's own lock.
    QMetaObject::invokeMethod(target, "quit", Qt::QueuedConnection);
  }).detach();

  // Not QEventLoop::ExcludeUserInputEvents: the toolkit counts the window
  // manager's request to close the window as input and would keep it until
  // the reply came. The filter holds input instead, and lets the close through.
  const int code = loop.exec(QEventLoop::AllEvents);

  bool done = false;
  {
    const std::lock_guard lock(state->mutex);
    done = state->done;
  }
  if (!done) {
    // The application is quitting (its window was closed): every event loop
    // has been told to end, and the program ends now, as it does after its
    // main loop, without waiting for the reply.
    std::fflush(nullptr);
    std::quick_exit(code);
  }

  cursor_timer.stop();
  if (cursor_shown_) {
    QApplication::restoreOverrideCursor();
    cursor_shown_ = false;
  }
  qApp->removeEventFilter(this);
  in_progress_ = false;
  schedule_release();

  const std::lock_guard lock(state->mutex);
  return std::move(state->result);
}

bool ExchangeWait::eventFilter(QObject* watched, QEvent* event) {
  if (!in_progress_) return false;
  switch (during_exchange(event->type())) {
    case DuringExchange::Deliver: return false;
    case DuringExchange::HoldInput: {
      std::shared_ptr<QEvent> copy(event->clone());
      held_.hold([receiver = QPointer<QObject>(watched), copy] {
        if (receiver && !blocked_by_modal(receiver)) QCoreApplication::sendEvent(receiver, copy.get());
      });
      return true;
    }
    case DuringExchange::HoldDeletion:
      held_.hold([target = QPointer<QObject>(watched)] {
        if (target) target->deleteLater();
      });
      return true;
  }
  return false;
}

void ExchangeWait::schedule_release() {
  if (held_.empty() || release_posted_) return;
  release_posted_ = true;
  QMetaObject::invokeMethod(this, [this] { release_held(); }, Qt::QueuedConnection);
}

void ExchangeWait::release_held() {
  release_posted_ = false;
  // An exchange that held work starts ends by posting this again.
  while (!in_progress_) {
    const HeldWork::Work work = held_.take_next();
    if (!work) break;
    work();
  }
}

}  // namespace nuvelta
