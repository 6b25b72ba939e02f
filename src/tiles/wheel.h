#pragma once

#include <QPoint>

namespace nuvelta {

// A turn of the mouse wheel, in either of its two forms: a signed delta
// (120 a notch, positive away from the user) or a button (4 up, 5 down).
struct WheelInput {
  QPoint global_pos;
  int delta = 0;
  int button = 0;
  bool shift = false;
};

// Units to scroll the grid; positive moves the view towards the end. The
// button is tested before the delta, and every non-zero delta moves at
// least one unit.
int wheel_units(const WheelInput& event);

}  // namespace nuvelta
