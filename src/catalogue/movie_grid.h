#pragma once

#include <QFont>
#include <QSize>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "catalogue/tile_layout.h"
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

// The sizes of a tile's texts wrapped at `wrap_width`.
struct TileTextSizes {
  int wrap_width = 0;
  QSize title;
  QSize info;
  QSize description;
};

TileTextSizes measure_tile_texts(const TileTexts& texts, const TileFonts& fonts, int wrap_width);

// The grid of the movies tab: its tiles lie in rows and columns, as many
// columns as it is told, which share the spare width equally. Each row is as
// high as its tallest tile and each tile fills its cell. The whole grid is
// one widget that draws only what is visible; its height for a width comes
// from the same layout function that places the tiles. A tile has two
// buttons, "SZCZEGÓŁY" and "OTWÓRZ", and a badge when the title is owned.
class MovieGrid : public TileStrip {
  Q_OBJECT

 public:
  explicit MovieGrid(QWidget* parent = nullptr);
  ~MovieGrid() override;

  void set_tile_geometry(int tile_width, int gap_x, int gap_y);
  // Gives columns 0 to `columns` - 1 equal weight.
  void configure_columns(int columns);
  int weighted_columns() const { return weighted_columns_; }

  PaintedTile* add_tile(MovieRef movie, int row, int column, bool owned);
  // Destroys every tile.
  void clear_tiles();

  // Where the tile at `position` stands and what it shows.
  int row_of(int position) const;
  int column_of(int position) const;
  bool owned_at(int position) const;
  // Its parts' places in the grid, as last laid out.
  const TileParts& parts_at(int position) const;

  void ensure_layout() override;
  QRect tile_frame(int position) const override;
  QSize poster_size() const override;
  QString poster_waiting_text() const override;
  std::pair<int, int> poster_span(int position) const override;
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
  void reveal(const QRect& frame) override;
  void paint_tiles(QPainter& painter, const QRect& area) const override;

  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  struct DrawnTexts;
  // What the grid keeps of each tile beside the tile itself.
  struct Cell {
    int row = 0;
    int column = 0;
    bool owned = false;
    TileMetrics metrics;
    TileParts parts;
    // Laid out when the tile is first drawn; most tiles of a long grid never are.
    mutable std::shared_ptr<DrawnTexts> drawn;
  };
  // Where the columns and rows of the grid lie at a width.
  struct GridGeometry {
    std::vector<int> column_edges;  // right edge of each column
    std::vector<int> row_tops;      // top edge of each row, and the bottom of the last
    int height() const { return row_tops.empty() ? 0 : row_tops.back(); }
  };
  GridGeometry grid_geometry(int width) const;
  void schedule_layout();
  void layout_tiles();
  const TileTextSizes& sizes_for(const MovieRef& movie);
  void forget_unused_sizes();
  void paint_tile(QPainter& painter, const PaintedTile& tile, const Cell& cell) const;

  struct MeasuredRecord {
    std::weak_ptr<const MovieData> movie;
    TileTextSizes sizes;
  };

  int tile_width_ = 210;
  int gap_x_ = 8;
  int gap_y_ = 8;
  int poster_height_ = 298;
  int weighted_columns_ = 0;
  std::vector<Cell> cells_;  // one for each tile, in the same order
  GridGeometry geometry_;
  int laid_out_width_ = -1;
  bool dirty_ = false;
  bool layout_posted_ = false;
  // What was measured of each record, by its serial number.
  std::unordered_map<std::uint64_t, MeasuredRecord> measured_;

  TileFonts fonts_;
  QFont poster_font_;
  QFont badge_font_;
  QFont button_font_;
  QSize details_size_;
  QSize open_size_;
  QSize badge_size_;
};

}  // namespace nuvelta
