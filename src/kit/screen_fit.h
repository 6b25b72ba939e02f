#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace nuvelta {

// Sizes the top-level `window` for `available`, the part of its screen that
// panels leave free (fit_window): `preferred` when that fits with the
// window's frame, otherwise as large as fits, down to the layout's minimum,
// centred there. Before the window is first shown the window manager's
// frame is not known yet: once it is, and the window with it does not fit,
// the window is fitted again, unless the user has resized it meanwhile.
void fit_to_screen(QWidget* window, const QRect& available, const QSize& preferred);

// The same for a window that opens over `over`, another top-level window:
// placed with its centre on the other's (fit_window_over).
void fit_to_screen_over(QWidget* window, const QRect& available, const QSize& preferred,
                        const QWidget* over);

}  // namespace nuvelta
