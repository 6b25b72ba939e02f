/*
 * Paints centred, wrapped text that is cut after a set number of lines, and arranges a row of
 * widgets that share the spare width. WrappedText keeps no layout between calls: its size hint,
 * tooltip, line list and painting each run lay_out afresh, so they agree for the same width and
 * font. SpareShareLayout owns its items and takes its hints from total, which setGeometry also
 * uses to find how much width is left over.
 */
#include "title/details_widgets.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "kit/theme.h"

namespace nuvelta {

namespace {

// The text layout breaks lines at line separators, not at line feeds.
QString with_line_separators(const QString& text) {
  QString shown = text;
  // The pair has to go first: otherwise "\r\n" would become two separators and show an empty line.
  shown.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
  shown.replace(QLatin1Char('\r'), QChar::LineSeparator);
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

}  // namespace

WrappedText::WrappedText(const QString& text, int wrap_width, int max_lines, QWidget* parent)
    : QWidget(parent),
      text_(text),
      laid_out_(with_line_separators(text)),
      wrap_width_(wrap_width),
      max_lines_(std::max(1, max_lines)) {
  // paintEvent draws only the text, so the background has to be filled by Qt.
  setAutoFillBackground(true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  update_tooltip();
}

void WrappedText::set_colors(const QColor& foreground, const QColor& background) {
  // Qualified, because the member of the same name hides the free function.
  nuvelta::set_colors(this, {foreground, background});
}

int WrappedText::line_width_for(int width) const {
  // At least 1 pixel, also for a widget of width 0, and at most the wrap width: with a wrap width
  // of 650, a widget 900 wide still gets lines of 650.
  return std::max(1, std::min(width, wrap_width_));
}

// Places lines under one another until the text or the allowance of lines runs out. The caller
// sets the text beforehand; `more` comes back true when some of it lies beyond the last line
// placed.
QSize WrappedText::lay_out_lines(QTextLayout& layout, int line_width, bool* more) const {
  QTextOption option(Qt::AlignHCenter);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.setFont(font());
  qreal y = 0;
  qreal width = 0;
  int end = 0;
  layout.beginLayout();
  while (layout.lineCount() < max_lines_) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(line_width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    // The widest line counts, not the width allowed, so a short text asks only for the room it
    // needs.
    width = std::max(width, line.naturalTextWidth());
    end = line.textStart() + line.textLength();
  }
  layout.endLayout();
  *more = end < layout.text().size();
  // An empty text still takes the height of one line.
  const int line_height = fontMetrics().height();
  // Rounded up so that no part of a pixel is lost: 100.2 becomes 101, but never more than the line
  // width.
  return {std::min(static_cast<int>(std::ceil(width)), line_width),
          std::max(static_cast<int>(std::ceil(y)), line_height)};
}

QSize WrappedText::lay_out(QTextLayout& layout, int line_width) const {
  layout.setText(laid_out_);
  bool more = false;
  const QSize size = lay_out_lines(layout, line_width, &more);
  if (!more) return size;
  // The last line shown takes the rest of the text, cut to fit with "…".
  const int rest_start = layout.lineAt(layout.lineCount() - 1).textStart();
  QString rest = laid_out_.mid(rest_start);
  // A separator left in the rest would break the last line again and push the "…" past the allowed
  // lines.
  rest.replace(QChar::LineSeparator, QLatin1Char(' '));
  const QString last = fontMetrics().elidedText(rest, Qt::ElideRight, line_width);
  layout.setText(laid_out_.left(rest_start) + last);
  return lay_out_lines(layout, line_width, &more);
}

void WrappedText::update_tooltip() {
  QTextLayout layout;
  lay_out(layout, wrap_width_);
  // lay_out replaces the layout's text only when it has to cut, so a difference from the full text
  // shows that it did.
  const bool cut = layout.text() != laid_out_;
  setToolTip(cut ? text_ : QString());
}

// Limits the width just as paintEvent does, so the height fits the lines painted at that width.
int WrappedText::heightForWidth(int width) const {
  QTextLayout layout;
  return lay_out(layout, line_width_for(width)).height();
}

QSize WrappedText::sizeHint() const {
  QTextLayout layout;
  return lay_out(layout, wrap_width_);
}

QSize WrappedText::minimumSizeHint() const {
  // However long its words, the text gets by with the width of a character;
  // its height follows from the width it gets (heightForWidth), so that no
  // text makes the window insist on more room.
  const int narrow = fontMetrics().horizontalAdvance(QLatin1Char('W'));
  // A text narrower than a "W" asks for no more than its own width.
  return {std::min(sizeHint().width(), narrow), fontMetrics().height()};
}

QStringList WrappedText::lines() const {
  QTextLayout layout;
  lay_out(layout, line_width_for(width()));
  QStringList texts;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    texts << layout.text().mid(line.textStart(), line.textLength());
  }
  return texts;
}

void WrappedText::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    update_tooltip();
    // The parent layout still holds sizes measured with the old font; this makes it ask again.
    updateGeometry();
  }
  QWidget::changeEvent(event);
}

