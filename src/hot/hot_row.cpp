/*
 * Shows a row of hot tiles as one widget that paints and hit-tests them itself, inside a canvas
 * scrolled by code. Adding tiles posts a single layout event, which resizes the row to its
 * columns; painting then visits the columns in the exposed area. A tile wraps its texts and fixes
 * its parts when they are first asked for, and a poster that arrives later repaints just its own
 * area. The outer canvas reports its width by signal once it has been shown.
 */
#include "hot/hot_row.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "kit/theme.h"
#include "catalogue/movie_grid.h"
#include "catalogue/tile_paint.h"

namespace nuvelta {

namespace {

const QString kLoadingText = QStringLiteral("...");

}  // namespace

// The wrapped texts and part rectangles of one tile, made together because the heights of the
// texts decide where the parts lie.
struct HotTile::DrawnTexts {
  DrawnTexts(const HotTileTexts& texts, const HotRowFrame& row)
      : title(texts.title, row.title_font_, row.poster_size().width()),
        meta(texts.meta, row.meta_font_, row.poster_size().width()),
        description(texts.description, row.description_font_, row.poster_size().width()) {}

  TextBlock title;
  TextBlock meta;
  TextBlock description;
  HotTileParts parts;
};

HotTile::HotTile(HotRowFrame* row, MovieRef movie, int index, HotTileTexts texts)
    : QObject(nullptr),
      row_(row),
      movie_(std::move(movie)),
      index_(index),
      texts_(std::move(texts)),
      poster_text_(kLoadingText) {}

// Defined here, where DrawnTexts is complete, because destroying the pointer to it needs the full
// type.
HotTile::~HotTile() = default;

// Wraps the texts on first use and keeps the result, so tiles that nobody paints, points at or
// updates cost no text layout. Painting and hit tests share this one layout and so agree.
const HotTile::DrawnTexts& HotTile::drawn() const {
  if (!drawn_) {
    drawn_ = std::make_unique<DrawnTexts>(texts_, *row_);
    drawn_->parts =
        hot_tile_parts(index_, row_->poster_size(), drawn_->title.size().height(),
                       drawn_->meta.size().height(), drawn_->description.size().height());
  }
  return *drawn_;
}

const HotTileParts& HotTile::parts() const {
  return drawn().parts;
}

void HotTile::show_poster(const QImage& image) {
  poster_image_ = image;
  poster_text_.clear();
  row_->repaint_tile(this);
}

qreal HotTile::poster_pixel_ratio() const {
  return row_->devicePixelRatioF();
}

void HotTile::show_poster_text(const QString& text) {
  poster_text_ = text;
  // Assigning an empty image lets go of the pixels, and makes the painter draw the text instead.
  poster_image_ = QImage();
  row_->repaint_tile(this);
}

HotRowFrame::HotRowFrame(QSize poster_size, QWidget* parent)
    : QWidget(parent),
      poster_size_(poster_size),
      title_font_(helvetica(8, true)),
      meta_font_(helvetica(7, true)),
      description_font_(helvetica(7)),
      poster_font_(helvetica(8)) {
  // Qt does not clear the background of an opaque widget, so paintEvent has to fill the whole
  // exposed area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tab reaches the row; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  resize(content_size());
}

HotRowFrame::~HotRowFrame() {
  for (HotTile* tile : tiles_) delete tile;
}

// The index is the tile's column. Columns may be skipped or repeated: a repeated one shows the
// later tile, while the earlier stays in tiles_ until the row is cleared.
HotTile* HotRowFrame::add_tile(MovieRef movie, int index, HotTileTexts texts) {
  index = std::max(0, index);
  // Owned by the row, though not its child: a widget's children are found and
  // removed one by one, which for ten thousand tiles takes longer than all
  // else of a redraw.
  auto* tile = new HotTile(this, std::move(movie), index, std::move(texts));
  tiles_.push_back(tile);
  const auto column = static_cast<std::size_t>(index);
  // Skipped columns hold null, which painting and hit tests pass over.
  if (by_column_.size() <= column) by_column_.resize(column + 1, nullptr);
  by_column_[column] = tile;
  announce_tile_created(tile);
  schedule_layout();
  return tile;
}

void HotRowFrame::clear_tiles() {
  const bool had_tiles = !tiles_.empty();
  // Announced in a loop of its own, while the tiles all still exist, so that what listens can
  // still look at them.
  for (HotTile* tile : tiles_) announce_tile_destroyed(tile);
  for (HotTile* tile : tiles_) delete tile;
  tiles_.clear();
  by_column_.clear();
  // Sent after the lists are empty, so that a reader asking again finds no tiles.
  if (had_tiles) announce_tiles_reordered(this);
  schedule_layout();
  update();
}

QSize HotRowFrame::content_size() const {
  // Multiplied as size_t and capped before the cast, so a very long row cannot overflow int. Three
  // columns with a poster 100 wide give 366.
  return {static_cast<int>(std::min<std::size_t>(
              by_column_.size() * static_cast<std::size_t>(hot_tile_step(poster_size_.width())),
              QWIDGETSIZE_MAX)),
          kHotRowHeight};
}

QSize HotRowFrame::sizeHint() const {
  return content_size();
}

void HotRowFrame::schedule_layout() {
  // One event serves a whole burst of added tiles; the flag is cleared when that event arrives.
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// May also be called before the posted event arrives, by code that needs the size at once. The
// event then finds the size right and does nothing.
void HotRowFrame::ensure_layout() {
  if (size() != content_size()) resize(content_size());
}

bool HotRowFrame::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return QWidget::event(event);
}

HotTile* HotRowFrame::tile_at(const QPoint& point) const {
  const int column = hot_column_at(point.x(), poster_size_.width());
  if (column < 0 || static_cast<std::size_t>(column) >= by_column_.size()) return nullptr;
  const HotTile* tile = by_column_[static_cast<std::size_t>(column)];
  // The column includes the gap to the tile's right and the margin above it, so the frame is
  // tested as well.
  if (tile == nullptr || !tile->parts().frame.contains(point)) return nullptr;
  return by_column_[static_cast<std::size_t>(column)];
}

void HotRowFrame::repaint_tile(const HotTile* tile) {
  // The texts do not change when a poster arrives, so the rest of the tile is left alone.
  update(tile->parts().poster);
}

void HotRowFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const HotTile* tile = tile_at(event->position().toPoint());
  if (tile == nullptr) return;
  const MovieRef movie = tile->movie();  // the handler may redraw the row
  emit details_requested(movie);
}

void HotRowFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, BG_MAIN);
  if (by_column_.empty()) return;
  // With a poster 100 wide the step is 122, so an exposed area from x 130 to 370 paints columns 1
  // to 3.
  const int first = std::max(0, hot_column_at(area.left(), poster_size_.width()));
  const int last = std::min(static_cast<int>(by_column_.size()) - 1,
                            hot_column_at(area.right(), poster_size_.width()));
  for (int column = first; column <= last; ++column) {
    const HotTile* tile = by_column_[static_cast<std::size_t>(column)];
    if (tile != nullptr) paint_tile(painter, *tile);
  }
  // Drawn after the tiles, or they would cover it.
  if (const QRect mark = focus_mark_rect(); !mark.isEmpty() && mark.intersects(area)) {
    paint_focus_mark(painter, mark);
  }
}

void HotRowFrame::paint_tile(QPainter& painter, const HotTile& tile) const {
  const HotTile::DrawnTexts& drawn = tile.drawn();
  const HotTileParts& parts = drawn.parts;
  paint_tile_frame(painter, parts.frame);
  paint_tile_poster(
      painter, parts.poster,
      {tile.poster_image_, tile.poster_text_, poster_font_, Qt::AlignCenter | Qt::TextWordWrap});

  // A clip for each text keeps it from running into the part below or the border.
  painter.setClipRect(parts.title);
  painter.setPen(TEXT_LIGHT);
  drawn.title.draw(painter, parts.title.topLeft());
  painter.setClipRect(parts.meta);
  painter.setPen(ACCENT_AMBER);
  drawn.meta.draw(painter, parts.meta.topLeft());
  painter.setClipRect(parts.description);
  painter.setPen(TEXT_MUTED);
  drawn.description.draw(painter, parts.description.topLeft());
  // The focus mark is painted next with the same painter and must not be cut by the last clip.
  painter.setClipping(false);
}

