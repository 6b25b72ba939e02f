#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace nuvelta {

// One control as a widget draws it at a place: which control it is, what it
// shows and where it lies. A click held while the window waits for the
// service is aimed at what was drawn where it landed, and goes to the control
// only while that control still shows the same thing in the same place.
struct ShownControl {
  // Which of the widget's controls: a part of a tile, say.
  QString control;
  // What it shows: the record of the tile, say; equal only for the same
  // record, not for another one that happens to look alike.
  QString shows;
  // Where it lies, in the coordinates of the widget that draws it.
  QRect area;

  bool operator==(const ShownControl&) const = default;
};

// A widget that draws controls of its own rather than holding a widget for
// each (the grid's and the hot rows' tiles) says which of them lies at a
// point. Widgets that do not implement it count as one control each.
class ShownControls {
 public:
  virtual ~ShownControls() = default;
  // The control drawn at `point` (in the widget's coordinates), or nothing
  // when no control lies there.
  virtual std::optional<ShownControl> shown_control_at(const QPoint& point) const = 0;

 protected:
  ShownControls() = default;
  ShownControls(const ShownControls&) = default;
  ShownControls& operator=(const ShownControls&) = default;
};

}  // namespace nuvelta
