// The main window opens at a size that fits the screen it opens on.
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScreen>

#include <gtest/gtest.h>

#include <ostream>

#include "kit/window_fit.h"
#include "kit/widgets.h"
#include "support/app_fixture.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;

struct ScreenCase {
  const char* name;
  QRect available;
  QSize size;
  std::optional<QPoint> position;  // nothing: wherever the platform puts it
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
  *out << screen.name;
}

class ScreenFitTest : public testing::AppTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenFitTest, OpensAtItsSizeWhereItFitsAndOtherwiseAsLargeAsFitsInTheMiddle) {
  start_and_settle([](AppOptions& options) { options.available_geometry = GetParam().available; });
  EXPECT_EQ(root->size(), GetParam().size);
  // Everything is on the screen: the window and, in it, the bottom of the
  // content area and of the console.
  if (GetParam().position) {
    EXPECT_EQ(root->frameGeometry().topLeft(), *GetParam().position);
    EXPECT_TRUE(GetParam().available.contains(root->frameGeometry()))
        << root->frameGeometry().x() << "," << root->frameGeometry().y();
  }
  const QWidget* bottom = find<QPlainTextEdit>("txt_logs");
  ASSERT_NE(bottom, nullptr);
  EXPECT_LE(bottom->mapTo(root.get(), QPoint(0, bottom->height())).y(), root->height());
  EXPECT_GT(find<PanelFrame>("content_container")->height(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenFitTest,
    ::testing::Values(
        ScreenCase{"Laptop1366x768", {0, 0, 1366, 768}, {834, 768}, QPoint(266, 0)},
        ScreenCase{"FullHdBelowAPanel", {0, 40, 1920, 1040}, {834, 1040}, QPoint(543, 40)},
        ScreenCase{"Square1400", {0, 0, 1400, 1400}, {834, 1194}, std::nullopt},
        ScreenCase{"RightOfAnotherScreen", {1920, 0, 1366, 768}, {834, 768}, QPoint(2186, 0)}),
    [](const ::testing::TestParamInfo<ScreenCase>& screen) {
      return std::string(screen.param.name);
    });

class SmallScreenTest : public testing::AppTest {};

TEST_F(SmallScreenTest, NeverShrinksBelowTheLayoutsMinimum) {
  start_and_settle([](AppOptions& options) { options.available_geometry = QRect(0, 0, 320, 240); });
  const QSize minimum = root->minimumSizeHint();
  EXPECT_EQ(root->size(), minimum.expandedTo(QSize(0, 0)));
  EXPECT_GT(minimum.height(), 240);
  // Its title bar stays on the screen.
  EXPECT_EQ(root->frameGeometry().topLeft(), QPoint(0, 0));
}

TEST_F(SmallScreenTest, WithoutASeamTheScreensAvailableGeometryCounts) {
  // The headless screen of the tests is large: the window keeps its size.
  start_and_settle([](AppOptions& options) { options.available_geometry.reset(); });
  ASSERT_NE(root->screen(), nullptr);
  ASSERT_TRUE(root->screen()->availableGeometry().height() >= 1194);
  EXPECT_EQ(root->size(), QSize(834, 1194));
  EXPECT_EQ(kMainWindowSize, QSize(834, 1194));
}

}  // namespace
}  // namespace nuvelta
