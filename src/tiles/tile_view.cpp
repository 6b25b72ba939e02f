#include "tiles/tile_view.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "kit/theme.h"
#include "tiles/tile_strip.h"

namespace nuvelta {

TileView::TileView(Qt::Orientation orientation, QWidget* parent)
    : QScrollArea(parent), orientation_(orientation) {
  setFrameShape(QFrame::NoFrame);
  // Down the grid the strip is as wide as the area and as high as its
  // tiles; a row keeps its own size and starts at the top-left corner.
  setWidgetResizable(orientation_ == Qt::Vertical);
  if (orientation_ == Qt::Horizontal) setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(true);
  set_colors(viewport(), {{}, BG_MAIN});
  connect(bar(), &QScrollBar::valueChanged, this, [this] { report_view(); });
  connect(bar(), &QScrollBar::rangeChanged, this, [this] { report_view(); });
}

QScrollBar* TileView::bar() const {
  return orientation_ == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
}

void TileView::set_strip(QWidget* strip) {
  setWidget(strip);
}

QRect TileView::content_box() const {
  const QWidget* strip = widget();
  if (strip == nullptr) return {};
  return {0, 0, strip->width(), strip->height()};
}

int TileView::view_start() const {
  return bar()->value();
}

int TileView::view_length() const {
  return orientation_ == Qt::Vertical ? viewport()->height() : viewport()->width();
}

int TileView::scroll_unit() const {
  return view_length() / 10;
}

void TileView::scroll_units(int units) {
  bar()->setValue(bar()->value() + units * scroll_unit());
}

void TileView::update_scroll_region() {
  if (orientation_ == Qt::Vertical) {
    // The area sizes the strip to its height for the area's width and sets
    // the range from it.
    setWidgetResizable(true);
  } else if (auto* strip = qobject_cast<TileStrip*>(widget())) {
    strip->ensure_layout();
  }
}

void TileView::set_preferred_size(const QSize& size) {
  if (preferred_size_ == size) return;
  preferred_size_ = size;
  updateGeometry();
}

QSize TileView::sizeHint() const {
  return preferred_size_ ? *preferred_size_ : QScrollArea::sizeHint();
}

QSize TileView::minimumSizeHint() const {
  if (!preferred_size_) return QScrollArea::minimumSizeHint();
  // However wide it would like to be, it gets by with none of that width.
  return orientation_ == Qt::Horizontal ? QSize(0, preferred_size_->height())
                                        : QSize(preferred_size_->width(), 0);
}

void TileView::report_view() {
  const QRect box = content_box();
  const int extent = orientation_ == Qt::Vertical ? box.height() : box.width();
  const double span = extent > 0 ? extent : 1.0;
  const double first = std::clamp(view_start() / span, 0.0, 1.0);
  const double last = std::clamp((view_start() + view_length()) / span, 0.0, 1.0);
  emit view_changed(first, last);
}

void TileView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  bar()->setSingleStep(std::max(1, scroll_unit()));
  emit configured(viewport()->width());
  report_view();
}

void TileView::wheelEvent(QWheelEvent* event) {
  // The program's wheel handlers scroll the grid and the rows.
  event->ignore();
}

void TileView::keyPressEvent(QKeyEvent* event) {
  event->ignore();
}

}  // namespace nuvelta