// The scroll bars are hidden but still hold the position, which scroll_units changes. The content
// is not resized to the view, so the row keeps the width of its columns.
HotRowCanvas::HotRowCanvas(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  setFixedHeight(kHotRowHeight);
  viewport()->setAutoFillBackground(true);
  set_colors(viewport(), {{}, BG_MAIN});
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void HotRowCanvas::set_window(HotRowFrame* frame) {
  // The scroll area takes ownership of the frame and deletes the one it held before.
  setWidget(frame);
}

int HotRowCanvas::view_left() const {
  return horizontalScrollBar()->value();
}

int HotRowCanvas::scroll_unit() const {
  // A tenth of the visible width: a view of 640 scrolls 64 pixels a unit.
  return viewport()->width() / 10;
}

void HotRowCanvas::scroll_units(int units) {
  QScrollBar* bar = horizontalScrollBar();
  // The bar limits the value to its range, so scrolling past either end stops there.
  bar->setValue(bar->value() + units * scroll_unit());
}

void HotRowCanvas::update_scroll_region() {
  if (auto* frame = qobject_cast<HotRowFrame*>(widget())) frame->ensure_layout();
}

void HotRowCanvas::set_preferred_width(int width) {
  // An unchanged width asks for no new layout, which keeps a resize handler that calls this from
  // setting off needless rounds.
  if (width == preferred_width_) return;
  preferred_width_ = width;
  updateGeometry();
}

QSize HotRowCanvas::sizeHint() const {
  return {preferred_width_, kHotRowHeight};
}

QSize HotRowCanvas::minimumSizeHint() const {
  return {0, kHotRowHeight};
}

void HotRowCanvas::wheelEvent(QWheelEvent* event) {
  // The application's wheel handlers scroll the rows and the grid.
  event->ignore();
}

void HotRowCanvas::keyPressEvent(QKeyEvent* event) {
  // Keys the row did not take arrive here; the base class would scroll on the arrow keys.
  event->ignore();
}

HotBlock::HotBlock(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void HotBlock::set_preferred_width(int width) {
  if (width == preferred_width_) return;
  preferred_width_ = width;
  updateGeometry();
}

QSize HotBlock::sizeHint() const {
  // The width is the preferred one, while the height still follows the block's contents.
  return {preferred_width_, PanelFrame::sizeHint().height()};
}

HotOuterCanvas::HotOuterCanvas(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  setFixedHeight(kHotOuterHeight);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void HotOuterCanvas::set_window(QWidget* frame) {
  window_ = frame;
  frame->setParent(this);
  frame->move(0, 0);
  frame->resize(frame->sizeHint());
}

void HotOuterCanvas::set_window_width(int width) {
  if (window_ == nullptr) return;
  // Contents that wrap get the height they need at this width. What exceeds the fixed height of
  // the canvas is cut off.
  const int height =
      window_->hasHeightForWidth() ? window_->heightForWidth(width) : window_->sizeHint().height();
  window_->setGeometry(0, 0, width, height);
}

int HotOuterCanvas::laid_out_width() const {
  // Before the first show the width is not yet the laid-out one, so 1 is given in its place.
  return shown_ ? width() : 1;
}

void HotOuterCanvas::showEvent(QShowEvent* event) {
  PanelFrame::showEvent(event);
  // A resize that came while the area was hidden is delivered just before
  // it is shown; its size counts from now on.
  shown_ = true;
  // Sent on each show, also when the size is the same as before, so a listener gets a first width
  // without waiting for a resize.
  emit configured(width());
}

void HotOuterCanvas::resizeEvent(QResizeEvent* event) {
  PanelFrame::resizeEvent(event);
  // Sizes set before the first show are not reported here; showEvent reports the final one.
  if (shown_) emit configured(width());
}

}  // namespace nuvelta
