#pragma once

#include <QFont>
#include <QSize>

#include <memory>
#include <vector>

#include "hot/hot_layout.h"
#include "hot/hot_texts.h"
#include "kit/widgets.h"
#include "tiles/movie.h"
#include "tiles/tile_strip.h"

namespace nuvelta {

// A hot row: its tiles stand side by side from the left in list order, each
// in the column of its index. The row is one widget that draws only the
// tiles in sight, so a row of thousands of records costs little more than
// one of ten. Left and Right move the focus mark along it; Up and Down are
// left to the catalogue.
class HotRow : public TileStrip {
  Q_OBJECT

 public:
  explicit HotRow(QSize poster_size, QWidget* parent = nullptr);
  ~HotRow() override;

  PaintedTile* add_tile(MovieRef movie, int index, HotTileTexts texts);
  // Destroys every tile.
  void clear_tiles();

  // What the tile at `position` shows and where its parts lie.
  const HotTileTexts& texts_at(int position) const;
  const HotTileParts& parts_at(int position) const;

  void ensure_layout() override;
  QRect tile_frame(int position) const override;
  QSize poster_size() const override { return poster_size_; }
  QString poster_waiting_text() const override;
  std::pair<int, int> poster_span(int position) const override;
  void repaint_poster(const PaintedTile& tile) override;
  QSize sizeHint() const override;

 protected:
  int position_at(const QPoint& point) const override;
  QString spoken_name(int position) const override;
  QString spoken_description(int position) const override;
  void reveal(const QRect& frame) override;
  void paint_tiles(QPainter& painter, const QRect& area) const override;
  bool event(QEvent* event) override;

 private:
  struct DrawnTexts;
  // What the row keeps of each tile beside the tile itself.
  struct Cell {
    int index = 0;
    HotTileTexts texts;
    // Laid out when the tile is first drawn or hit; most tiles of a long row
    // never are.
    mutable std::shared_ptr<DrawnTexts> drawn;
  };
  const DrawnTexts& drawn(const Cell& cell) const;
  void schedule_layout();
  QSize content_size() const;
  void paint_tile(QPainter& painter, const PaintedTile& tile, const Cell& cell) const;

  QSize poster_size_;
  std::vector<Cell> cells_;      // one for each tile, in the same order
  std::vector<int> by_column_;  // the position of the tile in each column, or -1
  bool layout_posted_ = false;
  QFont title_font_;
  QFont meta_font_;
  QFont description_font_;
  QFont poster_font_;
};

// A column block: a frame whose preferred width is set from outside.
class HotBlock : public PanelFrame {
  Q_OBJECT

 public:
  explicit HotBlock(QWidget* parent = nullptr);

  void set_preferred_width(int width);
  QSize sizeHint() const override;

 private:
  int preferred_width_ = kHotMinBlockWidth;
};

// The outer area of the section: it holds one frame at its top-left corner,
// as wide as the layout pass says, and never scrolls. Its contents never
// make it, or the window, ask for more width.
class HotOuterArea : public PanelFrame {
  Q_OBJECT

 public:
  explicit HotOuterArea(QWidget* parent = nullptr);

  void set_content(QWidget* frame);
  // Makes the held frame `width` pixels wide, at its natural height.
  void set_content_width(int width);
  // The width the area was last given on the screen; 1 until it has been
  // shown at least once.
  int laid_out_width() const;

 signals:
  // The area has changed size.
  void configured(int width);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* content_ = nullptr;
  bool shown_ = false;
};

}  // namespace nuvelta
