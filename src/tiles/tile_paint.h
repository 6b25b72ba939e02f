#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTextLayout>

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

// The size `text` takes in `font` wrapped at `wrap_width`, as a TextBlock
// lays it out, without keeping the layout.
QSize wrapped_text_size(const QString& text, const QFont& font, int wrap_width);

// The height of `lines` lines of text in `font`, as a TextBlock lays them out.
int text_lines_height(const QFont& font, int lines);

// A text wrapped to a width, laid out once and drawn as often as needed.
// Lines break at word boundaries, and a word wider than the width is broken
// where it reaches the width, so no text is ever wider than its width. With
// `max_lines` above 0, a text that would take more lines keeps that many,
// the last one ending in "…".
class TextBlock {
 public:
  TextBlock(const QString& text, const QFont& font, int wrap_width, int max_lines = 0);

  QSize size() const { return size_; }
  void draw(QPainter& painter, const QPoint& top_left) const;

 private:
  QTextLayout layout_;
  QSize size_;
};

}  // namespace nuvelta
