#pragma once

#include <QAccessible>
#include <QColor>
#include <QLayout>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QTextLayout;

namespace nuvelta {

// A text that may come from the service, wrapped at a width in pixels with
// its lines centred. Lines break at word boundaries, and a word wider than
// the width is broken where it reaches it, so the text never asks for more
// than the wrap width, nor for more than the width it is given. At most
// `max_lines` lines are shown; the last of them then ends with "…" and the
// tooltip shows the whole text.
class WrappedText : public QWidget {
  Q_OBJECT

 public:
  WrappedText(const QString& text, int wrap_width, int max_lines, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  int wrap_width() const { return wrap_width_; }
  // What screen readers are told it is: static text unless set.
  QAccessible::Role accessible_role() const { return role_; }
  void set_accessible_role(QAccessible::Role role) { role_ = role; }
  void set_colors(const QColor& foreground, const QColor& background);
  // The lines shown at the widget's present width.
  QStringList lines() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int line_width_for(int width) const;
  // Lays the text out in lines `line_width` wide, the last one cut short
  // when there are more than `max_lines_`; gives the size it takes.
  QSize lay_out(QTextLayout& layout, int line_width) const;
  QSize lay_out_lines(QTextLayout& layout, int line_width, bool* more) const;
  void update_tooltip();

  QString text_;
  QString laid_out_;  // line breaks as the text layout wants them
  int wrap_width_;
  int max_lines_;
  QAccessible::Role role_ = QAccessible::StaticText;
};

// A row of widgets side by side, `spacing` apart, each as high as the row:
// every widget gets its natural width and an equal share of the width left
// over (or given up, down to its minimum width, when the row is narrower).
class SpareShareLayout : public QLayout {
  Q_OBJECT

 public:
  explicit SpareShareLayout(QWidget* parent, int spacing);
  ~SpareShareLayout() override;
  SpareShareLayout(const SpareShareLayout&) = delete;
  SpareShareLayout& operator=(const SpareShareLayout&) = delete;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QSize total(bool minimum) const;

  std::vector<QLayoutItem*> items_;
};

}  // namespace nuvelta
