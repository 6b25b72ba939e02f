#include "kit/widgets.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "kit/theme.h"
#include "service/shown_text.h"

namespace nuvelta {

ClickableLabel::ClickableLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  // Texts from the service are shown as they are, never as markup.
  setTextFormat(Qt::PlainText);
  setText(text);
  // Without this Qt would not fill the label with the Window colour that apply_colors sets.
  setAutoFillBackground(true);
}

void ClickableLabel::set_colors(const QColor& foreground, const QColor& background) {
  foreground_ = foreground;
  background_ = background;
  apply_colors();
}

void ClickableLabel::set_foreground(const QColor& color) {
  foreground_ = color;
  apply_colors();
}

void ClickableLabel::set_background(const QColor& color) {
  background_ = color;
  apply_colors();
}

void ClickableLabel::apply_colors() {
  // The qualified name is needed, as the member set_colors hides the free function. A colour that
  // is still invalid leaves its palette role alone.
  nuvelta::set_colors(this, WidgetColors{foreground_, background_});
}

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
  // The click is reported on the press, without waiting for the release. Accepting the event keeps
  // it from going on to the parent.
  if (event->button() == Qt::LeftButton) {
    event->accept();
    emit clicked();
    return;
  }
  QLabel::mousePressEvent(event);
}

void ClickableLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  emit entered();
}

void ClickableLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit left();
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, int max_width)
    : ClickableLabel(text, parent), max_width_(max_width) {
  // The label may be squeezed below its hint in width, down to minimumSizeHint, but its height
  // stays at one line.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ElidedLabel::one_line() const {
  // Line breaks would make the label taller; they show as blanks.
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
  return line;
}

void ElidedLabel::keep_tail(const QString& tail) {
  kept_tail_ = tail;
  updateGeometry();
  update();
}

bool ElidedLabel::keeps_tail_of(const QString& line) const {
  return !kept_tail_.isEmpty() && line.endsWith(kept_tail_);
}

QString ElidedLabel::fitted_keeping_tail(const QString& line, int width) const {
  const QFontMetricsF metrics(font());
  return cut_middle_to_width(line, kept_tail_, width, [&metrics](const QString& text) {
    return metrics.horizontalAdvance(text);
  });
}

QString ElidedLabel::shown_text() const {
  const QString line = one_line();
  if (keeps_tail_of(line)) return fitted_keeping_tail(line, contentsRect().width());
  return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

int ElidedLabel::text_width() const {
  // Glyphs advance by fractions of a pixel: a width rounded down would cut
  // a text that fits.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(one_line())));
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  // A text 500 pixels wide with a maximum of 320 and side margins of 8 asks for 336 pixels.
  const int text_width = std::min(this->text_width(), max_width_);
  return {text_width + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  // Room for a character and the ellipsis, whatever the text; with a kept
  // tail, for the shortest cut that keeps it.
  const QString line = one_line();
  const int shortest =
      keeps_tail_of(line)
          ? static_cast<int>(
                std::ceil(QFontMetricsF(font()).horizontalAdvance(fitted_keeping_tail(line, 0))))
          : fontMetrics().horizontalAdvance(QStringLiteral("W…"));
  const int text_width = std::min(this->text_width(), shortest);
  return {text_width + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    const auto* help = static_cast<QHelpEvent*>(event);
    // The comparison is with the raw text, so a text with a line break gets a tooltip even when
    // its single line fits.
    if (shown_text() != text()) {
      QToolTip::showText(help->globalPos(), text(), this);
    } else {
      // Removes a tooltip still open from before, for instance from when the label was narrower.
      QToolTip::hideText();
    }
    return true;
  }
  return ClickableLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine,
                   shown_text());
}

void WatchedEntry::keyReleaseEvent(QKeyEvent* event) {
  // The base class handles the event first, so slots see the entry after the key or focus change
  // has been processed.
  QLineEdit::keyReleaseEvent(event);
  emit key_released();
}

void WatchedEntry::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  emit focus_gained();
}

void WatchedEntry::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  emit focus_lost();
}

bool keeps_focus_mark(Qt::FocusReason reason, bool before) {
  switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason: return true;
    case Qt::MouseFocusReason: return false;
    default: return before;
  }
}

void MarkedEntry::focusInEvent(QFocusEvent* event) {
  marked_ = keeps_focus_mark(event->reason(), marked_);
  QLineEdit::focusInEvent(event);
  update();
}

void MarkedEntry::focusOutEvent(QFocusEvent* event) {
  // Another window, a box or a menu takes the focus for a while; it comes
  // back with the mark it had.
  const Qt::FocusReason reason = event->reason();
  if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) marked_ = false;
  QLineEdit::focusOutEvent(event);
  update();
}

