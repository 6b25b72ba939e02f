/*
 * Lays out and paints a row of tiles inside one widget, and supplies the frames whose widths the
 * section is arranged by. A tile has a position, its place in the order of adding, and a column,
 * its place on screen; `by_column_` leads from column to position for both painting and hit tests.
 * Texts are wrapped and measured when a tile's parts are first needed, then kept with its cell.
 * Adding or clearing tiles only posts a layout event, and the row takes its new size when that
 * event arrives or `ensure_layout` is called. The outer area reports its width through
 * `configured` once it has been shown.
 */
#include "hot/hot_row.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

#include "kit/theme.h"
#include "tiles/tile_paint.h"

namespace nuvelta {

namespace {

const QString kLoadingText = QStringLiteral("...");

// A QScrollArea holds its widget inside a viewport, so the area is the grandparent. Gives nullptr
// when the row sits anywhere else.
QScrollArea* scroll_area_of(QWidget* widget) {
  QWidget* viewport = widget->parentWidget();
  return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

}  // namespace

// The wrapped texts of one tile and the rectangles that follow from them. `parts` is filled in
// after construction, because it needs the heights of the finished blocks.
struct HotRow::DrawnTexts {
  DrawnTexts(const HotTileTexts& texts, const QFont& title_font, const QFont& meta_font,
             const QFont& description_font, int width)
      : title(texts.title, title_font, width),
        meta(texts.meta, meta_font, width),
        description(texts.description, description_font, width) {}

