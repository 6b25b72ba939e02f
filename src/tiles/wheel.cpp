/*
 * Turns one wheel event into signed scroll units: a delta of 240 gives -2, one of 30 gives -1.
 */
#include "tiles/wheel.h"

namespace nuvelta {

int wheel_units(const WheelInput& event) {
  if (event.button == 5) return 1;
  if (event.button == 4) return -1;
  if (event.delta != 0) {
    const int units = -event.delta / 120;
    if (units != 0) return units;
    return event.delta > 0 ? -1 : 1;
  }
  return 0;
}

}  // namespace nuvelta
