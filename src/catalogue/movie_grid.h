#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QTextLayout>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "catalogue/grid_accessible.h"
#include "catalogue/movie.h"
#include "catalogue/poster_target.h"
#include "catalogue/tile_layout.h"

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

// A text wrapped to a width, laid out once and drawn as often as needed.
// Lines break at word boundaries, and a word wider than the width is broken
// where it reaches the width, so no text is ever wider than its width.
class TextBlock {
 public:
  TextBlock(const QString& text, const QFont& font, int wrap_width);

  QSize size() const { return size_; }
  void draw(QPainter& painter, const QPoint& top_left) const;

 private:
  QTextLayout layout_;
  QSize size_;
};

class MovieGridFrame;

// One tile of the movie grid. The grid draws it; the tile holds its record,
// its cell and what its poster area shows.
class MovieTile : public QObject, public PosterTarget {
  Q_OBJECT

 public:
  MovieTile(MovieGridFrame* grid, MovieRef movie, int row, int column, bool owned,
            const TileMetrics& metrics);
  ~MovieTile() override;

  const MovieRef& movie() const { return movie_; }
  MovieGridFrame* grid() const { return grid_; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool owned() const { return owned_; }

  // The parts' places in the grid, as last laid out.
  const TileParts& parts() const { return parts_; }
  QString title_text() const { return movie_->tile_texts().title; }
  QString info_text() const { return movie_->tile_texts().info; }
  QString description_text() const { return movie_->tile_texts().description; }
  QString poster_text() const { return poster_text_; }
  const QImage& poster_image() const { return poster_image_; }

  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override;
  void show_poster_text(const QString& text) override;
  qreal poster_pixel_ratio() const override;

 private:
  friend class MovieGridFrame;
  struct DrawnTexts;

  MovieGridFrame* grid_;  // the parent
  MovieRef movie_;
  int row_;
  int column_;
  bool owned_;
  TileMetrics metrics_;
  TileParts parts_;
  QString poster_text_;
  QImage poster_image_;
  // Laid out when the tile is first drawn; most tiles of a long grid never are.
  mutable std::unique_ptr<DrawnTexts> drawn_;
};

// The frame hosted in the grid canvas: its tiles lie in rows and columns, as
// many columns as it is told, which share the spare width equally. Each row
// is as high as its tallest tile and each tile fills its cell. The whole grid
// is one widget that draws only what is visible; its height for a width comes
// from the same layout function that places the tiles.
class MovieGridFrame : public QWidget, public TileHost {
  Q_OBJECT

 public:
  explicit MovieGridFrame(QWidget* parent = nullptr);
  ~MovieGridFrame() override;

  void set_tile_geometry(int tile_width, int gap_x, int gap_y);
  // Gives columns 0 to `columns` - 1 equal weight.
  void configure_columns(int columns);
  int weighted_columns() const { return weighted_columns_; }

  MovieTile* add_tile(MovieRef movie, int row, int column, bool owned);
  // Destroys every tile.
  void clear_tiles();
  const std::vector<MovieTile*>& tiles() const { return tiles_; }

  // Lays out now what changed since the last layout.
  void ensure_layout();
  // The tile drawn at `point`, or nullptr.
  MovieTile* tile_at(const QPoint& point);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  void repaint_tile(const MovieTile* tile);

  // The keyboard focus mark: which tile, and on which of its parts.
  enum class FocusPart { Tile, Details, Open };
  int focus_index() const { return focus_index_; }
  FocusPart focus_part() const { return focus_part_; }
  // Puts the mark on the tile at `index` (clamped to the tiles there are)
  // and scrolls it into view.
  void set_focus_mark(int index, FocusPart part = FocusPart::Tile);

  // Screen readers' view of the tiles.
  int tile_count() const override { return static_cast<int>(tiles_.size()); }
  QObject* tile_object(int index) const override;
  int tile_index(const QObject* tile) const override;
  TileFacts tile_facts(int index) const override;
  QStringList tile_actions() const override;
  void do_tile_action(int index, const QString& action) override;
  int tile_index_at(const QPoint& point) const override;
  int focused_tile() const override;

 signals:
  void details_requested(const nuvelta::MovieRef& movie);
  void stream_requested(const nuvelta::Json& movie_id);
  // The frame has changed size.
  void configured();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // The part of the focused tile that the mark surrounds, or an empty box.
  QRect focus_mark_rect() const;
  void activate_focused();
  void repaint_focus_mark();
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
  void paint_tile(QPainter& painter, const MovieTile& tile) const;

  struct MeasuredRecord {
    std::weak_ptr<const MovieData> movie;
    TileTextSizes sizes;
  };

  int tile_width_ = 210;
  int gap_x_ = 8;
  int gap_y_ = 8;
  int poster_height_ = 298;
  int weighted_columns_ = 0;
  std::vector<MovieTile*> tiles_;
  int focus_index_ = 0;
  FocusPart focus_part_ = FocusPart::Tile;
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

// The canvas that hosts the grid frame and scrolls it vertically, by units
// of a tenth of its visible height. It shows no scroll bars and leaves the
// wheel to the application, which scrolls it by units.
class MoviesCanvas : public QScrollArea {
  Q_OBJECT

 public:
  explicit MoviesCanvas(QWidget* parent = nullptr);

  void set_window(MovieGridFrame* frame);
  // The hosted frame's box in canvas coordinates; empty when nothing is hosted.
  QRect bbox() const;
  // The canvas coordinate at the top edge of the visible part.
  int view_top() const;
  int scroll_unit() const;
  void scroll_units(int units);
  // Brings the scroll range up to date with the hosted frame's height now.
  void update_scroll_region();

 signals:
  // The canvas has changed size; `width` is its new width.
  void configured(int width);
  // The visible part of the content, as fractions from its top.
  void view_changed(double first, double last);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab leaves the view where it is: the grid scrolls its focused tile into
  // view itself.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

 private:
  void report_view();
};

}  // namespace nuvelta
