#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace nuvelta {

// The main window's own size when the screen has room for it.
inline constexpr QSize kMainWindowSize{834, 1194};

// Where and how large a window opens on a screen.
struct WindowPlacement {
  // The window's own size, without the frame of the window manager.
  QSize size;
  // Where the top-left corner of its frame goes; nothing leaves the place to
  // the window manager.
  std::optional<QPoint> frame_top_left;

  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// Fits a window of `preferred` size, with `frame` around it, into the
// `available` part of a screen. When it fits with its frame it keeps that
// size and the window manager places it. Otherwise each side that does not
// fit is cut to the room there is, but never below `minimum` (the layout's
// smallest size), and the window is centred in the available part; a window
// larger than the part starts at its top-left corner, so that its title bar
// stays on the screen. An empty `available` (no screen) leaves everything as
// preferred.
WindowPlacement fit_window(const QRect& available, const QMargins& frame, const QSize& preferred,
                           const QSize& minimum);

// The same size as fit_window, placed over the frame `over` of another
// window: its centre on the other's centre, as far as it then lies within
// `available` (a window larger than that starts at its top-left corner).
WindowPlacement fit_window_over(const QRect& available, const QMargins& frame,
                                const QSize& preferred, const QSize& minimum, const QRect& over);

}  // namespace nuvelta
