#pragma once

#include <QAbstractButton>
#include <QAccessible>
#include <QColor>

namespace nuvelta {

// A button drawn as a flat label: its text on its own background colour,
// with inner padding and an alignment, exactly as a label with the same
// font, colours and margins. A left-button press activates it at once, as
// a click on such a label does; Enter, Return and Space activate it too.
// It takes the focus by the Tab key only, so the mouse never leaves a focus
// mark behind; while it has the focus the theme's focus mark is drawn over
// its edge. A text too wide for the button may be cut with "…" (the tooltip
// then shows it whole).
class FlatButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit FlatButton(const QString& text = QString(), QWidget* parent = nullptr);

  void set_colors(const QColor& foreground, const QColor& background);
  void set_foreground(const QColor& color);
  void set_background(const QColor& color);
  QColor foreground() const { return foreground_; }
  QColor background() const { return background_; }

  Qt::Alignment alignment() const { return alignment_; }
  void setAlignment(Qt::Alignment alignment);
  // Cuts a text wider than the button with "…" and never asks for more than
  // `max_width` pixels of text; 0 (the default) shows the text whole.
  void set_elided(int max_width);
  // What the button shows of its text at its present width.
  QString shown_text() const;

  // The role that screen readers are told; a push button unless set.
  QAccessible::Role accessible_role() const { return role_; }
  void set_accessible_role(QAccessible::Role role) { role_ = role; }
  // Whether screen readers are told that the button is the selected one of
  // its kind (the tab in front, for a menu entry).
  bool accessible_selected() const { return selected_; }
  void set_accessible_selected(bool selected);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void entered();
  void left();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void apply_colors();
  QString one_line() const;
  QSize text_size() const;

  QColor foreground_;
  QColor background_;
  Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
  int elide_width_ = 0;
  QAccessible::Role role_ = QAccessible::Button;
  bool selected_ = false;
};

// Makes screen readers see every FlatButton as a button (or the role it
// was given) named by its accessible name or else its text, with the Press
// action. Installed once; later calls do nothing.
void install_button_accessibility();

}  // namespace nuvelta
