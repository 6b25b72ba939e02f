/*
 * Tests what becomes of events and work while an exchange with the service runs. during_exchange
 * sorts event types into those delivered at once and those that wait, and HeldWork queues what
 * waits: program work enters through hold, input through hold_input, and both leave through
 * take_next in one common order. Recorder builds input whose delivery writes a line of text, so
 * merging, dropping and refusing can be compared as lists of strings. A queue is drained by
 * calling take_next until it returns an empty Work.
 */
#include "service/exchange_policy.h"

#include <gtest/gtest.h>

#include <QRect>

#include <string>
#include <vector>

namespace nuvelta {
namespace {

struct Case {
  QEvent::Type type;
  DuringExchange expected;
};

TEST(DuringExchange, LetsThroughWhatKeepsTheWindowAliveAndHoldsInputAndDeletions) {
  const Case cases[] = {
      // The window keeps painting and follows the window system.
      {QEvent::Paint, DuringExchange::Deliver},
      {QEvent::UpdateRequest, DuringExchange::Deliver},
      {QEvent::Expose, DuringExchange::Deliver},
      {QEvent::Resize, DuringExchange::Deliver},
      {QEvent::Move, DuringExchange::Deliver},
      {QEvent::LayoutRequest, DuringExchange::Deliver},
      {QEvent::Show, DuringExchange::Deliver},
      {QEvent::Hide, DuringExchange::Deliver},
      {QEvent::Close, DuringExchange::Deliver},
      {QEvent::FocusIn, DuringExchange::Deliver},
      {QEvent::Enter, DuringExchange::Deliver},
      {QEvent::HoverMove, DuringExchange::Deliver},
      {QEvent::WindowActivate, DuringExchange::Deliver},
      // Timers and posted calls run; the program's own work holds itself.
      {QEvent::Timer, DuringExchange::Deliver},
      {QEvent::MetaCall, DuringExchange::Deliver},
      {QEvent::Quit, DuringExchange::Deliver},
      // Drops and gestures point into objects that do not outlive them.
      {QEvent::Drop, DuringExchange::Deliver},
      {QEvent::Gesture, DuringExchange::Deliver},
      // Input waits.
      {QEvent::MouseButtonPress, DuringExchange::HoldInput},
      {QEvent::MouseButtonRelease, DuringExchange::HoldInput},
      {QEvent::MouseButtonDblClick, DuringExchange::HoldInput},
      {QEvent::MouseMove, DuringExchange::HoldInput},
      {QEvent::Wheel, DuringExchange::HoldInput},
      {QEvent::KeyPress, DuringExchange::HoldInput},
      {QEvent::KeyRelease, DuringExchange::HoldInput},
      {QEvent::Shortcut, DuringExchange::HoldInput},
      {QEvent::ContextMenu, DuringExchange::HoldInput},
      {QEvent::InputMethod, DuringExchange::HoldInput},
      {QEvent::TouchBegin, DuringExchange::HoldInput},
      {QEvent::TabletPress, DuringExchange::HoldInput},
      {QEvent::TabletEnterProximity, DuringExchange::HoldInput},
      // The question before a key press is answered for the key, so that
      // its shortcuts are looked up only when it is delivered.
      {QEvent::ShortcutOverride, DuringExchange::ClaimKey},
      // Nothing the waiting code uses goes away.
      {QEvent::DeferredDelete, DuringExchange::HoldDeletion},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the printed type
    // tells which row failed.
    EXPECT_EQ(during_exchange(c.type), c.expected) << "event type " << c.type;
  }
}

TEST(HeldWork, RunsInTheOrderHeldAndTakesWhatIsAddedMeanwhileLast) {
  HeldWork held(8);
  std::vector<std::string> ran;
  held.hold([&] { ran.push_back("timer"); });
  // This piece adds to the queue from inside its own run. The addition must land behind "click",
  // which was already waiting, and must still be reached by the same draining loop.
  held.hold([&] {
    ran.push_back("check");
    held.hold([&] { ran.push_back("added while running"); });
  });
  held.hold([&] { ran.push_back("click"); });
  EXPECT_EQ(held.size(), 3u);
  while (HeldWork::Work work = held.take_next()) work();
  EXPECT_EQ(ran, (std::vector<std::string>{"timer", "check", "click", "added while running"}));
  EXPECT_TRUE(held.empty());
  // An empty queue hands out a Work that tests false. The draining loops depend on this to end.
  EXPECT_FALSE(static_cast<bool>(held.take_next()));
}

// Held input that records its deliveries as text.
struct Recorder {
  std::vector<std::string> delivered;
  // Whether a press's aim still holds when it is delivered.
  bool aims_hold = true;

