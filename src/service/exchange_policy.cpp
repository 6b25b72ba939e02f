#include "service/exchange_policy.h"

#include <algorithm>
#include <limits>

namespace nuvelta {

DuringExchange during_exchange(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TabletEnterProximity:
    case QEvent::TabletLeaveProximity:
    case QEvent::NativeGesture: return DuringExchange::HoldInput;
    case QEvent::ShortcutOverride: return DuringExchange::ClaimKey;
    case QEvent::DeferredDelete: return DuringExchange::HoldDeletion;
    // Gestures and drops point into objects of their own that live no
    // longer than the gesture or the drag; nothing here accepts them.
    default: return DuringExchange::Deliver;
  }
}

namespace {

int sign(int value) {
  return (value > 0) - (value < 0);
}

// The direction of a wheel turn, by its angle, or by its pixels when it
// gives no angle.
std::pair<int, int> direction(const HeldInput& input) {
  if (!input.angle_delta.isNull())
    return {sign(input.angle_delta.x()), sign(input.angle_delta.y())};
  return {sign(input.pixel_delta.x()), sign(input.pixel_delta.y())};
}

// Adds up deltas without overflow: a turn of billions of notches scrolls as
// far as one of a million does.
int add_delta(int total, int more) {
  constexpr long long kLimit = std::numeric_limits<int>::max() / 2;
  return static_cast<int>(std::clamp(static_cast<long long>(total) + more, -kLimit, kLimit));
}

QPoint add_deltas(const QPoint& total, const QPoint& more) {
  return {add_delta(total.x(), more.x()), add_delta(total.y(), more.y())};
}

}  // namespace

HeldWork::HeldWork(std::size_t input_room) : input_room_(input_room) {}

bool HeldWork::belongs_to_dropped(const HeldInput& input) const {
  switch (input.kind) {
    case HeldInput::Kind::Release:
    case HeldInput::Kind::DoubleClick: return dropped_.count({input.keyboard, input.code}) != 0;
    case HeldInput::Kind::Motion: return (input.buttons & dropped_buttons_) != 0;
    default: return false;
  }
}

void HeldWork::forget_dropped(const HeldInput& input) {
  if (input.kind != HeldInput::Kind::Release) return;
  dropped_.erase({input.keyboard, input.code});
  if (!input.keyboard) dropped_buttons_ &= ~input.code;
}

void HeldWork::drop(const HeldInput& input) {
  if (input.kind != HeldInput::Kind::Press) return;
  dropped_.insert({input.keyboard, input.code});
  if (!input.keyboard) dropped_buttons_ |= input.code;
}

bool HeldWork::merge_motion(const HeldInput& input) {
  if (queue_.empty() || !queue_.back().input) return false;
  HeldInput& last = *queue_.back().input;
  if (last.kind != HeldInput::Kind::Motion || last.receiver != input.receiver ||
      last.buttons != input.buttons || last.modifiers != input.modifiers) {
    return false;
  }
  last.local = input.local;
  last.global = input.global;
  last.timestamp = input.timestamp;
  return true;
}

bool HeldWork::merge_wheel(const HeldInput& input) {
  // Back over the turns and motions at the end of the queue, to a turn in
  // the same direction for the same receiver.
  for (auto it = queue_.rbegin(); it != queue_.rend() && it->input; ++it) {
    HeldInput& held = *it->input;
    if (held.kind == HeldInput::Kind::Motion) continue;
    if (held.kind != HeldInput::Kind::Wheel) return false;
    if (held.receiver == input.receiver && held.buttons == input.buttons &&
        held.modifiers == input.modifiers && direction(held) == direction(input)) {
      held.angle_delta = add_deltas(held.angle_delta, input.angle_delta);
      held.pixel_delta = add_deltas(held.pixel_delta, input.pixel_delta);
      held.timestamp = input.timestamp;
      return true;
    }
  }
  return false;
}

HeldOutcome HeldWork::hold_input(HeldInput input) {
  if (belongs_to_dropped(input)) {
    forget_dropped(input);
    return HeldOutcome::Dropped;
  }
  if (input.kind == HeldInput::Kind::Motion && merge_motion(input)) return HeldOutcome::Merged;
  if (input.kind == HeldInput::Kind::Wheel && merge_wheel(input)) return HeldOutcome::Merged;
  if (input.kind == HeldInput::Kind::Press && input.aim &&
      std::find(aims_.begin(), aims_.end(), *input.aim) != aims_.end()) {
    drop(input);
    return HeldOutcome::Dropped;
  }
  // A release ends what is already under way (a press held, or one the
  // window took before the exchange), so it keeps its place while the
  // room lasts twice over.
  const std::size_t room = input.kind == HeldInput::Kind::Release ? 2 * input_room_ : input_room_;
  if (input_count_ >= room) {
    drop(input);
    return HeldOutcome::Dropped;
  }
  if (input.kind == HeldInput::Kind::Press && input.aim) aims_.push_back(*input.aim);
  ++input_count_;
  queue_.push_back(Entry{{}, std::move(input)});
  return HeldOutcome::Held;
}

void HeldWork::deliver(const HeldInput& input) {
  if (belongs_to_dropped(input)) {
    forget_dropped(input);
    return;
  }
  if (input.deliver && !input.deliver(input)) drop(input);
}

HeldWork::Work HeldWork::take_next() {
  if (queue_.empty()) return {};
  Entry entry = std::move(queue_.front());
  queue_.pop_front();
  if (queue_.empty()) aims_.clear();
  if (!entry.input) return std::move(entry.work);
  --input_count_;
  return [this, input = std::move(*entry.input)] { deliver(input); };
}

}  // namespace nuvelta
