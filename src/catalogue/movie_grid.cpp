/*
 * Lays out, paints and hit-tests a grid of movie tiles, filled row by row. Changes to the list,
 * the tile size or the columns mark the layout dirty and post one layout request, while code that
 * needs column edges sooner runs the layout at once. Row height comes from the shown tile width
 * and the most lines the texts may take, so vertical positions follow from arithmetic alone.
 * Wrapped texts are kept by position in `drawn_`, which must be emptied whenever the list or the
 * shown width changes. Painting visits only the rows near the painted area and then drops texts
 * cached far from it.
 */
#include "catalogue/movie_grid.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

#include <algorithm>

#include "kit/theme.h"
#include "tiles/tile_paint.h"

namespace nuvelta {

namespace {

const QColor kDetailsBackground = rgb(0x242424);
const QColor kBlack = rgb(0x000000);

const QString kDetailsText = QStringLiteral("SZCZEGÓŁY");
const QString kOpenText = QStringLiteral("OTWÓRZ");
const QString kBadgeText = QStringLiteral("POSIADASZ");
const QString kPosterWaiting = QStringLiteral("Ładowanie plakatu...");

// The laid-out texts of tiles far from what is painted are let go once
// there are more than this many.
constexpr std::size_t kDrawnTextsKept = 256;

// The padding counts on both sides: 8 and 7 make the result 16 wider and 14 taller than the text.
QSize padded_text_size(const QFont& font, const QString& text, int pad_x, int pad_y) {
  const QFontMetrics metrics(font);
  return {metrics.horizontalAdvance(text) + 2 * pad_x, metrics.height() + 2 * pad_y};
}

// The scroll area whose viewport holds `widget` or the page that holds it.
QScrollArea* scroll_area_of(QWidget* widget) {
  // The search starts at the parent, so the nearest enclosing area is found. `reveal` relies on
  // the null result when there is none.
  for (QWidget* parent = widget->parentWidget(); parent != nullptr;
       parent = parent->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(parent)) return area;
  }
  return nullptr;
}

}  // namespace

TileFonts tile_fonts() {
  TileFonts fonts{helvetica(10, true), helvetica(8, true), helvetica(8)};
  // Latin text in these sizes is set without kerning and ligatures, which
  // spares the text shaper: laying out a screen of new tiles then takes half
  // the time. Scripts that need shaping are shaped all the same.
  for (QFont* font : {&fonts.title, &fonts.info, &fonts.description}) {
    font->setStyleStrategy(QFont::PreferNoShaping);
    font->setKerning(false);
  }
  return fonts;
}

// One tile's texts, wrapped at a fixed width and limited to a number of lines. They hold only for
// the movie and width they were made with.
struct MovieGrid::DrawnTexts {
  DrawnTexts(const TileTexts& texts, const TileFonts& fonts, int wrap_width)
      : title(texts.title, fonts.title, wrap_width, kTileTitleLines),
        info(texts.info, fonts.info, wrap_width, kTileInfoLines),
        description(texts.description, fonts.description, wrap_width, kTileDescriptionLines) {}

  TextBlock title;
  TextBlock info;
  TextBlock description;
};

MovieGrid::MovieGrid(QWidget* parent)
    : TileStrip(parent),
      fonts_(tile_fonts()),
      poster_font_(helvetica(9)),
      badge_font_(helvetica(8, true)),
      button_font_(helvetica(9, true)) {
  // Without tracking, Qt reports moves only while a mouse button is held, and the cursor could not
  // change on hover.
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Filmy"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Layouts call `heightForWidth` only when the size policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  details_size_ = padded_text_size(button_font_, kDetailsText, 8, 7);
  open_size_ = padded_text_size(button_font_, kOpenText, 8, 7);
  badge_size_ = padded_text_size(badge_font_, kBadgeText, 8, 4);
  title_height_ = text_lines_height(fonts_.title, kTileTitleLines);
  info_height_ = text_lines_height(fonts_.info, kTileInfoLines);
  description_height_ = text_lines_height(fonts_.description, kTileDescriptionLines);
}

// Defined here, where `DrawnTexts` is complete, because `drawn_` owns its entries through
// `std::unique_ptr`.
MovieGrid::~MovieGrid() = default;