  TextBlock title;
  TextBlock meta;
  TextBlock description;
  HotTileParts parts;
};

HotRow::HotRow(QSize poster_size, QWidget* parent)
    : TileStrip(parent),
      poster_size_(poster_size),
      title_font_(helvetica(8, true)),
      meta_font_(helvetica(7, true)),
      description_font_(helvetica(7)),
      poster_font_(helvetica(8)) {
  resize(content_size());
}

HotRow::~HotRow() = default;

// Fills the cell's cache even though the method is const. Nothing here rebuilds a filled cache, so
// a cell's texts and index, the fonts and the poster size must stay as they were at the first
// call.
const HotRow::DrawnTexts& HotRow::drawn(const Cell& cell) const {
  if (!cell.drawn) {
    cell.drawn = std::make_shared<DrawnTexts>(cell.texts, title_font_, meta_font_,
                                              description_font_, poster_size_.width());
    cell.drawn->parts = hot_tile_parts(cell.index, poster_size_, cell.drawn->title.size().height(),
                                       cell.drawn->meta.size().height(),
                                       cell.drawn->description.size().height());
  }
  return *cell.drawn;
}

// Columns may be skipped: tiles added at 0 and then 2 leave `by_column_` as {0, -1, 1}, where -1
// marks an empty column. A negative index counts as 0. When an index is given twice, the column
// leads to the later tile.
PaintedTile* HotRow::add_tile(MovieRef movie, int index, HotTileTexts texts) {
  index = std::max(0, index);
  const int position = static_cast<int>(cells_.size());
  cells_.push_back({index, std::move(texts), nullptr});
  const auto column = static_cast<std::size_t>(index);
  if (by_column_.size() <= column) by_column_.resize(column + 1, -1);
  by_column_[column] = position;
  PaintedTile* tile = append_tile(std::move(movie), kLoadingText);
  schedule_layout();
  return tile;
}

void HotRow::clear_tiles() {
  destroy_tiles();
  cells_.clear();
  by_column_.clear();
  schedule_layout();
}

const HotTileTexts& HotRow::texts_at(int position) const {
  return cells_[static_cast<std::size_t>(position)].texts;
}

const HotTileParts& HotRow::parts_at(int position) const {
  return drawn(cells_[static_cast<std::size_t>(position)]).parts;
}

QRect HotRow::tile_frame(int position) const {
  return parts_at(position).frame;
}

QString HotRow::poster_waiting_text() const {
  return kLoadingText;
}

// The span covers the whole column, the gap to the next tile included. It comes from the index
// alone, so asking for it does not wrap any texts.
std::pair<int, int> HotRow::poster_span(int position) const {
  const int step = hot_tile_step(poster_size_.width());
  const int begin = cells_[static_cast<std::size_t>(position)].index * step;
  return {begin, begin + step};
}

void HotRow::repaint_poster(const PaintedTile& tile) {
  update(parts_at(tile.position()).poster);
}

// Empty columns count towards the width, and a row without tiles is 0 wide. The product is taken
// in size_t and capped before the cast, so a very high index cannot overflow the int.
QSize HotRow::content_size() const {
  return {static_cast<int>(std::min<std::size_t>(
              by_column_.size() * static_cast<std::size_t>(hot_tile_step(poster_size_.width())),
              QWIDGETSIZE_MAX)),
          kHotRowHeight};
}

QSize HotRow::sizeHint() const {
  return content_size();
}

// Many tiles added in one go share a single event, as the flag stays set until `event` handles it.
void HotRow::schedule_layout() {
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void HotRow::ensure_layout() {
  if (size() != content_size()) resize(content_size());
}

bool HotRow::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // Cleared before the resize, so that a change made while resizing can post another event.
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return TileStrip::event(event);
}

// The column only narrows the search; the frame test then rejects the gap beside a tile and the
// space above and below it. An empty column gives -1 before any parts are asked for.
int HotRow::position_at(const QPoint& point) const {
  const int column = hot_column_at(point.x(), poster_size_.width());
  if (column < 0 || static_cast<std::size_t>(column) >= by_column_.size()) return -1;
  const int position = by_column_[static_cast<std::size_t>(column)];
  if (position < 0 || !parts_at(position).frame.contains(point)) return -1;
  return position;
}

QString HotRow::spoken_name(int position) const {
  // The whole title, though the tile may show it cut short.
  return movie_at(position)->tile_texts().title;
}

QString HotRow::spoken_description(int position) const {
  return texts_at(position).meta;
}

void HotRow::reveal(const QRect& frame) {
  if (QScrollArea* area = scroll_area_of(this)) {
    // The margin is half the tile's width plus 4 pixels, measured from its centre: a frame 98 wide
    // asks for 53 on either side, which shows the whole tile and a little beyond.
    area->ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2 + 4, 0);
  }
}

// Visits only the columns that `area` touches. An area starting left of the first tile begins at
// column 0, and one wholly to the left gives a last column of -1, so nothing is drawn.
void HotRow::paint_tiles(QPainter& painter, const QRect& area) const {
  if (by_column_.empty()) return;
  const int first = std::max(0, hot_column_at(area.left(), poster_size_.width()));
  const int last = std::min(static_cast<int>(by_column_.size()) - 1,
                            hot_column_at(area.right(), poster_size_.width()));
  for (int column = first; column <= last; ++column) {
    const int position = by_column_[static_cast<std::size_t>(column)];
    if (position >= 0) {
      paint_tile(painter, *tile(position),
                 cells_[static_cast<std::size_t>(position)]);
    }
  }
}

void HotRow::paint_tile(QPainter& painter, const PaintedTile& tile, const Cell& cell) const {
  const DrawnTexts& texts = drawn(cell);
  const HotTileParts& parts = texts.parts;
  paint_tile_frame(painter, parts.frame);
  paint_tile_poster(
      painter, parts.poster,
      {tile.poster_image(), tile.poster_text(), poster_font_, Qt::AlignCenter | Qt::TextWordWrap});

  // Each clip replaces the one before it, so a text cannot spill into the next part.
  painter.setClipRect(parts.title);
  painter.setPen(TEXT_LIGHT);
  texts.title.draw(painter, parts.title.topLeft());
  painter.setClipRect(parts.meta);
  painter.setPen(ACCENT_AMBER);
  texts.meta.draw(painter, parts.meta.topLeft());
  painter.setClipRect(parts.description);
  painter.setPen(TEXT_MUTED);
  texts.description.draw(painter, parts.description.topLeft());
  // Without this the next tile's frame and poster would be clipped to this description.
  painter.setClipping(false);
}

HotBlock::HotBlock(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

// The early return keeps an unchanged width from setting off another layout pass.
void HotBlock::set_preferred_width(int width) {
  if (width == preferred_width_) return;
  preferred_width_ = width;
  updateGeometry();
}

QSize HotBlock::sizeHint() const {
  return {preferred_width_, PanelFrame::sizeHint().height()};
}

HotOuterArea::HotOuterArea(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  setFixedHeight(kHotOuterHeight);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

// The frame is placed by hand and keeps its hinted size until `set_content_width` is called.
// Changing its parent hides it, and showing it again is left to the caller.
void HotOuterArea::set_content(QWidget* frame) {
  content_ = frame;
  frame->setParent(this);
  frame->move(0, 0);
  frame->resize(frame->sizeHint());
}

// Height follows from the width where the content wraps. Content taller than the fixed area is cut
// off at its lower edge.
void HotOuterArea::set_content_width(int width) {
  if (content_ == nullptr) return;
  const int height = content_->hasHeightForWidth() ? content_->heightForWidth(width)
                                                   : content_->sizeHint().height();
  content_->setGeometry(0, 0, width, height);
}

// Gives 1 until the first show, since the width before then does not count as laid out.
int HotOuterArea::laid_out_width() const {
  return shown_ ? width() : 1;
}

void HotOuterArea::showEvent(QShowEvent* event) {
  PanelFrame::showEvent(event);
  // A resize that came while the area was hidden is delivered just before
  // it is shown; its size counts from now on.
  shown_ = true;
  emit configured(width());
}

void HotOuterArea::resizeEvent(QResizeEvent* event) {
  PanelFrame::resizeEvent(event);
  if (shown_) emit configured(width());
}

}  // namespace nuvelta
