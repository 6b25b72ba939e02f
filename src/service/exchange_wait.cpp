#include "service/exchange_wait.h"

#include <qpa/qwindowsysteminterface.h>
#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "service/api_client.h"
#include "service/service_limits.h"
#include "service/shown_control.h"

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

// The top-level widget shown in `window`.
QWidget* widget_of(const QWindow* window) {
  if (window == nullptr) return nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->windowHandle() == window) return top;
  }
  return nullptr;
}

// The window through which input came from the window system: the window it
// came to, or the window of the widget it came to directly (as a test's
// simulated input does); none for input sent by the program.
QWindow* window_road(QObject* watched, const QEvent* event) {
  if (!event->spontaneous()) return nullptr;
  if (auto* window = qobject_cast<QWindow*>(watched)) return window;
  if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window()->windowHandle();
  return nullptr;
}

// The top-level widget that `watched` belongs to.
QWidget* top_level_of(QObject* watched) {
  if (auto* window = qobject_cast<QWindow*>(watched)) return widget_of(window);
  if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window();
  return nullptr;
}

// The widget of `top` under the point of the screen, or `top` itself.
QWidget* widget_under(QWidget* top, const QPoint& global) {
  if (top == nullptr) return nullptr;
  QWidget* widget = top->childAt(top->mapFromGlobal(global));
  return widget != nullptr ? widget : top;
}

// What a click at `global` in the top-level widget `top` is aimed at: the
// widget there and the control it draws there, what that shows and where.
ClickAim aim_at(QWidget* top, const QPoint& global) {
  ClickAim aim;
  aim.window = top;
  QWidget* widget = widget_under(top, global);
  if (widget == nullptr) return aim;
  aim.widget = widget;
  if (const auto* drawn = dynamic_cast<const ShownControls*>(widget)) {
    if (const std::optional<ShownControl> control =
            drawn->shown_control_at(widget->mapFromGlobal(global))) {
      aim.control = control->control;
      aim.shows = control->shows;
      aim.area = QRect(widget->mapToGlobal(control->area.topLeft()), control->area.size());
    }
    return aim;
  }
  aim.control = QString::fromLatin1(widget->metaObject()->className());
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    aim.shows = button->text();
  } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    aim.shows = label->text();
  }
  aim.area = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
  return aim;
}

// Whether a click at `global` would still hit what it was aimed at: no other
// window has come over the point, and the control there is the same one,
// showing the same thing in the same place.
bool still_aimed(const ClickAim& aim, const QPointF& global) {
  QWidget* top = QApplication::topLevelAt(global.toPoint());
  if (top == nullptr || top != aim.window) return false;
  return aim_at(top, global.toPoint()) == aim;
}

// The toolkit takes what the window system says at once, on this thread,
// from the start of one of these until the event it starts arrives (see
// ExchangeWait::eventFilter), so that nothing else the window system says
// meanwhile (in a box that the event opens, say) is taken at once too.
class SynchronousDelivery {
 public:
  explicit SynchronousDelivery(bool& flag) : flag_(flag) {
    flag_ = true;
    QWindowSystemInterface::setSynchronousWindowSystemEvents(true);
  }
  ~SynchronousDelivery() { end(flag_); }
  SynchronousDelivery(const SynchronousDelivery&) = delete;
  SynchronousDelivery& operator=(const SynchronousDelivery&) = delete;

  static void end(bool& flag) {
    if (!flag) return;
    flag = false;
    QWindowSystemInterface::setSynchronousWindowSystemEvents(false);
  }

 private:
  bool& flag_;
};

template <typename Device>
QPointer<Device> device_of(const Device* device) {
  return QPointer<Device>(
      const_cast<Device*>(device));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

const QPointingDevice* pointing_device(const QPointer<QPointingDevice>& device) {
  return device ? device.data() : QPointingDevice::primaryPointingDevice();
}

HeldInput::Kind kind_of(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress: return HeldInput::Kind::Press;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease: return HeldInput::Kind::Release;
    case QEvent::MouseButtonDblClick: return HeldInput::Kind::DoubleClick;
    case QEvent::MouseMove: return HeldInput::Kind::Motion;
    case QEvent::Wheel: return HeldInput::Kind::Wheel;
    default: return HeldInput::Kind::Other;
  }
}

// Delivers a copy of the event to its first receiver, as the program sent it.
std::function<bool(const HeldInput&)> send_copy(QObject* receiver, const QEvent* event) {
  std::shared_ptr<QEvent> copy(event->clone());
  return [receiver = QPointer<QObject>(receiver), copy](const HeldInput& input) {
    if (!receiver || blocked_by_modal(receiver)) return false;
    if (input.aim && !still_aimed(*input.aim, input.global)) return false;
    QCoreApplication::sendEvent(receiver, copy.get());
    return true;
  };
}

}  // namespace

