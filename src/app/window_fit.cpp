#include "app/window_fit.h"

#include <algorithm>

namespace nuvelta {

namespace {

// The length on one axis: the preferred one when it fits, else the room,
// but never less than the minimum.
int fit_length(int preferred, int room, int minimum) {
  if (preferred <= room) return preferred;
  return std::max(room, minimum);
}

// The frame's offset that centres `outer` in `area` of an axis; an outer
// length that exceeds the area starts at the area's start.
int centred(int area_start, int area_length, int outer) {
  return area_start + std::max(0, (area_length - outer) / 2);
}

}  // namespace

WindowPlacement fit_window(const QRect& available, const QMargins& frame, const QSize& preferred,
                           const QSize& minimum) {
  if (available.isEmpty()) return {preferred, std::nullopt};
  const int frame_width = frame.left() + frame.right();
  const int frame_height = frame.top() + frame.bottom();
  const QSize size(
      fit_length(preferred.width(), available.width() - frame_width, minimum.width()),
      fit_length(preferred.height(), available.height() - frame_height, minimum.height()));
  if (size == preferred) return {preferred, std::nullopt};
  return {size, QPoint(centred(available.x(), available.width(), size.width() + frame_width),
                       centred(available.y(), available.height(), size.height() + frame_height))};
}

}  // namespace nuvelta
