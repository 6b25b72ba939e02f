#pragma once

#include <QScrollArea>

#include <optional>

namespace nuvelta {

// The area that hosts a strip of tiles and scrolls it along one direction
// (down for the grid, sideways for a hot row), by units of a tenth of its
// visible length. It shows no scroll bars and leaves the wheel and the keys
// to the program, which scrolls it by units.
class TileView : public QScrollArea {
  Q_OBJECT

 public:
  TileView(Qt::Orientation orientation, QWidget* parent = nullptr);

  Qt::Orientation orientation() const { return orientation_; }
  void set_strip(QWidget* strip);
  // The hosted strip's box in the area's coordinates; empty when nothing is
  // hosted.
  QRect content_box() const;
  // The coordinate of the content at the start of the visible part (its top
  // or its left edge), and the visible length along the direction.
  int view_start() const;
  int view_length() const;
  int scroll_unit() const;
  void scroll_units(int units);
  // Brings the scroll range up to date with the hosted strip now.
  void update_scroll_region();
  // The size the area asks for: `size` instead of what the strip asks for.
  void set_preferred_size(const QSize& size);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The area has changed size; `width` is the new width of its viewport.
  void configured(int width);
  // The visible part of the content, as fractions from its start.
  void view_changed(double first, double last);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab leaves the view where it is: the strip scrolls its focused tile into
  // view itself.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

 private:
  QScrollBar* bar() const;
  void report_view();

  Qt::Orientation orientation_;
  std::optional<QSize> preferred_size_;
};

}  // namespace nuvelta
