#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>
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

  // The tile's buttons as screen readers see them (children of the tile,
  // made when first asked for); `button` counts from 0.
  QObject* button_object(int button);

 private:
  TileStrip* strip_;  // owns the tile
  MovieRef movie_;
  int position_;
  QString poster_text_;
  QImage poster_image_;
  std::vector<QObject*> buttons_;  // children of the tile
};

// One button of a painted tile ("SZCZEGÓŁY", "OTWÓRZ"), as screen readers
// see it (TileButtonAccessible).
class PaintedTileButton : public QObject {
  Q_OBJECT

 public:
  PaintedTileButton(PaintedTile* tile, int button) : QObject(tile), tile_(tile), button_(button) {}
  PaintedTile* tile() const { return tile_; }
  int button() const { return button_; }

 private:
  PaintedTile* tile_;  // its parent
  int button_;
};

// A widget that paints a list of tiles rather than holding a widget for
// each: the movie grid and each hot row. What they share lives here: the
// tiles themselves, the keyboard focus mark that the arrows move from tile
// to tile and Tab through a tile's parts, Enter on a tile or a part, a click
// on a tile, the tiles as screen readers see them, and where each tile's
// poster lies for the posters near the view, and which tile's part lies
// under a point (ShownControls). A subclass lays the tiles out,
// paints them and says where their parts lie.
//
// The strip holds the records it shows; a tile's object (PaintedTile) is
// made when something needs it: the tile is painted, its poster is asked for
// or a screen reader asks about it. A strip of a hundred thousand records
// therefore makes only the few tiles near the view.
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

  // The record of the tile at `position`.
  const MovieRef& movie_at(int position) const;
  // The tile at `position`, made now if it was not yet; nullptr outside the
  // strip.
  PaintedTile* tile(int position) const;
  // The tile at `position` if it has been made, else nullptr.
  PaintedTile* made_tile(int position) const;
  // Every tile, each made now if it was not yet: for tests and tools, as it
  // costs as much as the tiles are many.
  std::vector<PaintedTile*> tiles() const;
  // Every tile made so far, in the order they were made.
  const std::vector<PaintedTile*>& made_tiles() const { return made_list_; }
  // Destroys the tiles that were made outside positions [first, last),
  // except the focused one, unless a screen reader may hold them.
  void forget_tiles_outside(int first, int last);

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
  // The positions [first, last) of the tiles whose posters meet the span
  // [begin, end) along the direction the strip scrolls, or tiles near it;
  // every tile by default.
  virtual std::pair<int, int> positions_near(int begin, int end) const;
  // Redraws the poster area of `tile`.
  virtual void repaint_poster(const PaintedTile& tile) = 0;
  // What `tile` shows in its poster area has changed.
  void poster_changed(const PaintedTile& tile);

  // Screen readers' view of the tiles.
  int tile_count() const override { return static_cast<int>(movies_.size()); }
  QObject* tile_object(int index) const override;
  int tile_index(const QObject* tile) const override;
  TileFacts tile_facts(int index) const override;
  QStringList tile_actions() const override;
  void do_tile_action(int index, const QString& action) override;
  int tile_index_at(const QPoint& point) const override;
  int focused_tile() const override;
  int tile_button_count() const override { return part_count() - 1; }
  TileButtonFacts tile_button_facts(int index, int button) const override;
  void press_tile_button(int index, int button) override;
  QObject* tile_button_object(int index, int button) const override;
  int focused_tile_button(int index) const override;

  // The part of a tile drawn at `point`, what a click there asks for, and
  // the record the tile shows, for a click that waited to be delivered.
  std::optional<ShownControl> shown_control_at(const QPoint& point) const override;

 signals:
  void details_requested(const nuvelta::MovieRef& movie);
  void stream_requested(const nuvelta::Json& movie_id);
  // The strip has changed size.
  void resized();
  // The object of `tile` has just been made: its owner gives it its poster.
  void tile_made(nuvelta::PaintedTile* tile);

 protected:
  // Adds a tile at the end, made at once, and tells screen readers.
  PaintedTile* append_tile(MovieRef movie, const QString& poster_text);
  // Replaces every tile by one for each of `movies`, none made yet, and
  // tells screen readers of the new list and of the focused tile anew.
  void replace_movies(std::vector<MovieRef> movies);
  // The records shown, in order.
  const std::vector<MovieRef>& movies() const { return movies_; }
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
  // What screen readers are told of the tile at `position`: its title and
  // what its info line says; whether it is owned.
  virtual QString spoken_name(int position) const = 0;
  virtual QString spoken_description(int position) const = 0;
  virtual bool spoken_owned(int /*position*/) const { return false; }
  // Scrolls the strip's view so that `rect` (a tile's frame or one of its
  // parts) is seen.
  virtual void reveal(const QRect& rect) = 0;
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
  // Puts the mark there and scrolls it into view, telling no one.
  void place_focus_mark(int index, Part part);
  // Tells screen readers where the focus is: on the focused tile or on its
  // focused button.
  void announce_focus() const;
  // Does so once the event loop is free: when the strip itself takes the
  // focus, screen readers hear of the strip after its focus-in handler.
  void announce_focus_later();

  std::vector<MovieRef> movies_;
  // The tiles made, by position (nullptr for those not made), and in the
  // order they were made.
  mutable std::vector<std::unique_ptr<PaintedTile>> made_;
  mutable std::vector<PaintedTile*> made_list_;
  // Giving a new tile its poster repaints nothing: it is being painted.
  mutable bool making_tile_ = false;
  // A tile is being made because a screen reader asked for it.
  mutable bool asked_by_screen_reader_ = false;
  bool focus_announcement_queued_ = false;
  int focus_index_ = 0;
  Part focus_part_ = Part::Tile;
};

}  // namespace nuvelta
