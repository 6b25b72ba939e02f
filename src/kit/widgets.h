#pragma once

#include <QAccessible>
#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>

#include "kit/buttons.h"

class QBoxLayout;

namespace nuvelta {

// A label that reports clicks and the pointer entering and leaving it, with
// its own text and background colours.
class ClickableLabel : public QLabel {
  Q_OBJECT

 public:
  explicit ClickableLabel(const QString& text = QString(), QWidget* parent = nullptr);

  void set_colors(const QColor& foreground, const QColor& background);
  void set_foreground(const QColor& color);
  void set_background(const QColor& color);
  QColor foreground() const { return foreground_; }
  QColor background() const { return background_; }

 signals:
  void clicked();
  void entered();
  void left();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void apply_colors();

  QColor foreground_;
  QColor background_;
};

// A clickable label for one line of text that may come from the service: a
// text too wide for the label is drawn cut with "…", its tooltip shows it
// whole, and however long it is, it never makes the label ask for more than
// `max_width` pixels or insist on more than a few.
class ElidedLabel : public ClickableLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(const QString& text = QString(), QWidget* parent = nullptr,
                       int max_width = 320);

  // A text that ends in `tail` (a unit, " pkt") keeps it whole when it is
  // cut: what stands before it gives way in its middle, to its first and
  // last character at the least, and the label never insists on less.
  void keep_tail(const QString& tail);

  // What the label shows of its text at its present width.
  QString shown_text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString one_line() const;
  // The width the whole line takes, in whole pixels.
  int text_width() const;
  bool keeps_tail_of(const QString& line) const;
  QString fitted_keeping_tail(const QString& line, int width) const;

  int max_width_;
  QString kept_tail_;
};

// A single-line entry that reports key releases and focus changes.
class WatchedEntry : public QLineEdit {
  Q_OBJECT

 public:
  explicit WatchedEntry(QWidget* parent = nullptr) : QLineEdit(parent) {}

 signals:
  void key_released();
  void focus_gained();
  void focus_lost();

 protected:
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
};

// A frame with a background colour and an optional one-pixel border.
// Screen readers see it as a panel that holds its children, or as what it
// was told it is (a tab list, a picture); one told it is a single thing is
// named by its accessible name and shows them none of its children.
class PanelFrame : public QFrame {
  Q_OBJECT

 public:
  explicit PanelFrame(const QColor& background, QWidget* parent = nullptr);

  void set_background(const QColor& color);
  QColor background() const { return background_; }
  // Draws a one-pixel border in `color` inside the frame's edge.
  void set_border_color(const QColor& color);
  QColor border_color() const { return border_; }

  QAccessible::Role accessible_role() const { return role_; }
  void set_accessible_role(QAccessible::Role role) { role_ = role; }
  // Whether screen readers see the frame as one thing, without children.
  bool accessible_whole() const { return whole_; }
  void set_accessible_whole(bool whole) { whole_ = whole; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor border_;  // invalid: no border
  QAccessible::Role role_ = QAccessible::Pane;
  bool whole_ = false;
};

// Whether a control shows the keyboard focus mark after the focus came to
// it for `reason`, `before` being whether it showed it until then: the
// keyboard brings the mark, a click takes it away, and the focus coming
// back after a box, a menu or another window keeps what was.
bool keeps_focus_mark(Qt::FocusReason reason, bool before);

// A single-line entry that draws the theme's focus mark along its edge
// while it has the keyboard focus and the keyboard brought it there, so
// that a mouse user sees it as before.
class MarkedEntry : public QLineEdit {
  Q_OBJECT

 public:
  explicit MarkedEntry(QWidget* parent = nullptr) : QLineEdit(parent) {}

  bool shows_focus_mark() const { return hasFocus() && marked_; }

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool marked_ = false;
};

// Holds one widget at its natural size with its centre at a fraction of the
// parent's width and height, as far as the widget then lies within the
// parent; it asks for room for the whole widget (in a scroll area, a parent
// smaller than that scrolls).
class PlaceLayout : public QLayout {
  Q_OBJECT

 public:
  PlaceLayout(QWidget* parent, double relative_x, double relative_y);
  ~PlaceLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QLayoutItem* item_ = nullptr;
  double relative_x_;
  double relative_y_;
};

// How a widget sits in a vertical or horizontal stack: its outer padding,
// and whether it is stretched across or aligned.
struct Pack {
  QMargins pad;
  Qt::Alignment align = {};  // empty: stretched across the stack
  int stretch = 0;
};

// Adds `widget` to `box` with outer padding, the way frames stack.
void pack(QBoxLayout* box, QWidget* widget, const Pack& how = {});
// The same, put at position `index` of `box` (at the end for -1).
void pack_at(QBoxLayout* box, int index, QWidget* widget, const Pack& how = {});
// The position in `box` of the cell that holds `widget`, or -1.
int packed_index(const QBoxLayout* box, const QWidget* widget);
// Takes `widget` with its cell out of `box`; the widget itself stays.
void unpack(QBoxLayout* box, QWidget* widget);

// A layout without margins or spacing.
template <typename Layout>
Layout* bare_layout(QWidget* parent = nullptr) {
  auto* layout = new Layout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  return layout;
}

}  // namespace nuvelta
