#include "tiles/tile_paint.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "kit/theme.h"

namespace nuvelta {

namespace {

const QColor kTileBorderColor = rgb(0x2a2a2a);
const QColor kPosterBackground = rgb(0x111111);

QString with_line_breaks(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

bool has_line_break(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator);
}

QTextOption wrapping_option() {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Lays `layout` out in lines `wrap_width` wide; gives the size it takes.
QSize lay_out_lines(QTextLayout& layout, const QFont& font, int wrap_width) {
  layout.setTextOption(wrapping_option());
  qreal y = 0;
  qreal width = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(wrap_width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  const int line_height = QFontMetrics(font).height();
  return {std::min(static_cast<int>(std::ceil(width)), wrap_width),
          std::max(static_cast<int>(std::ceil(y)), line_height)};
}

}  // namespace

void paint_tile_frame(QPainter& painter, const QRect& frame) {
  painter.setClipping(false);
  painter.fillRect(frame, BG_PANEL);
  painter.setPen(kTileBorderColor);
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void paint_tile_poster(QPainter& painter, const QRect& area, const TilePoster& poster) {
  painter.setClipRect(area);
  painter.fillRect(area, kPosterBackground);
  if (!poster.image.isNull()) {
    // A picture made at the device pixel ratio is drawn at its logical size.
    const QSize size = poster.image.deviceIndependentSize().toSize();
    const QPoint corner(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2);
    painter.drawImage(corner, poster.image);
  } else {
    painter.setFont(poster.font);
    painter.setPen(TEXT_MUTED);
    painter.drawText(area, poster.text_flags, poster.text);
  }
}

QSize wrapped_text_size(const QString& text, const QFont& font, int wrap_width) {
  if (!has_line_break(text)) {
    // A text that fits on one line needs no line breaking.
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(text);
    if (advance <= wrap_width) {
      return {static_cast<int>(std::ceil(advance)), QFontMetrics(font).height()};
    }
  }
  QTextLayout layout(with_line_breaks(text), font);
  return lay_out_lines(layout, font, wrap_width);
}

int text_lines_height(const QFont& font, int lines) {
  QString text(QStringLiteral("Ág"));
  for (int line = 1; line < lines; ++line) text += QChar::LineSeparator + QStringLiteral("Ág");
  QTextLayout layout(text, font);
  return lay_out_lines(layout, font, QWIDGETSIZE_MAX).height();
}

TextBlock::TextBlock(const QString& text, const QFont& font, int wrap_width, int max_lines)
    : layout_(with_line_breaks(text), font) {
  layout_.setCacheEnabled(true);
  size_ = lay_out_lines(layout_, font, wrap_width);
  if (max_lines <= 0 || layout_.lineCount() <= max_lines) return;
  // The lines before the last one kept stay as they are; the rest of the
  // text goes on the last, cut to its width.
  const QString shown = layout_.text();
  const int last_start = layout_.lineAt(max_lines - 1).textStart();
  QString rest = shown.mid(last_start);
  rest.replace(QChar::LineSeparator, QLatin1Char(' '));
  const QString cut = QFontMetrics(font).elidedText(rest, Qt::ElideRight, wrap_width);
  layout_.setText(shown.left(last_start) + cut);
  size_ = lay_out_lines(layout_, font, wrap_width);
  // A cut line that still wraps (the ellipsis after a break) is dropped.
  if (layout_.lineCount() > max_lines) {
    size_.setHeight(static_cast<int>(std::ceil(layout_.lineAt(max_lines - 1).rect().bottom())));
  }
}

void TextBlock::draw(QPainter& painter, const QPoint& top_left) const {
  layout_.draw(&painter, top_left);
}

}  // namespace nuvelta
