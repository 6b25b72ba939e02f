#pragma once

#include <QFont>
#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QWidget>

#include <memory>
#include <vector>

#include "kit/widgets.h"
#include "catalogue/grid_accessible.h"
#include "catalogue/movie.h"
#include "catalogue/poster_target.h"
#include "hot/hot_layout.h"
#include "hot/hot_texts.h"

namespace nuvelta {

class HotRowFrame;

// One tile of a hot row. The row draws it; the tile holds its record, its
// texts and what its poster area shows.
class HotTile : public QObject, public PosterTarget {
  Q_OBJECT

 public:
  HotTile(HotRowFrame* row, MovieRef movie, int index, HotTileTexts texts);
  ~HotTile() override;

  const MovieRef& movie() const { return movie_; }
  HotRowFrame* row() const { return row_; }
  int index() const { return index_; }
  const HotTileTexts& texts() const { return texts_; }
  QString poster_text() const { return poster_text_; }
  const QImage& poster_image() const { return poster_image_; }
  // Where the tile's parts lie in the row frame.
  const HotTileParts& parts() const;

  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override;
  void show_poster_text(const QString& text) override;
  qreal poster_pixel_ratio() const override;

 private:
  friend class HotRowFrame;
  struct DrawnTexts;
  const DrawnTexts& drawn() const;

  HotRowFrame* row_;  // the parent
  MovieRef movie_;
  int index_;
  HotTileTexts texts_;
  QString poster_text_;
  QImage poster_image_;
  // Laid out when the tile is first drawn or hit; most tiles of a long row
  // never are.
  mutable std::unique_ptr<DrawnTexts> drawn_;
};

// A row frame: its tiles stand side by side from the left in list order,
// each in the column of its index. The row is one widget that draws only
// the tiles in sight, so a row of thousands of records costs little more
// than one of ten.
class HotRowFrame : public QWidget, public TileHost {
  Q_OBJECT

 public:
  explicit HotRowFrame(QSize poster_size, QWidget* parent = nullptr);
  ~HotRowFrame() override;

  HotTile* add_tile(MovieRef movie, int index, HotTileTexts texts);
  // Destroys every tile.
  void clear_tiles();
  const std::vector<HotTile*>& tiles() const { return tiles_; }
  // Brings the frame's size up to date with its tiles now.
  void ensure_layout();
  // The tile whose frame holds `point`, or nullptr.
  HotTile* tile_at(const QPoint& point) const;

  QSize poster_size() const { return poster_size_; }
  QSize sizeHint() const override;

  void repaint_tile(const HotTile* tile);

  // The tile with the keyboard focus mark, by its place in `tiles()`; Left
  // and Right move it, scrolling it into view.
  int focus_index() const { return focus_index_; }
  void set_focus_mark(int index);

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

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QRect focus_mark_rect() const;
  void repaint_focus_mark();
  friend class HotTile;
  void schedule_layout();
  QSize content_size() const;
  void paint_tile(QPainter& painter, const HotTile& tile) const;

  QSize poster_size_;
  std::vector<HotTile*> tiles_;
  std::vector<HotTile*> by_column_;  // nullptr where no tile stands
  int focus_index_ = 0;
  bool layout_posted_ = false;
  QFont title_font_;
  QFont meta_font_;
  QFont description_font_;
  QFont poster_font_;
};

// A row area: it hosts a row frame at its top-left corner and scrolls it
// sideways, by units of a tenth of its visible width, as far as the tiles
// reach. It shows no scroll bars and leaves the wheel to the application.
class HotRowCanvas : public QScrollArea {
  Q_OBJECT

 public:
  explicit HotRowCanvas(QWidget* parent = nullptr);

  void set_window(HotRowFrame* frame);
  // The canvas coordinate at the left edge of the visible part.
  int view_left() const;
  int scroll_unit() const;
  void scroll_units(int units);
  // Brings the scroll range up to date with the hosted frame now.
  void update_scroll_region();
  void set_preferred_width(int width);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Tab leaves the row where it is: the row scrolls its focused tile into
  // view itself.
  bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }

 private:
  int preferred_width_ = kHotMinBlockWidth;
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

// The outer area of the section: it hosts one frame at its top-left corner,
// as wide as the layout pass says, and never scrolls. Its contents never
// make it, or the window, ask for more width.
class HotOuterCanvas : public PanelFrame {
  Q_OBJECT

 public:
  explicit HotOuterCanvas(QWidget* parent = nullptr);

  void set_window(QWidget* frame);
  // Makes the hosted frame `width` pixels wide, at its natural height.
  void set_window_width(int width);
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
  QWidget* window_ = nullptr;
  bool shown_ = false;
};

}  // namespace nuvelta
