#include "kit/window_fit.h"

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

// The start on one axis of a length centred on `centre`, kept within the
// area as far as it fits, at the area's start when it does not.
int centred_on(int area_start, int area_length, int centre, int outer) {
  const int wanted = centre - outer / 2;
  return std::max(area_start, std::min(wanted, area_start + area_length - outer));
}

}  // namespace

WindowPlacement fit_window_over(const QRect& available, const QMargins& frame,
                                const QSize& preferred, const QSize& minimum, const QRect& over) {
  WindowPlacement placement = fit_window(available, frame, preferred, minimum);
  if (available.isEmpty()) return placement;
  const int outer_width = placement.size.width() + frame.left() + frame.right();
  const int outer_height = placement.size.height() + frame.top() + frame.bottom();
  const QPoint centre = over.center();
  placement.frame_top_left =
      QPoint(centred_on(available.x(), available.width(), centre.x(), outer_width),
             centred_on(available.y(), available.height(), centre.y(), outer_height));
  return placement;
}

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
