/*
 * Checks how a wheel event, given as a delta or as a button number, becomes a signed count of
 * units.
 */
#include <gtest/gtest.h>

#include "tiles/wheel.h"

namespace nuvelta {
namespace {

struct WheelCase {
  int delta;
  int button;
  int units;
};

class WheelUnitsTest : public ::testing::TestWithParam<WheelCase> {};

TEST_P(WheelUnitsTest, EveryTurnMovesAtLeastOneUnit) {
  WheelInput event;
  event.delta = GetParam().delta;
  event.button = GetParam().button;
  EXPECT_EQ(wheel_units(event), GetParam().units);
}

// Each 120 of delta is one unit with the sign reversed, so -360 gives 3, and a smaller turn such
// as 30 still gives -1. Button 5 gives 1 and button 4 gives -1.
INSTANTIATE_TEST_SUITE_P(Turns, WheelUnitsTest,
                         ::testing::Values(WheelCase{120, 0, -1}, WheelCase{-360, 0, 3},
                                           WheelCase{30, 0, -1}, WheelCase{-30, 0, 1},
                                           WheelCase{240, 0, -2}, WheelCase{-119, 0, 1},
                                           WheelCase{0, 5, 1}, WheelCase{0, 4, -1},
                                           WheelCase{120, 5, 1},  // the button goes first
                                           WheelCase{0, 0, 0}, WheelCase{0, 7, 0}));

}  // namespace
}  // namespace nuvelta
