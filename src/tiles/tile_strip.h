#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

#include "service/json.h"
#include "service/shown_control.h"
#include "tiles/movie.h"
#include "tiles/poster_target.h"
#include "tiles/tile_accessible.h"

namespace nuvelta {

class TileStrip;

// One painted tile of a strip: the record it shows and what its poster area
// shows. The strip lays it out and draws it; screen readers see it as a list
// item (TileAccessible).
class PaintedTile : public QObject, public PosterTarget {
  Q_OBJECT

 public:
  PaintedTile(TileStrip* strip, MovieRef movie, int position, const QString& poster_text);
  ~PaintedTile() override;

  const MovieRef& movie() const { return movie_; }
  TileStrip* strip() const { return strip_; }
  // Its place among the strip's tiles.
  int position() const { return position_; }
  const QString& poster_text() const { return poster_text_; }
  const QImage& poster_image() const { return poster_image_; }

  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override;
  void show_poster_text(const QString& text) override;
  qreal poster_pixel_ratio() const override;

 private:
  TileStrip* strip_;  // owns the tile
  MovieRef movie_;
  int position_;
  QString poster_text_;
  QImage poster_image_;
};

// A widget that paints a list of tiles rather than holding a widget for
// each: the movie grid and each hot row. What they share lives here: the
// tiles themselves, the keyboard focus mark that the arrows move from tile
// to tile and Tab through a tile's parts, Enter on a tile or a part, a click
// on a tile, the tiles as screen readers see them, and where each tile's
// poster lies for the posters near the view, and which tile's part lies
// under a point (ShownControls). A subclass lays the tiles out,
// paints them and says where their parts lie.
class TileStrip : public QWidget, public TileHost, public ShownControls {
  Q_OBJECT

 public:
  // The parts of a tile that the focus mark surrounds, in Tab order; a strip
  // has the first `part_count()` of them.
  enum class Part { Tile, Details, Open };

  explicit TileStrip(QWidget* parent = nullptr);
  ~TileStrip() override;
  TileStrip(const TileStrip&) = delete;
  TileStrip& operator=(const TileStrip&) = delete;

  const std::vector<PaintedTile*>& tiles() const { return tiles_; }

  // Lays out now what changed since the last layout.
  virtual void ensure_layout() = 0;
  // The tile drawn at `point`, or nullptr.
  PaintedTile* tile_at(const QPoint& point) const;
  // Where the tile at `position` lies, as last laid out.
  virtual QRect tile_frame(int position) const = 0;

  // The keyboard focus mark: which tile, and on which of its parts.
  int focus_index() const { return focus_index_; }
  Part focus_part() const { return focus_part_; }
  // Puts the mark on the tile at `index` (clamped to the tiles there are),
  // scrolls it into view and tells screen readers.
  void set_focus_mark(int index, Part part = Part::Tile);

  // Brings where the tiles lie up to date, for what screen readers are told
  // and where the posters lie; nothing by default.
  virtual void prepare_geometry() const {}
  // Posters: the logical size they are made at, what a tile shows while its
  // poster is let go, and where the poster of the tile at `position` lies
  // along the direction the strip scrolls.
  virtual QSize poster_size() const = 0;
  virtual QString poster_waiting_text() const = 0;
  virtual std::pair<int, int> poster_span(int position) const = 0;
  // Redraws the poster area of `tile`.
  virtual void repaint_poster(const PaintedTile& tile) = 0;

  // Screen readers' view of the tiles.
  int tile_count() const override { return static_cast<int>(tiles_.size()); }
  QObject* tile_object(int index) const override;
  int tile_index(const QObject* tile) const override;
  TileFacts tile_facts(int index) const override;
  QStringList tile_actions() const override;
  void do_tile_action(int index, const QString& action) override;
  int tile_index_at(const QPoint& point) const override;
  int focused_tile() const override;

  // The part of a tile drawn at `point`, what a click there asks for, and
  // the record the tile shows, for a click that waited to be delivered.
  std::optional<ShownControl> shown_control_at(const QPoint& point) const override;

 signals:
  void details_requested(const nuvelta::MovieRef& movie);
  void stream_requested(const nuvelta::Json& movie_id);
  // The strip has changed size.
  void resized();

 protected:
  // Adds a tile at the end, owned by the strip, and tells screen readers.
  PaintedTile* append_tile(MovieRef movie, const QString& poster_text);
  // Destroys every tile.
  void destroy_tiles();

  // How many parts each tile has: the tile alone, or the tile and its two
  // buttons.
  virtual int part_count() const { return 1; }
  // Where `part` of the tile at `position` lies; the whole tile by default.
  virtual QRect part_rect(int position, Part part) const;
  // Columns of the tiles' rows, which Up and Down move through; 0 for a
  // strip of one row, which leaves Up and Down to its parents.
  virtual int row_length() const { return 0; }
  // What a click at `point` of the tile at `position` asks for: its
  // details, unless a subclass says otherwise.
  enum class ClickTarget { None, Details, Stream };
  virtual ClickTarget click_target(int position, const QPoint& point) const;
  // The position of the tile drawn at `point`, or -1.
  virtual int position_at(const QPoint& point) const = 0;
  // What screen readers are told of the tile at `position`.
  virtual QString spoken_name(int position) const = 0;
  virtual QString spoken_description(int position) const = 0;
  // Scrolls the strip's view so that the tile's frame is seen.
  virtual void reveal(const QRect& frame) = 0;
  // Paints the tiles that meet `area`.
  virtual void paint_tiles(QPainter& painter, const QRect& area) const = 0;

  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  // The part of the focused tile that the mark surrounds, or an empty box.
  QRect focus_mark_rect() const;
  void repaint_focus_mark();
  void activate(int position, Part part);

  std::vector<PaintedTile*> tiles_;
  int focus_index_ = 0;
  Part focus_part_ = Part::Tile;
};

}  // namespace nuvelta
