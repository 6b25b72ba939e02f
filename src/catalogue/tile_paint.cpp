/*
 * Draws the background parts that tiles share: the bordered panel first, then the poster area over
 * it. The poster call leaves its clip set on the painter, which is why the frame call begins by
 * lifting clipping.
 */
#include "catalogue/tile_paint.h"

#include <QPainter>

#include "kit/theme.h"

namespace nuvelta {

namespace {

const QColor kTileBorderColor = rgb(0x2a2a2a);
const QColor kPosterBackground = rgb(0x111111);

}  // namespace

void paint_tile_frame(QPainter& painter, const QRect& frame) {
  painter.setClipping(false);
  painter.fillRect(frame, BG_PANEL);
  painter.setPen(kTileBorderColor);
  // A one-pixel outline reaches one pixel past the rectangle's size, so this keeps it inside the
  // frame.
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
}

void paint_tile_poster(QPainter& painter, const QRect& area, const TilePoster& poster) {
  painter.setClipRect(area);
  painter.fillRect(area, kPosterBackground);
  if (!poster.image.isNull()) {
    // A picture made at the device pixel ratio is drawn at its logical size.
    const QSize size = poster.image.deviceIndependentSize().toSize();
    // A picture larger than the area gets a negative offset and is cropped equally on both sides
    // by the clip.
    const QPoint corner(area.x() + (area.width() - size.width()) / 2,
                        area.y() + (area.height() - size.height()) / 2);
    painter.drawImage(corner, poster.image);
  } else {
    painter.setFont(poster.font);
    painter.setPen(TEXT_MUTED);
    painter.drawText(area, poster.text_flags, poster.text);
  }
}

}  // namespace nuvelta