// `full_width_` is the width asked for; the tiles may be shown narrower. The gaps are stored first
// because `fitting_width` counts the vertical one.
void MovieGrid::set_tile_geometry(int tile_width, int gap_x, int gap_y) {
  full_width_ = tile_width;
  gap_x_ = gap_x;
  gap_y_ = gap_y;
  resize_tiles(fitting_width());
}

void MovieGrid::set_view_height(int height) {
  if (height == view_height_) return;
  view_height_ = height;
  resize_tiles(fitting_width());
}

// Gives the widest tile, up to `full_width_`, whose row fits the view height. A height of zero or
// less sets no limit. With 200 pixels around the poster and a view of 500, the width shrinks pixel
// by pixel until the poster is at most 300 high. It stops at `kMinTileWidth` even if the row is
// still too high.
int MovieGrid::fitting_width() const {
  if (view_height_ <= 0) return full_width_;
  // The texts and buttons keep their height; the poster gives up what the
  // view lacks.
  TileMetrics full = metrics(nullptr);
  full.poster_height = 0;
  const int around_poster = tile_natural_size(full).height() + 2 * gap_y_;
  int width = full_width_;
  while (width > kMinTileWidth && around_poster + poster_height_for(width) > view_height_) --width;
  return width;
}

void MovieGrid::resize_tiles(int width) {
  // The gaps may have changed even though the width did not, so a layout is still due; the wrapped
  // texts and posters stay usable.
  if (width == shown_width_) {
    schedule_layout();
    return;
  }
  // Set before the movies are replaced, because `poster_size` reads it.
  shown_width_ = width;
  drawn_.clear();
  // Posters are made at the new size.
  std::vector<MovieRef> same = movies();
  replace_movies(std::move(same));
  schedule_layout();
  updateGeometry();
}

// The two buttons side by side set a lower bound: with a poster 120 wide and buttons of 80 and 60,
// the result is 140 plus `kButtonGap`.
int MovieGrid::tile_width() const {
  return std::max(shown_width_, details_size_.width() + kButtonGap + open_size_.width());
}

// Measured with the most the texts may take, so a short title does not make its row lower.
// Everything that turns a row into a vertical position, or back, counts on this.
int MovieGrid::row_height() const {
  return tile_natural_size(metrics(nullptr)).height() + 2 * gap_y_;
}

// The row height at the width asked for, whatever narrowing the view height has caused.
int MovieGrid::full_row_height() const {
  return tile_natural_size(metrics_at(full_width_, nullptr)).height() + 2 * gap_y_;
}

void MovieGrid::configure_columns(int columns) {
  if (columns == weighted_columns_) return;
  // `drawn_` stays: it is keyed by position, and the wrap width does not depend on the columns.
  weighted_columns_ = columns;
  schedule_layout();
}

void MovieGrid::show_movies(std::vector<MovieRef> movies, IdSet owned) {
  owned_ = std::move(owned);
  // Otherwise the new movie at a position would be painted with the texts of the old one there.
  drawn_.clear();
  replace_movies(std::move(movies));
  schedule_layout();
}

bool MovieGrid::shows(const std::vector<MovieRef>& list) const {
  return list == movies();
}