  HeldInput input(HeldInput::Kind kind, const std::string& name) {
    HeldInput held;
    held.kind = kind;
    // The callback keeps a pointer to this Recorder, so the Recorder has to stay in place until
    // the queue has been drained.
    held.deliver = [this, name, kind](const HeldInput& in) {
      // Returning false reports that the press was not carried out. Only a press that has an aim
      // can be refused this way; a press without one is recorded whatever aims_hold says.
      if (kind == HeldInput::Kind::Press && in.aim && !aims_hold) return false;
      std::string text = name;
      if (kind == HeldInput::Kind::Wheel) {
        // The amount is read from the piece as delivered, not from the one first built, so merged
        // turns show their sum: three turns of -120 read "wheel -360".
        text += " " + std::to_string(in.angle_delta.y());
      }
      if (kind == HeldInput::Kind::Motion) {
        text += " " + std::to_string(static_cast<int>(in.global.x()));
      }
      delivered.push_back(text);
      return true;
    };
    return held;
  }
  // The receiver serves only as an identity here: the callback never looks behind the pointer, so
  // the address of any object will do.
  HeldInput wheel(int delta, const void* over = nullptr) {
    HeldInput held = input(HeldInput::Kind::Wheel, "wheel");
    held.angle_delta = QPoint(0, delta);
    held.receiver = over;
    return held;
  }
  HeldInput motion(int x) {
    HeldInput held = input(HeldInput::Kind::Motion, "motion");
    held.global = QPointF(x, 0);
    return held;
  }
  HeldInput button(HeldInput::Kind kind, const std::string& name, const QString& control = {}) {
    HeldInput held = input(kind, name);
    held.code = Qt::LeftButton;
    // Only a press with a named control gets an aim. The other fields of the aim are the same each
    // time, so two presses differ in aim exactly when their control names differ.
    if (kind == HeldInput::Kind::Press && !control.isEmpty()) {
      held.aim =
          ClickAim{nullptr, nullptr, control, QStringLiteral("record 1"), QRect(0, 0, 10, 10)};
    }
    return held;
  }
  HeldInput key(HeldInput::Kind kind, int code) {
    HeldInput held = input(
        kind, (kind == HeldInput::Kind::Press ? "press " : "release ") + std::to_string(code));
    // Mouse buttons and keys share the code field, and this flag says which is meant.
    // Qt::LeftButton has the value 1, which the test of the room also uses as a key code.
    held.keyboard = true;
    held.code = code;
    return held;
  }
};

// Asks for the next piece only after the last one has run, so work added by a running piece is
// delivered too.
void deliver_all(HeldWork& held) {
  while (HeldWork::Work work = held.take_next()) work();
}

TEST(HeldWork, WheelTurnsMergeIntoOneForEachDirectionAndReceiverAndMotionsIntoTheLast) {
  struct Case {
    const char* what;
    std::vector<std::string>
        steps;  // "+" a turn down, "-" up, "m" a motion, "o" a turn elsewhere, "k" a key
    std::vector<std::string> delivered;
  };
  // In "turns both ways" each turn joins the earlier piece of its own direction, although one of
  // the other direction lies between, giving -240 and 240. Motions do not part turns either: three
  // turns add up to -360, and of the positions 2, 4 and 6 only the last remains. A key does part
  // them, since a turn made after the key must not take effect before it.
  const Case cases[] = {
      {"turns one way", {"+", "+", "+"}, {"wheel -360"}},
      {"turns both ways", {"+", "-", "+", "-"}, {"wheel -240", "wheel 240"}},
      {"motions between turns", {"+", "m", "+", "m", "+", "m"}, {"wheel -360", "motion 6"}},
      {"another receiver", {"+", "o", "+"}, {"wheel -240", "wheel -120"}},
      {"a key between", {"+", "k", "+"}, {"wheel -120", "press 65", "wheel -120"}},
  };
  // Only the address matters: it differs from the null receiver of the other turns.
  const int elsewhere = 0;
  for (const Case& c : cases) {
    Recorder recorder;
    HeldWork held(100);
    int x = 0;
    for (const std::string& step : c.steps) {
      if (step == "+") held.hold_input(recorder.wheel(-120));
      if (step == "-") held.hold_input(recorder.wheel(120));
      if (step == "o") held.hold_input(recorder.wheel(-120, &elsewhere));
      if (step == "m") held.hold_input(recorder.motion(x += 2));
      if (step == "k") held.hold_input(recorder.key(HeldInput::Kind::Press, 65));
    }
    deliver_all(held);
    EXPECT_EQ(recorder.delivered, c.delivered) << c.what;
  }
}

TEST(HeldWork, TwoHundredThousandTurnsTakeOnePlace) {
  Recorder recorder;
  HeldWork held(300);
  for (int turn = 0; turn < 200'000; ++turn) held.hold_input(recorder.wheel(-120));
  // Merged turns take no further room, so none is dropped although far more come than the 300
  // places. The sum, 200,000 times -120, is -24,000,000 and still fits an int.
  EXPECT_EQ(held.input_count(), 1u);
  deliver_all(held);
  EXPECT_EQ(recorder.delivered, std::vector<std::string>{"wheel -24000000"});
}

TEST(HeldWork, InputPastTheRoomIsDroppedAndADroppedPressTakesItsRelease) {
  Recorder recorder;
  // Counted in pieces, not keys: two presses and two releases fill it. The release of key 9 is
  // then held as a fifth piece, because its press was not one that this queue dropped.
  HeldWork held(4);
  // Two keys fill the room; the third goes whole, press and release.
  for (int code = 1; code <= 3; ++code) {
    held.hold_input(recorder.key(HeldInput::Kind::Press, code));
    held.hold_input(recorder.key(HeldInput::Kind::Release, code));
  }
  // A release whose press the window took before the exchange keeps its place.
  EXPECT_EQ(held.hold_input(recorder.key(HeldInput::Kind::Release, 9)), HeldOutcome::Held);
  deliver_all(held);
  EXPECT_EQ(recorder.delivered, (std::vector<std::string>{"press 1", "release 1", "press 2",
                                                          "release 2", "release 9"}));
}

TEST(HeldWork, PressesAimedAtOneControlCountOnce) {
  Recorder recorder;
  HeldWork held(100);
  // The 200 pairs are 400 pieces, four times the room, yet nothing is crowded out: a repeated
  // press on the same control is left out together with its release, and "open" still finds a
  // place.
  for (int i = 0; i < 200; ++i) {
    held.hold_input(
        recorder.button(HeldInput::Kind::Press, "press details", QStringLiteral("details")));
    held.hold_input(recorder.button(HeldInput::Kind::Release, "release"));
  }
  held.hold_input(recorder.button(HeldInput::Kind::Press, "press open", QStringLiteral("open")));
  held.hold_input(recorder.button(HeldInput::Kind::Release, "release"));
  deliver_all(held);
  EXPECT_EQ(recorder.delivered,
            (std::vector<std::string>{"press details", "release", "press open", "release"}));
  // Once everything held has gone, a new wait counts anew.
  held.hold_input(
      recorder.button(HeldInput::Kind::Press, "press details", QStringLiteral("details")));
  deliver_all(held);
  EXPECT_EQ(recorder.delivered.back(), "press details");
}

TEST(HeldWork, APressWhoseAimNoLongerHoldsGoesWithItsReleaseAndItsDrag) {
  Recorder recorder;
  // Makes the delivery of the press return false, as if its control had gone by then.
  recorder.aims_hold = false;
  HeldWork held(100);
  held.hold_input(recorder.button(HeldInput::Kind::Press, "press", QStringLiteral("details")));
  HeldInput drag = recorder.motion(5);
  // The held left button marks this motion as part of the press's drag, so it goes when the press
  // is refused. The motion to 9 has no button down and comes after the release, so it is
  // delivered.
  drag.buttons = Qt::LeftButton;
  held.hold_input(std::move(drag));
  held.hold_input(recorder.button(HeldInput::Kind::Release, "release"));
  held.hold_input(recorder.motion(9));
  deliver_all(held);
  EXPECT_EQ(recorder.delivered, std::vector<std::string>{"motion 9"});
}

TEST(HeldWork, ProgramWorkAndInputKeepTheirOrder) {
  Recorder recorder;
  HeldWork held(100);
  // Program work and input write to the same list, which makes their order relative to each other
  // visible.
  std::vector<std::string>& ran = recorder.delivered;
  held.hold([&] { ran.push_back("rebuild"); });
  held.hold_input(recorder.button(HeldInput::Kind::Press, "press", QStringLiteral("details")));
  held.hold([&] { ran.push_back("timer"); });
  held.hold_input(recorder.button(HeldInput::Kind::Release, "release"));
  // Four pieces wait, but only the two input pieces are counted; work passed to hold is left out
  // of this number.
  EXPECT_EQ(held.input_count(), 2u);
  deliver_all(held);
  EXPECT_EQ(ran, (std::vector<std::string>{"rebuild", "press", "timer", "release"}));
}

}  // namespace
}  // namespace nuvelta
