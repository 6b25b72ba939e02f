#pragma once

#include <QFont>
#include <QSize>

#include <memory>
#include <unordered_map>
#include <vector>

#include "catalogue/tile_layout.h"
#include "service/json_text.h"
#include "tiles/movie.h"
#include "tiles/tile_strip.h"

namespace nuvelta {

// The fonts of a tile's three texts.
struct TileFonts {
  QFont title;
  QFont info;
  QFont description;
};

TileFonts tile_fonts();

// The grid of the movies tab: its tiles lie in rows and columns, as many
// columns as it is told, which share the spare width equally. Every tile
// has the same size, so where each lies is arithmetic: its texts take at
// most a fixed number of lines (kTileTitleLines, kTileInfoLines,
// kTileDescriptionLines), and only the tiles that are drawn or asked about
// have their texts laid out. The whole grid is one widget that draws only
// what is visible. A tile has two buttons, "SZCZEGÓŁY" and "OTWÓRZ", and a
// badge when the title is owned.
//
// On a short view the tiles shrink with their poster, its aspect kept, until
// one whole tile fits in the view's height.
class MovieGrid : public TileStrip {
  Q_OBJECT

 public:
  explicit MovieGrid(QWidget* parent = nullptr);
  ~MovieGrid() override;

  // The width of a tile's poster and texts at full size, and the gaps.
  void set_tile_geometry(int tile_width, int gap_x, int gap_y);
  // The height of the view the grid is seen in, 0 for none: a whole tile
  // must fit in it.
  void set_view_height(int height);
  // The width of the posters and texts now, shrunk or not; never less than
  // the two buttons side by side, which do not shrink.
  int tile_width() const;
  // The height of each row: a tile and the gaps above and below it; and
  // what it is with tiles at full size.
  int row_height() const;
  int full_row_height() const;
  // Gives columns 0 to `columns` - 1 equal weight.
  void configure_columns(int columns);
  int weighted_columns() const { return weighted_columns_; }
  // The columns the tiles fill, at least 1.
  int column_count() const { return columns(); }

  // Shows a tile for each of `movies`, in order, those whose ids are in
  // `owned` marked; every tile made before goes.
  void show_movies(std::vector<MovieRef> movies, IdSet owned);
  // True when the grid shows exactly `movies`, in this order.
  bool shows(const std::vector<MovieRef>& movies) const;
  // Marks the titles whose ids are in `owned`; the tiles stay as they are.
  void set_owned(IdSet owned);
  // Destroys every tile.
  void clear_tiles();

  // Where the tile at `position` stands and what it shows.
  int row_of(int position) const;
  int column_of(int position) const;
  bool owned_at(int position) const;
  // Its parts' places in the grid.
  TileParts parts_at(int position) const;

  void ensure_layout() override;
  QRect tile_frame(int position) const override;
  QSize poster_size() const override;
  QString poster_waiting_text() const override;
  std::pair<int, int> poster_span(int position) const override;
  std::pair<int, int> positions_near(int begin, int end) const override;
  void repaint_poster(const PaintedTile& tile) override;
  void prepare_geometry() const override;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  int part_count() const override { return 3; }
  QRect part_rect(int position, Part part) const override;
  int row_length() const override;
  ClickTarget click_target(int position, const QPoint& point) const override;
  int position_at(const QPoint& point) const override;
  QString spoken_name(int position) const override;
  QString spoken_description(int position) const override;
  bool spoken_owned(int position) const override;
  void reveal(const QRect& rect) override;
  void paint_tiles(QPainter& painter, const QRect& area) const override;

  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct DrawnTexts;
  // The texts of the tile at `position`, laid out when first needed.
  const DrawnTexts& drawn(int position) const;
  // Lets go of the laid-out texts of tiles far from `area`.
  void forget_drawn_outside(const QRect& area) const;
  TileMetrics metrics(const DrawnTexts* texts) const;
  TileMetrics metrics_at(int width, const DrawnTexts* texts) const;
  int columns() const { return std::max(1, weighted_columns_); }
  int row_count() const;
  // The poster width at which a whole tile fits the view's height.
  int fitting_width() const;
  // The tiles' size has changed: their texts and posters are made anew.
  void resize_tiles(int width);
  void schedule_layout();
  void layout_tiles();
  void paint_tile(QPainter& painter, int position, const QRect& area) const;

  int full_width_ = kTileWidth;
  int shown_width_ = kTileWidth;
  int gap_x_ = kTileGapX;
  int gap_y_ = kTileGapY;
  int view_height_ = 0;
  int weighted_columns_ = 0;
  IdSet owned_;
  // The right edge of each column at the width last laid out.
  std::vector<int> column_edges_;
  int laid_out_width_ = -1;
  int laid_out_height_ = 0;
  bool dirty_ = false;
  bool layout_posted_ = false;
  mutable std::unordered_map<int, std::unique_ptr<DrawnTexts>> drawn_;

  TileFonts fonts_;
  QFont poster_font_;
  QFont badge_font_;
  QFont button_font_;
  QSize details_size_;
  QSize open_size_;
  QSize badge_size_;
  // The heights of the texts at most, by their line counts.
  int title_height_ = 0;
  int info_height_ = 0;
  int description_height_ = 0;
};

}  // namespace nuvelta