void MovieGrid::set_owned(IdSet owned) {
  // The old set is kept for the comparison below. If A and B were owned and now B and C are, only
  // the tiles of A and C are announced as changed.
  IdSet before = std::move(owned_);
  owned_ = std::move(owned);
  update();
  if (!QAccessible::isActive()) return;
  for (PaintedTile* made : made_tiles()) {
    const Json& id = made->movie()->id();
    if (before.contains(id) == owned_.contains(id)) continue;
    QAccessibleEvent event(made, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  }
}

void MovieGrid::clear_tiles() {
  destroy_tiles();
  drawn_.clear();
  schedule_layout();
}

// Positions run along the rows: with 4 columns, position 9 is in row 2, column 1. `columns()` must
// not be zero here.
int MovieGrid::row_of(int position) const {
  return position / columns();
}

int MovieGrid::column_of(int position) const {
  return position % columns();
}

bool MovieGrid::owned_at(int position) const {
  return owned_.contains(movie_at(position)->id());
}

// Rounds up, so a part-filled last row counts: 9 tiles in 4 columns give 12 / 4 = 3 rows, and no
// tiles give 3 / 4 = 0.
int MovieGrid::row_count() const {
  return (tile_count() + columns() - 1) / columns();
}

TileMetrics MovieGrid::metrics(const DrawnTexts* texts) const {
  return metrics_at(shown_width_, texts);
}

// Without texts the result describes the tallest tile, as row heights need; with them it holds the
// real text sizes, as placing the parts of one tile needs.
TileMetrics MovieGrid::metrics_at(int width, const DrawnTexts* texts) const {
  TileMetrics metrics;
  metrics.poster_width = width;
  metrics.poster_height = poster_height_for(width);
  if (texts != nullptr) {
    metrics.title = texts->title.size();
    metrics.info = texts->info.size();
    metrics.description = texts->description.size();
  } else {
    // The most the texts take.
    metrics.title = {width, title_height_};
    metrics.info = {width, info_height_};
    metrics.description = {width, description_height_};
  }
  metrics.details_button = details_size_;
  metrics.open_button = open_size_;
  metrics.badge = badge_size_;
  return metrics;
}

// Wraps the texts on first use. The reference stays valid until the entry is dropped, by
// `forget_drawn_outside` or by clearing `drawn_`.
const MovieGrid::DrawnTexts& MovieGrid::drawn(int position) const {
  std::unique_ptr<DrawnTexts>& texts = drawn_[position];
  if (!texts) {
    texts = std::make_unique<DrawnTexts>(movie_at(position)->tile_texts(), fonts_, shown_width_);
  }
  return *texts;
}

void MovieGrid::forget_drawn_outside(const QRect& area) const {
  if (drawn_.size() <= kDrawnTextsKept) return;
  // Keeps a margin of as many rows as the area spans, plus one, above and below it. With rows of
  // 400 and an area from 800 to 1599, the margin is 3, so rows 0 to 6 stay. More than
  // `kDrawnTextsKept` entries may remain if those rows hold them.
  const int rows = std::max(1, area.height() / std::max(1, row_height()) + 1);
  const int first_row = std::max(0, area.top() / std::max(1, row_height()) - rows);
  const int last_row = area.bottom() / std::max(1, row_height()) + rows;
  std::erase_if(drawn_, [&](const auto& entry) {
    const int row = row_of(entry.first);
    return row < first_row || row > last_row;
  });
}

QRect MovieGrid::tile_frame(int position) const {
  // The size check keeps the indexing below within `column_edges_` when the number of columns has
  // changed.
  if (dirty_ || column_edges_.size() != static_cast<std::size_t>(columns())) {
    const_cast<MovieGrid*>(this)->layout_tiles();
  }
  const int column = column_of(position);
  // `column_edges_` holds each column's right edge. With edges 200, 400, 600 and a gap of 10,
  // position 4 lies in column 1, between 200 and 400, so its frame starts at 210 and is 180 wide.
  const int left = column == 0 ? 0 : column_edges_[static_cast<std::size_t>(column) - 1];
  const int right = column_edges_[static_cast<std::size_t>(column)];
  const int top = row_of(position) * row_height();
  return {left + gap_x_, top + gap_y_, std::max(0, right - left - 2 * gap_x_),
          std::max(0, row_height() - 2 * gap_y_)};
}

TileParts MovieGrid::parts_at(int position) const {
  const_cast<MovieGrid*>(this)->ensure_layout();
  return tile_parts(metrics(&drawn(position)), tile_frame(position));
}

QRect MovieGrid::part_rect(int position, Part part) const {
  switch (part) {
    case Part::Details: return parts_at(position).details_button;
    case Part::Open: return parts_at(position).open_button;
    case Part::Tile: break;
  }
  return tile_frame(position);
}

int MovieGrid::row_length() const {
  return columns();
}

QSize MovieGrid::poster_size() const {
  return {shown_width_, poster_height_for(shown_width_)};
}

QString MovieGrid::poster_waiting_text() const {
  return kPosterWaiting;
}

// Top and one past the bottom of the poster, found from the row alone, without column edges or
// wrapped texts.
std::pair<int, int> MovieGrid::poster_span(int position) const {
  const int top = row_of(position) * row_height() + gap_y_ + kTilePadding + kTileBorderWidth;
  return {top, top + poster_height_for(shown_width_)};
}

// Turns a vertical range, `end` included, into positions from the first up to but not including
// the second. With rows of 400, 4 columns and 10 tiles, 500 to 900 covers rows 1 and 2 and gives 4
// and 10. A range below the last row comes out empty.
std::pair<int, int> MovieGrid::positions_near(int begin, int end) const {
  const int height = std::max(1, row_height());
  const int first_row = std::clamp(begin / height, 0, row_count());
  const int last_row = std::clamp(end / height + 1, first_row, row_count());
  return {std::min(tile_count(), first_row * columns()),
          std::min(tile_count(), last_row * columns())};
}

// Takes the full frame width, which avoids `parts_at` and the wrapping of texts it may cause.
void MovieGrid::repaint_poster(const PaintedTile& tile) {
  const QRect frame = tile_frame(tile.position());
  const int top = poster_span(tile.position()).first;
  update(QRect(frame.left(), top, frame.width(), poster_height_for(shown_width_)));
}

void MovieGrid::prepare_geometry() const {
  const_cast<MovieGrid*>(this)->ensure_layout();
}

// Several changes in a row share one posted event. If geometry is read before it arrives, the
// layout runs then, and the event finds nothing left to do.
void MovieGrid::schedule_layout() {
  dirty_ = true;
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void MovieGrid::ensure_layout() {
  if (dirty_ || laid_out_width_ != width()) layout_tiles();
}

int MovieGrid::heightForWidth(int /*width*/) const {
  // Rows are all alike; the width only shares out columns.
  return row_count() * row_height();
}

QSize MovieGrid::sizeHint() const {
  return {width(), heightForWidth(width())};
}

void MovieGrid::layout_tiles() {
  dirty_ = false;
  laid_out_width_ = width();
  // Columns that hold a tile ask for a whole tile's width; the others for
  // none. The weighted ones share what is left, or give up what is missing.
  const int shown_columns = std::min(tile_count(), columns());
  const int column_width = tile_natural_size(metrics(nullptr)).width() + 2 * gap_x_;
  // With 2 tiles and 4 columns, the requests are a tile's width twice, then 0 twice.
  std::vector<int> requests(static_cast<std::size_t>(columns()), 0);
  for (int column = 0; column < shown_columns; ++column) {
    requests[static_cast<std::size_t>(column)] = column_width;
  }
  column_edges_ = slot_edges(requests, weighted_columns_, width());
  update();
  const int height = heightForWidth(width());
  // The enclosing layout hears only of a changed height, so a relayout that leaves the height
  // alone does not set off another round.
  if (height != laid_out_height_) {
    laid_out_height_ = height;
    updateGeometry();
  }
}

// Returns -1 for a point in a gap, outside the columns or past the last tile, so callers must
// check before asking for a movie.
int MovieGrid::position_at(const QPoint& point) const {
  const_cast<MovieGrid*>(this)->ensure_layout();
  if (point.y() < 0 || point.x() < 0 || tile_count() == 0) return -1;
  const int row = point.y() / std::max(1, row_height());
  // Finds the first right edge beyond the point, so a point on an edge belongs to the next column:
  // with edges 200, 400, 600, x = 200 gives column 1 and x = 600 gives none.
  const auto edge = std::upper_bound(column_edges_.begin(), column_edges_.end(), point.x());
  if (edge == column_edges_.end()) return -1;
  const int column = static_cast<int>(edge - column_edges_.begin());
  const int position = row * columns() + column;
  if (position >= tile_count() || !tile_frame(position).contains(point)) return -1;
  return position;
}

// `position` must be that of a tile, because both its texts and its ownership are looked up.
TileStrip::ClickTarget MovieGrid::click_target(int position, const QPoint& point) const {
  switch (tile_target_at(parts_at(position), owned_at(position), point)) {
    case TileTarget::Details: return ClickTarget::Details;
    case TileTarget::Stream: return ClickTarget::Stream;
    case TileTarget::None: break;
  }
  return ClickTarget::None;
}

QString MovieGrid::spoken_name(int position) const {
  return movie_at(position)->tile_texts().title;
}

QString MovieGrid::spoken_description(int position) const {
  return movie_at(position)->tile_texts().info;
}

bool MovieGrid::spoken_owned(int position) const {
  return owned_at(position);
}

void MovieGrid::reveal(const QRect& rect) {
  QScrollArea* area = scroll_area_of(this);
  if (area == nullptr || area->widget() == nullptr) return;
  // The grid may lie deeper inside the scrolled page, so the rectangle is moved into the page's
  // coordinates.
  const QRect box(mapTo(area->widget(), rect.topLeft()), rect.size());
  // The whole box with the gaps when it fits, else its top.
  const int view = area->viewport()->height();
  // Asks for a point with a margin around it. For a box of 400 and a gap of 10, a view of 600
  // gives margin 210 around the box's middle, showing both gaps. A view of 300 gives margin 150
  // around a point 150 below the top, so the view begins at the box's top.
  const int margin_y = std::min(box.height() / 2 + gap_y_, view / 2);
  area->ensureVisible(box.center().x(), box.top() + std::min(box.height() / 2, margin_y), 0,
                      margin_y);
}

bool MovieGrid::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    // Cleared first, so that a later change can post a request again.
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return TileStrip::event(event);
}

void MovieGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Runs before `resized` is emitted, so that listeners read the new columns. A change of height
  // alone leaves the columns as they are.
  if (laid_out_width_ != width()) layout_tiles();
  emit resized();
}

void MovieGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int position = position_at(point);
  bool over_button = false;
  if (position >= 0) {
    const TileParts parts = parts_at(position);
    over_button = parts.details_button.contains(point) || parts.open_button.contains(point);
  }
  if (over_button) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void MovieGrid::paint_tiles(QPainter& painter, const QRect& area) const {
  const auto [first, last] = positions_near(area.top(), area.bottom());
  for (int position = first; position < last; ++position) {
    if (tile_frame(position).intersects(area)) paint_tile(painter, position, area);
  }
  // Comes after the loop, because `paint_tile` holds references into the cached texts.
  forget_drawn_outside(area);
}

void MovieGrid::paint_tile(QPainter& painter, int position, const QRect& /*area*/) const {
  const PaintedTile& tile = *this->tile(position);
  const DrawnTexts& texts = drawn(position);
  const TileParts parts = tile_parts(metrics(&texts), tile_frame(position));
  paint_tile_frame(painter, parts.frame);
  paint_tile_poster(painter, parts.poster,
                    {tile.poster_image(), tile.poster_text(), poster_font_, Qt::AlignCenter});

  if (owned_at(position)) {
    // The badge lies over the poster, so it is painted after it and cut at the poster's edges.
    // Each clip set below replaces the one before.
    painter.setClipRect(parts.poster);
    painter.fillRect(parts.badge, ACCENT_AMBER);
    painter.setFont(badge_font_);
    painter.setPen(kBlack);
    painter.drawText(parts.badge, Qt::AlignCenter, kBadgeText);
  }

  painter.setClipRect(parts.title);
  painter.setPen(TEXT_LIGHT);
  texts.title.draw(painter, parts.title.topLeft());
  painter.setClipRect(parts.info);
  painter.setPen(ACCENT_AMBER);
  texts.info.draw(painter, parts.info.topLeft());
  painter.setClipRect(parts.description);
  painter.setPen(TEXT_MUTED);
  texts.description.draw(painter, parts.description.topLeft());

  painter.setFont(button_font_);
  painter.setClipRect(parts.details_button);
  painter.fillRect(parts.details_button, kDetailsBackground);
  painter.setPen(TEXT_LIGHT);
  painter.drawText(parts.details_button, Qt::AlignCenter, kDetailsText);
  painter.setClipRect(parts.open_button);
  painter.fillRect(parts.open_button, ACCENT_AMBER);
  painter.setPen(kBlack);
  painter.drawText(parts.open_button, Qt::AlignCenter, kOpenText);
  // Otherwise the next tile's frame and poster would be clipped to this tile's open button.
  painter.setClipping(false);
}

}  // namespace nuvelta
