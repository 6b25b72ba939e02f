#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "catalogue/movie.h"
#include "catalogue/poster_target.h"
#include "catalogue/tile_layout.h"

namespace nuvelta {

// A text wrapped at word boundaries to a width, laid out once and drawn
// as often as needed. A word wider than the width is not broken.
class TextBlock {
 public:
  TextBlock(const QString& text, const QFont& font, int wrap_width);

  QSize size() const { return size_; }
  void draw(QPainter& painter, const QPoint& top_left) const;

 private:
  QTextLayout layout_;
  QSize size_;
};

// What the grid measured of one record's tile.
struct TileMeasure {
  TileMeasure(const TileTexts& texts, const QFont& title_font, const QFont& info_font,
              const QFont& description_font, int wrap);

  int wrap_width;
  TextBlock title;
  TextBlock info;
  TextBlock description;
};

class MovieGridFrame;

// One tile of the movie grid. The grid draws it; the tile holds its record,
// its cell and what its poster area shows.
class MovieTile : public QObject, public PosterTarget {
 public:
  MovieTile(MovieGridFrame* grid, MovieRef movie, int row, int column, bool owned);

  const MovieRef& movie() const { return movie_; }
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

 private:
  friend class MovieGridFrame;

  MovieGridFrame* grid_;
  MovieRef movie_;
  int row_;
  int column_;
  bool owned_;
  std::shared_ptr<const TileMeasure> measure_;
  TileMetrics metrics_;
  TileParts parts_;
  QString poster_text_;
  QImage poster_image_;
};

// The frame hosted in the grid canvas: its tiles lie in rows and columns, as
// many columns as it is told, which share the spare width equally. Each row
// is as high as its tallest tile and each tile fills its cell. The whole grid
// is one widget that draws only what is visible.
class MovieGridFrame : public QWidget {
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

  // Lays out now what changed since the last layout; the frame's height
  // follows its rows.
  void ensure_layout();
  // The tile drawn at `point`, or nullptr.
  MovieTile* tile_at(const QPoint& point);

  std::function<void(const MovieRef&)> on_details;
  std::function<void(const Json&)> on_stream;
  std::function<void()> on_configure;

  void repaint_tile(const MovieTile* tile);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void schedule_layout();
  void layout_tiles();
  std::shared_ptr<const TileMeasure> measure_for(const MovieData& movie);
  void paint_tile(QPainter& painter, const MovieTile& tile) const;

  int tile_width_ = 210;
  int gap_x_ = 8;
  int gap_y_ = 8;
  int poster_height_ = 298;
  int weighted_columns_ = 0;
  std::vector<MovieTile*> tiles_;
  std::vector<int> row_tops_;  // top edge of each row, and the bottom of the last
  int laid_out_width_ = -1;
  bool dirty_ = false;
  bool layout_posted_ = false;

  QFont title_font_;
  QFont info_font_;
  QFont description_font_;
  QFont poster_font_;
  QFont badge_font_;
  QFont button_font_;
  QSize details_size_;
  QSize open_size_;
  QSize badge_size_;
};

// The canvas that hosts the grid frame at (0, 0) and scrolls it vertically,
// by units of a tenth of its visible height, within its scroll region. It has
// no scroll bar.
class MoviesCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit MoviesCanvas(QWidget* parent = nullptr);

  void set_window(QWidget* frame);
  // Makes the hosted frame this wide; its height is its own.
  void set_window_width(int width);
  // The hosted frame's box in canvas coordinates; empty when nothing is hosted.
  QRect bbox() const;
  void set_scroll_region(const QRect& region);
  QRect scroll_region() const { return region_; }
  // The canvas coordinate at the top edge of the visible part.
  int view_top() const { return top_; }
  int scroll_unit() const { return height() / 10; }
  void scroll_units(int units);

  std::function<void(int width)> on_configure;
  std::function<void(double first, double last)> on_view_change;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void confine();
  void place_window();
  void report_view();

  QPointer<QWidget> window_;
  int window_width_ = -1;
  QRect region_;
  int top_ = 0;
};

}  // namespace nuvelta
