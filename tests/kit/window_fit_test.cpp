#include <gtest/gtest.h>

#include <ostream>

#include "kit/window_fit.h"

namespace nuvelta {
namespace {

// The layout's smallest size in these cases.
constexpr QSize kMinimum{520, 560};

struct FitCase {
  const char* name;
  QRect available;
  QMargins frame;
  WindowPlacement expected;
};

void PrintTo(const FitCase& fit, std::ostream* out) {
  *out << fit.name;
}

class WindowFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(WindowFitTest, KeepsTheSizeWhereItFitsAndOtherwiseFitsAndCentres) {
  const WindowPlacement placement =
      fit_window(GetParam().available, GetParam().frame, kMainWindowSize, kMinimum);
  EXPECT_EQ(placement.size, GetParam().expected.size);
  ASSERT_EQ(placement.frame_top_left.has_value(), GetParam().expected.frame_top_left.has_value());
  if (placement.frame_top_left) {
    EXPECT_EQ(*placement.frame_top_left, *GetParam().expected.frame_top_left);
  }
}

const QMargins kNoFrame;
// A title bar of 30 pixels and borders of 2.
const QMargins kFrame{2, 30, 2, 2};

INSTANTIATE_TEST_SUITE_P(
    Screens, WindowFitTest,
    ::testing::Values(
        FitCase{"Laptop1366x768", {0, 0, 1366, 768}, kNoFrame, {{834, 768}, QPoint(266, 0)}},
        FitCase{"Laptop1366x768Framed", {0, 0, 1366, 768}, kFrame, {{834, 736}, QPoint(264, 0)}},
        // A panel of 40 pixels at the top leaves 1040.
        FitCase{"FullHdBelowAPanel", {0, 40, 1920, 1040}, kFrame, {{834, 1008}, QPoint(541, 40)}},
        FitCase{"FullHdAboveAPanel", {0, 0, 1920, 1040}, kNoFrame, {{834, 1040}, QPoint(543, 0)}},
        // Where it fits the window manager places it.
        FitCase{"Square1400", {0, 0, 1400, 1400}, kFrame, {{834, 1194}, std::nullopt}},
        FitCase{"ExactlyTheSize", {0, 0, 834, 1194}, kNoFrame, {{834, 1194}, std::nullopt}},
        FitCase{"OneFramePixelShort", {0, 0, 838, 1225}, kFrame, {{834, 1193}, QPoint(0, 0)}},
        // A second screen to the right of the first, below a panel.
        FitCase{"SecondScreen", {1920, 32, 1366, 736}, kNoFrame, {{834, 736}, QPoint(2186, 32)}},
        // Too narrow: the width gives way too, down to the layout's minimum.
        FitCase{"Narrow800x600", {0, 0, 800, 600}, kNoFrame, {{800, 600}, QPoint(0, 0)}},
        FitCase{"Portrait768x1366", {0, 0, 768, 1366}, kFrame, {{764, 1194}, QPoint(0, 70)}},
        // Smaller than the minimum: the minimum, from the area's corner.
        FitCase{"Tiny640x480", {100, 50, 640, 480}, kNoFrame, {{640, 560}, QPoint(100, 50)}},
        FitCase{"Tiny320x240", {0, 0, 320, 240}, kFrame, {{520, 560}, QPoint(0, 0)}},
        // No screen at all: as it would be.
        FitCase{"NoScreen", {}, kFrame, {{834, 1194}, std::nullopt}}),
    [](const ::testing::TestParamInfo<FitCase>& fit) { return std::string(fit.param.name); });

}  // namespace
}  // namespace nuvelta
