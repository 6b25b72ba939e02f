#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

class QPainter;

namespace nuvelta {

// What the grid's tiles and the hot rows' tiles draw alike: the panel with
// its one-pixel border, and the poster area with the poster centred in it,
// or its text while there is none.
struct TilePoster {
  const QImage& image;
  const QString& text;
  const QFont& font;
  int text_flags;  // alignment and wrapping of the text
};

void paint_tile_frame(QPainter& painter, const QRect& frame);
void paint_tile_poster(QPainter& painter, const QRect& area, const TilePoster& poster);

}  // namespace nuvelta