void WrappedText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // The text layout has no colours of its own and draws with the painter's pen.
  painter.setPen(palette().color(foregroundRole()));
  const int line_width = line_width_for(width());
  QTextLayout layout;
  lay_out(layout, line_width);
  // The lines are centred within the line width, and that within the widget.
  layout.draw(&painter, QPointF((width() - line_width) / 2.0, 0));
}

SpareShareLayout::SpareShareLayout(QWidget* parent, int spacing) : QLayout(parent) {
  setContentsMargins(0, 0, 0, 0);
  setSpacing(spacing);
}

SpareShareLayout::~SpareShareLayout() {
  // QLayout leaves its items to the subclass. Deleting an item does not delete the widget it
  // stands for, which belongs to its parent widget.
  for (QLayoutItem* item : items_) delete item;
}

void SpareShareLayout::addItem(QLayoutItem* item) {
  items_.push_back(item);
}

int SpareShareLayout::count() const {
  return static_cast<int>(items_.size());
}

QLayoutItem* SpareShareLayout::itemAt(int index) const {
  // Qt walks a layout by raising the index until it gets null, so an index past the end is an
  // ordinary call.
  if (index < 0 || index >= count()) return nullptr;
  return items_[static_cast<std::size_t>(index)];
}

// Ownership passes to the caller, as the destructor no longer sees the item.
QLayoutItem* SpareShareLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = items_[static_cast<std::size_t>(index)];
  items_.erase(items_.begin() + index);
  return item;
}

// Widths add up and the highest item sets the height. There is one gap fewer than items: widths
// 100 and 80 with a spacing of 8 give 188, plus the margins.
QSize SpareShareLayout::total(bool minimum) const {
  int width = 0;
  int height = 0;
  for (const QLayoutItem* item : items_) {
    const QSize size = minimum ? item->minimumSize() : item->sizeHint();
    width += size.width();
    height = std::max(height, size.height());
  }
  if (!items_.empty()) width += spacing() * (count() - 1);
  const QMargins margins = contentsMargins();
  return {width + margins.left() + margins.right(), height + margins.top() + margins.bottom()};
}

QSize SpareShareLayout::sizeHint() const {
  return total(false);
}

QSize SpareShareLayout::minimumSize() const {
  return total(true);
}

void SpareShareLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  if (items_.empty()) return;
  const QRect area = rect.marginsRemoved(contentsMargins());
  const int n = count();
  // total includes the margins but `area` does not, so they are taken off before the two are
  // compared.
  const int natural = total(false).width() - contentsMargins().left() - contentsMargins().right();
  const int spare = area.width() - natural;
  // The share of each, the odd pixels to the first ones.
  const int share = spare >= 0 ? spare / n : -((-spare) / n);
  // The share is rounded towards zero for both signs: 7 spare pixels for 2 items give 3 each and 1
  // odd, -7 give -3 each and -1 odd.
  int odd = spare - share * n;
  int x = area.x();
  for (QLayoutItem* item : items_) {
    int width = item->sizeHint().width() + share;
    if (odd != 0) {
      width += odd > 0 ? 1 : -1;
      odd += odd > 0 ? -1 : 1;
    }
    width = std::max(width, item->minimumSize().width());
    item->setGeometry(QRect(x, area.y(), width, area.height()));
    // Moves on by the width really given, so an item held at its minimum shifts the next ones
    // instead of running under them.
    x += width + spacing();
  }
}

}  // namespace nuvelta
