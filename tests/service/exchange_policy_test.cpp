#include "service/exchange_policy.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(during_exchange(c.type), c.expected) << "event type " << c.type;
  }
}

TEST(HeldWork, RunsInTheOrderHeldAndTakesWhatIsAddedMeanwhileLast) {
  HeldWork held(8);
  std::vector<std::string> ran;
  held.hold([&] { ran.push_back("timer"); });
  held.hold([&] {
    ran.push_back("check");
    held.hold([&] { ran.push_back("added while running"); });
  });
  held.hold([&] { ran.push_back("click"); });
  EXPECT_EQ(held.size(), 3u);
  while (HeldWork::Work work = held.take_next()) work();
  EXPECT_EQ(ran, (std::vector<std::string>{"timer", "check", "click", "added while running"}));
  EXPECT_TRUE(held.empty());
  EXPECT_FALSE(static_cast<bool>(held.take_next()));
}

}  // namespace
}  // namespace nuvelta
