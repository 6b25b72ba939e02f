#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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
  // The question the toolkit asks before a key press, whether the focused
  // control wants the key before the shortcuts do: answered yes, so that no
  // shortcut acts now; the key press that follows is held, and its
  // shortcuts are looked up when it is delivered.
  ClaimKey,
  // A deferred deletion: what the waiting code may still use stays until the
  // exchange has ended, and goes then.
  HoldDeletion,
};

DuringExchange during_exchange(QEvent::Type type);

// The place a click was aimed at: the window and the widget it landed on,
// the control that widget drew there, what that control showed and where it
// lay on the screen. Two clicks with equal aims hit one control showing one
// thing.
struct ClickAim {
  const void* window = nullptr;
  const void* widget = nullptr;
  QString control;
  QString shows;
  QRect area;  // on the screen

  bool operator==(const ClickAim&) const = default;
};

// A piece of input held while an exchange is in progress, as the held queue
// sees it: what it is, what it may merge with, and how it is delivered.
struct HeldInput {
  enum class Kind {
    Press,        // a button or a key goes down
    Release,      // ... and comes up
    DoubleClick,  // follows the press it doubles
    Motion,       // the pointer moves
    Wheel,        // the wheel turns
    Other,        // anything else
  };
  Kind kind = Kind::Other;
  // Presses, releases and double clicks: a key's code, or a button's bit.
  bool keyboard = false;
  int code = 0;
  // Motions and wheel turns merge only with their like for the same
  // receiver, buttons and modifiers (compared, never followed).
  const void* receiver = nullptr;
  int buttons = 0;
  int modifiers = 0;
  // A wheel turn: its deltas, which merged turns add up.
  QPoint angle_delta;
  QPoint pixel_delta;
  // Where the pointer was, and when (the last of merged motions).
  QPointF local;
  QPointF global;
  std::uint64_t timestamp = 0;
  // A press of a pointer button: where it was aimed.
  std::optional<ClickAim> aim;
  // Delivers it, as merged; gives false when it was not delivered (its aim
  // no longer holds), so that what belongs to it goes too.
  std::function<bool(const HeldInput&)> deliver;
};

// What the queue did with a piece of held input.
enum class HeldOutcome { Held, Merged, Dropped };

// Work held back while an exchange is in progress, in the order in which it
// came; what is added while held work runs goes to the end. Input is held in
// bounded room: wheel turns merge into one turn for each direction, pointer
// motions into the last one, and past `input_room` pieces input is dropped,
// as a window too busy to read its input loses it. A press that is dropped
// takes its release along; presses aimed at what an earlier held press was
// aimed at count once, as they would had the window answered the first.
class HeldWork {
 public:
  using Work = std::function<void()>;

  explicit HeldWork(std::size_t input_room);

  void hold(Work work) { queue_.push_back(Entry{std::move(work), std::nullopt}); }
  HeldOutcome hold_input(HeldInput input);

  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return queue_.size(); }
  // How many pieces of input wait.
  std::size_t input_count() const { return input_count_; }
  // Takes the oldest piece of work out of the queue (input bound to its
  // delivery); an empty function when there is none.
  Work take_next();

 private:
  struct Entry {
    Work work;
    std::optional<HeldInput> input;
  };
  using Key = std::pair<bool, int>;  // keyboard, code

  bool belongs_to_dropped(const HeldInput& input) const;
  void forget_dropped(const HeldInput& input);
  void drop(const HeldInput& input);
  bool merge_motion(const HeldInput& input);
  bool merge_wheel(const HeldInput& input);
  // Runs the input's delivery, and drops what belongs to it when it is not
  // delivered.
  void deliver(const HeldInput& input);

  std::size_t input_room_;
  std::deque<Entry> queue_;
  std::size_t input_count_ = 0;
  // Presses dropped whose releases have not come yet.
  std::set<Key> dropped_;
  int dropped_buttons_ = 0;
  // The aims of the presses held since the queue was last empty.
  std::vector<ClickAim> aims_;
};

}  // namespace nuvelta