void MarkedEntry::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  if (!shows_focus_mark()) return;
  QPainter painter(this);
  paint_focus_mark(painter, rect());
}

PanelFrame::PanelFrame(const QColor& background, QWidget* parent)
    : QFrame(parent), background_(background) {
  // The border is painted by paintEvent, so QFrame must not add a frame of its own.
  setFrameShape(QFrame::NoFrame);
}

void PanelFrame::set_background(const QColor& color) {
  background_ = color;
  update();
}

void PanelFrame::set_border_color(const QColor& color) {
  const bool had_border = border_.isValid();
  border_ = color;
  // The margin keeps laid-out children off the border. It is set only while there is no border
  // yet, so changing the colour later does not overwrite margins set in between.
  if (!had_border) setContentsMargins(1, 1, 1, 1);
  update();
}

void PanelFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), background_);
  if (border_.isValid()) {
    painter.setPen(border_);
    // drawRect reaches one pixel past the width and height, so without the -1 the right and bottom
    // lines would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}

PlaceLayout::PlaceLayout(QWidget* parent, double relative_x, double relative_y)
    : QLayout(parent), relative_x_(relative_x), relative_y_(relative_y) {
  setContentsMargins(0, 0, 0, 0);
}

PlaceLayout::~PlaceLayout() {
  delete item_;
}

void PlaceLayout::addItem(QLayoutItem* item) {
  // The layout holds one item and owns it: adding a second deletes the first item, though not the
  // widget it stands for.
  delete item_;
  item_ = item;
}

int PlaceLayout::count() const {
  return item_ != nullptr ? 1 : 0;
}

QLayoutItem* PlaceLayout::itemAt(int index) const {
  return index == 0 ? item_ : nullptr;
}

QLayoutItem* PlaceLayout::takeAt(int index) {
  if (index != 0) return nullptr;
  QLayoutItem* taken = item_;
  // Ownership passes to the caller; clearing the pointer keeps the destructor from deleting the
  // item as well.
  item_ = nullptr;
  return taken;
}

QSize PlaceLayout::sizeHint() const {
  return item_ != nullptr ? item_->sizeHint() : QSize();
}

QSize PlaceLayout::minimumSize() const {
  return item_ != nullptr ? item_->sizeHint() : QSize(0, 0);
}

namespace {

// Where a length centred at `centre` starts, kept within [start, start +
// room) as far as it fits.
int placed_start(int start, int room, int centre, int length) {
  const int wanted = centre - length / 2;
  return std::max(start, std::min(wanted, start + room - length));
}

}  // namespace

void PlaceLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (item_ == nullptr) return;
  const QSize size = item_->sizeHint();
  const int centre_x = rect.x() + static_cast<int>(rect.width() * relative_x_);
  const int centre_y = rect.y() + static_cast<int>(rect.height() * relative_y_);
  item_->setGeometry(QRect(placed_start(rect.x(), rect.width(), centre_x, size.width()),
                           placed_start(rect.y(), rect.height(), centre_y, size.height()),
                           size.width(), size.height()));
}

void pack(QBoxLayout* box, QWidget* widget, const Pack& how) {
  pack_at(box, -1, widget, how);
}

void pack_at(QBoxLayout* box, int index, QWidget* widget, const Pack& how) {
  const bool vertical =
      box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop;
  // The cell runs in the same direction as the box, so an empty alignment lets the widget fill the
  // width of a vertical stack or the height of a horizontal one.
  auto* cell = new QBoxLayout(vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
  cell->setContentsMargins(how.pad);
  cell->setSpacing(0);
  cell->addWidget(widget, 0, how.align);
  box->insertLayout(index, cell, how.stretch);
}

int packed_index(const QBoxLayout* box, const QWidget* widget) {
  for (int i = 0; i < box->count(); ++i) {
    QLayoutItem* item = box->itemAt(i);
    // Widgets added to the box directly, without a cell, are found too.
    if (item->widget() == widget) return i;
    if (const QLayout* cell = item->layout(); cell != nullptr && cell->indexOf(widget) >= 0) {
      return i;
    }
  }
  return -1;
}

void unpack(QBoxLayout* box, QWidget* widget) {
  const int index = packed_index(box, widget);
  if (index < 0) return;
  QLayoutItem* item = box->takeAt(index);
  // A QLayout is its own layout item, so the cell and the item are one object and must be deleted
  // just once.
  if (QLayout* cell = item->layout(); cell != nullptr) {
    cell->removeWidget(widget);
    delete cell;  // the cell alone; the widget has been taken out of it
  } else {
    delete item;
  }
}

}  // namespace nuvelta
