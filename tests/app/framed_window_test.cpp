// The main window with a frame around it: the frame, known only once the
// window is shown, counts when the window is fitted to the screen.
#include <QMainWindow>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;

class FramedWindowTest : public testing::AppTest {};

TEST_F(FramedWindowTest, FitsWithItsFrameOnceTheFrameIsKnown) {
  const QRect laptop(0, 0, 1366, 768);
  start_and_settle([&](AppOptions& options) { options.available_geometry = laptop; });
  ASSERT_TRUE(testing::wait_until([&] { return root->frameGeometry() != root->geometry(); }));
  ASSERT_TRUE(testing::wait_until([&] { return laptop.contains(root->frameGeometry()); }))
      << root->frameGeometry().height();
  const int frame_height = root->frameGeometry().height() - root->height();
  EXPECT_GT(frame_height, 0);
  EXPECT_EQ(root->width(), 834);
  EXPECT_EQ(root->frameGeometry().height(), 768) << "as tall as the screen, frame included";
  EXPECT_EQ(root->frameGeometry().center().x(), laptop.center().x());
}

TEST_F(FramedWindowTest, WhereItFitsWithItsFrameItKeepsItsSize) {
  start_and_settle(
      [](AppOptions& options) { options.available_geometry = QRect(0, 0, 1400, 1400); });
  ASSERT_TRUE(testing::wait_until([&] { return root->frameGeometry() != root->geometry(); }));
  testing::pump(50ms);
  EXPECT_EQ(root->size(), QSize(834, 1194));
}

// Once fitted the size is the user's: the fit does not come back to it.
TEST_F(FramedWindowTest, AfterTheFitTheSizeIsTheUsers) {
  start([](AppOptions& options) { options.available_geometry = QRect(0, 0, 1366, 768); });
  root->resize(1000, 760);
  testing::pump(50ms);
  EXPECT_EQ(root->size(), QSize(1000, 760));
}

}  // namespace
}  // namespace nuvelta