ExchangeWait::ExchangeWait(std::chrono::milliseconds cursor_delay, QObject* parent)
    : QObject(parent), cursor_delay_(cursor_delay), held_(kHeldInputRoom) {}

ExchangeWait::~ExchangeWait() {
  if (filter_installed_) qApp->removeEventFilter(this);
}

bool ExchangeWait::hold(std::function<void()> work) {
  if (!in_progress_) return false;
  held_.hold(std::move(work));
  return true;
}

HttpResult ExchangeWait::transfer(const HttpRequest& request, const HttpLimits& limits) {
  auto state = std::make_shared<TransferState>();
  QEventLoop loop;

  in_progress_ = true;
  // First among the application's filters, so that input is held before
  // any other filter (accessibility's among them) takes it.
  qApp->installEventFilter(this);
  filter_installed_ = true;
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
  std::thread([state, request, limits, target = &loop] {
    HttpResult result = run_transfer(request, limits);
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
  in_progress_ = false;
  update_filter();
  schedule_release();

  const std::lock_guard lock(state->mutex);
  return std::move(state->result);
}

bool ExchangeWait::holding_input() const {
  return in_progress_ || (!delivering_ && held_.input_count() > 0);
}

void ExchangeWait::update_filter() {
  const bool wanted = in_progress_ || held_.input_count() > 0;
  if (wanted == filter_installed_) return;
  if (wanted) {
    qApp->installEventFilter(this);
  } else {
    qApp->removeEventFilter(this);
  }
  filter_installed_ = wanted;
}

bool ExchangeWait::eventFilter(QObject* watched, QEvent* event) {
  const DuringExchange what = during_exchange(event->type());
  // The input being delivered has arrived: what its receiver does, the
  // window system's other events meanwhile take their usual road.
  if (what == DuringExchange::HoldInput) SynchronousDelivery::end(synchronous_);
  switch (what) {
    case DuringExchange::Deliver: return false;
    case DuringExchange::HoldDeletion:
      if (!in_progress_) return false;
      held_.hold([target = QPointer<QObject>(watched)] {
        if (target) target->deleteLater();
      });
      return true;
    case DuringExchange::ClaimKey:
      if (!holding_input()) return false;
      event->accept();
      return true;
    case DuringExchange::HoldInput:
      if (!holding_input()) return false;
      hold_input(watched, event);
      return true;
  }
  return false;
}

void ExchangeWait::count(HeldOutcome outcome) {
  switch (outcome) {
    case HeldOutcome::Held: break;
    case HeldOutcome::Merged: ++tally_.merged; break;
    case HeldOutcome::Dropped: ++tally_.dropped; break;
  }
}

void ExchangeWait::hold_input(QObject* watched, QEvent* event) {
  ++tally_.came;
  const QEvent::Type type = event->type();
  HeldInput input;
  input.kind = kind_of(type);
  QWindow* window = window_road(watched, event);
  QWidget* top = top_level_of(watched);

  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease ||
      type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove) {
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (window != nullptr && type == QEvent::MouseButtonDblClick) {
      // The toolkit makes a double click again from the two presses when
      // they are delivered.
      count(HeldOutcome::Merged);
      return;
    }
    input.code = mouse->button();
    input.buttons = static_cast<int>(mouse->buttons());
    input.modifiers = static_cast<int>(mouse->modifiers());
    input.global = mouse->globalPosition();
    input.timestamp = mouse->timestamp();
    input.receiver = watched;
    if (type == QEvent::MouseButtonPress) input.aim = aim_at(top, input.global.toPoint());
    if (window == nullptr || type == QEvent::MouseButtonDblClick) {
      input.deliver = send_copy(watched, event);
    } else {
      input.deliver = [window = QPointer<QWindow>(window),
                       device = device_of(mouse->pointingDevice()), type,
                       button = mouse->button()](const HeldInput& held) {
        if (!window) return false;
        if (held.aim && !still_aimed(*held.aim, held.global)) return false;
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::SynchronousDelivery>(
            window, static_cast<ulong>(held.timestamp), pointing_device(device),
            window->mapFromGlobal(held.global), held.global, Qt::MouseButtons(held.buttons), button,
            type, Qt::KeyboardModifiers(held.modifiers));
        return true;
      };
    }
  } else if (type == QEvent::Wheel) {
    const auto* wheel = static_cast<const QWheelEvent*>(event);
    input.global = wheel->globalPosition();
    input.local = wheel->position();
    input.timestamp = wheel->timestamp();
    input.buttons = static_cast<int>(wheel->buttons());
    input.modifiers = static_cast<int>(wheel->modifiers());
    input.angle_delta = wheel->angleDelta();
    input.pixel_delta = wheel->pixelDelta();
    // Turns merge for the widget under the pointer: turns over another
    // widget scroll that one.
    input.receiver = window != nullptr
                         ? static_cast<const void*>(widget_under(top, input.global.toPoint()))
                         : static_cast<const void*>(watched);
    if (wheel->phase() != Qt::NoScrollPhase) input.kind = HeldInput::Kind::Other;
    if (window == nullptr) {
      input.deliver = [receiver = QPointer<QObject>(watched),
                       device = device_of(wheel->pointingDevice()), phase = wheel->phase(),
                       inverted = wheel->inverted()](const HeldInput& held) {
        if (!receiver || blocked_by_modal(receiver)) return false;
        QWheelEvent merged(held.local, held.global, held.pixel_delta, held.angle_delta,
                           Qt::MouseButtons(held.buttons), Qt::KeyboardModifiers(held.modifiers),
                           phase, inverted, Qt::MouseEventNotSynthesized, pointing_device(device));
        merged.setTimestamp(held.timestamp);
        QCoreApplication::sendEvent(receiver, &merged);
        return true;
      };
    } else {
      input.deliver = [this, window = QPointer<QWindow>(window),
                       device = device_of(wheel->pointingDevice()), phase = wheel->phase(),
                       inverted = wheel->inverted()](const HeldInput& held) {
        if (!window) return false;
        const SynchronousDelivery now(synchronous_);
        QWindowSystemInterface::handleWheelEvent(
            window, static_cast<ulong>(held.timestamp), pointing_device(device),
            window->mapFromGlobal(held.global), held.global, held.pixel_delta, held.angle_delta,
            Qt::KeyboardModifiers(held.modifiers), phase, Qt::MouseEventNotSynthesized, inverted);
        return true;
      };
    }
  } else if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    input.keyboard = true;
    input.code = key->key();
    input.modifiers = static_cast<int>(key->modifiers());
    input.timestamp = key->timestamp();
    input.receiver = watched;
    if (window == nullptr) {
      input.deliver = send_copy(watched, event);
    } else {
      // A key from the window system goes, as it would have, to the window
      // that has the focus when it is delivered, and there to its focus. A
      // key that came straight to a widget goes by that road while the
      // widget has its window's focus, and otherwise to the widget itself.
      input.deliver = [this, window = QPointer<QWindow>(window),
                       widget = QPointer<QWidget>(qobject_cast<QWidget*>(watched)),
                       from_window = qobject_cast<QWindow*>(watched) != nullptr,
                       copy = send_copy(watched, event), type, code = key->key(),
                       scan = key->nativeScanCode(), virtual_key = key->nativeVirtualKey(),
                       native_modifiers = key->nativeModifiers(), text = key->text(),
                       repeat = key->isAutoRepeat(),
                       repeats = static_cast<ushort>(key->count())](const HeldInput& held) {
        QWindow* target = nullptr;
        if (from_window) {
          target = QGuiApplication::focusWindow() != nullptr ? QGuiApplication::focusWindow()
                                                             : window.data();
        } else if (widget) {
          if (widget->window()->focusWidget() != widget && !widget->isWindow()) return copy(held);
          target = widget->window()->windowHandle();
        }
        if (target == nullptr) return false;
        const SynchronousDelivery now(synchronous_);
        QWindowSystemInterface::handleExtendedKeyEvent(
            target, static_cast<ulong>(held.timestamp), type, code,
            Qt::KeyboardModifiers(held.modifiers), scan, virtual_key, native_modifiers, text,
            repeat, repeats);
        return true;
      };
    }
  } else {
    input.receiver = watched;
    input.deliver = send_copy(watched, event);
  }
  input.deliver = [this, deliver = std::move(input.deliver)](const HeldInput& held) {
    const bool delivered = deliver(held);
    ++(delivered ? tally_.delivered : tally_.refused);
    return delivered;
  };
  count(held_.hold_input(std::move(input)));
}

void ExchangeWait::schedule_release() {
  if (held_.empty() || release_posted_) return;
  release_posted_ = true;
  // On a timer rather than a posted call: the window paints what is due
  // first.
  QTimer::singleShot(0, this, [this] { release_held(); });
}

void ExchangeWait::release_held() {
  release_posted_ = false;
  // A delivery under way (in a box's own loop, say) goes on with the rest.
  if (releasing_) return;
  releasing_ = true;
  std::size_t delivered = 0;
  // An exchange that held work starts ends by posting this again.
  while (!in_progress_) {
    if (delivered == kHeldDeliveryBatch) {
      // The window paints before the next pieces.
      schedule_release();
      break;
    }
    const HeldWork::Work work = held_.take_next();
    if (!work) break;
    delivering_ = true;
    work();
    delivering_ = false;
    ++delivered;
  }
  releasing_ = false;
  if (!in_progress_) update_filter();
}

}  // namespace nuvelta
