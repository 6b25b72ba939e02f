#pragma once

#include "kit/widgets.h"

namespace nuvelta {

// True when `widget` lies on a page of a stacked layout that is not the
// layout's current page: a tab covered by the one in front.
bool is_covered(const QWidget* widget);

// A frame whose Tab and Shift+Tab order passes over what cannot be seen:
// the pages of a stacked layout that lie covered behind its current page,
// though they stay shown, keep their contents and take the wheel. While the
// frame itself holds the focus (nothing has been focused yet, or a click
// went to no control), Tab goes to the first control of the page in front.
class FocusScopeFrame : public PanelFrame {
  Q_OBJECT

 public:
  explicit FocusScopeFrame(const QColor& background, QWidget* parent = nullptr);

  // True when `widget` lies on a page of a stacked layout inside this frame
  // that is not the layout's current page.
  bool covered(const QWidget* widget) const;
  // Whether Tab may stop at `widget`.
  bool tab_stop(const QWidget* widget) const;

 protected:
  bool focusNextPrevChild(bool next) override;

 private:
  bool enter_front_page();
  // True when `widget` lies on the current page of a stacked layout.
  bool on_front_page(const QWidget* widget) const;
};

}  // namespace nuvelta
