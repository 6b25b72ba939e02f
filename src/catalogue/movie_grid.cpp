#include "catalogue/movie_grid.h"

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

// Measurements of records that are gone are dropped once there are this many
// more than the grid shows.
constexpr std::size_t kSpareMeasurements = 2048;

QSize padded_text_size(const QFont& font, const QString& text, int pad_x, int pad_y) {
  const QFontMetrics metrics(font);
  return {metrics.horizontalAdvance(text) + 2 * pad_x, metrics.height() + 2 * pad_y};
}

// The scroll area whose viewport holds `widget`, if any.
QScrollArea* scroll_area_of(QWidget* widget) {
  QWidget* viewport = widget->parentWidget();
  return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

}  // namespace

TileFonts tile_fonts() {
  TileFonts fonts{helvetica(10, true), helvetica(8, true), helvetica(8)};
  // Latin text in these sizes is set without kerning and ligatures, which
  // spares the text shaper: measuring a thousand new tiles then takes half
  // the time. Scripts that need shaping are shaped all the same.
  for (QFont* font : {&fonts.title, &fonts.info, &fonts.description}) {
    font->setStyleStrategy(QFont::PreferNoShaping);
    font->setKerning(false);
  }
  return fonts;
}

TileTextSizes measure_tile_texts(const TileTexts& texts, const TileFonts& fonts, int wrap_width) {
  TileTextSizes sizes;
  sizes.wrap_width = wrap_width;
  sizes.title = wrapped_text_size(texts.title, fonts.title, wrap_width);
  sizes.info = wrapped_text_size(texts.info, fonts.info, wrap_width);
  sizes.description = wrapped_text_size(texts.description, fonts.description, wrap_width);
  return sizes;
}

struct MovieGrid::DrawnTexts {
  DrawnTexts(const TileTexts& texts, const TileFonts& fonts, int wrap_width)
      : title(texts.title, fonts.title, wrap_width),
        info(texts.info, fonts.info, wrap_width),
        description(texts.description, fonts.description, wrap_width) {}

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
  setMouseTracking(true);
  setAccessibleName(QStringLiteral("Filmy"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  details_size_ = padded_text_size(button_font_, kDetailsText, 8, 7);
  open_size_ = padded_text_size(button_font_, kOpenText, 8, 7);
  badge_size_ = padded_text_size(badge_font_, kBadgeText, 8, 4);
}

MovieGrid::~MovieGrid() = default;

void MovieGrid::set_tile_geometry(int tile_width, int gap_x, int gap_y) {
  tile_width_ = tile_width;
  gap_x_ = gap_x;
  gap_y_ = gap_y;
  poster_height_ = poster_height_for(tile_width);
  schedule_layout();
}

void MovieGrid::configure_columns(int columns) {
  if (columns == weighted_columns_) return;
  weighted_columns_ = columns;
  schedule_layout();
}

const TileTextSizes& MovieGrid::sizes_for(const MovieRef& movie) {
  MeasuredRecord& entry = measured_[movie->serial()];
  if (entry.sizes.wrap_width != tile_width_ || entry.movie.expired()) {
    entry.movie = movie;
    entry.sizes = measure_tile_texts(movie->tile_texts(), fonts_, tile_width_);
  }
  return entry.sizes;
}

void MovieGrid::forget_unused_sizes() {
  if (measured_.size() <= cells_.size() + kSpareMeasurements) return;
  std::erase_if(measured_, [](const auto& entry) { return entry.second.movie.expired(); });
}

PaintedTile* MovieGrid::add_tile(MovieRef movie, int row, int column, bool owned) {
  const TileTextSizes& sizes = sizes_for(movie);
  Cell cell;
  cell.row = row;
  cell.column = column;
  cell.owned = owned;
  cell.metrics.poster_width = tile_width_;
  cell.metrics.poster_height = poster_height_;
  cell.metrics.title = sizes.title;
  cell.metrics.info = sizes.info;
  cell.metrics.description = sizes.description;
  cell.metrics.details_button = details_size_;
  cell.metrics.open_button = open_size_;
  cell.metrics.badge = badge_size_;
  cells_.push_back(std::move(cell));
  PaintedTile* tile = append_tile(std::move(movie), kPosterWaiting);
  schedule_layout();
  return tile;
}

void MovieGrid::clear_tiles() {
  destroy_tiles();
  cells_.clear();
  forget_unused_sizes();
  schedule_layout();
}

int MovieGrid::row_of(int position) const {
  return cells_[static_cast<std::size_t>(position)].row;
}

int MovieGrid::column_of(int position) const {
  return cells_[static_cast<std::size_t>(position)].column;
}

bool MovieGrid::owned_at(int position) const {
  return cells_[static_cast<std::size_t>(position)].owned;
}

const TileParts& MovieGrid::parts_at(int position) const {
  return cells_[static_cast<std::size_t>(position)].parts;
}

QRect MovieGrid::tile_frame(int position) const {
  return parts_at(position).frame;
}

QRect MovieGrid::part_rect(int position, Part part) const {
  const TileParts& parts = parts_at(position);
  switch (part) {
    case Part::Details: return parts.details_button;
    case Part::Open: return parts.open_button;
    case Part::Tile: break;
  }
  return parts.frame;
}

int MovieGrid::row_length() const {
  return std::max(1, weighted_columns_);
}

QSize MovieGrid::poster_size() const {
  return {tile_width_, poster_height_for(tile_width_)};
}

QString MovieGrid::poster_waiting_text() const {
  return kPosterWaiting;
}

std::pair<int, int> MovieGrid::poster_span(int position) const {
  const QRect poster = parts_at(position).poster;
  return {poster.top(), poster.top() + poster.height()};
}

void MovieGrid::repaint_poster(const PaintedTile& tile) {
  update(parts_at(tile.position()).poster);
}

void MovieGrid::prepare_geometry() const {
  const_cast<MovieGrid*>(this)->ensure_layout();
}

void MovieGrid::schedule_layout() {
  dirty_ = true;
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void MovieGrid::ensure_layout() {
  if (dirty_ || laid_out_width_ != width()) layout_tiles();
}

MovieGrid::GridGeometry MovieGrid::grid_geometry(int width) const {
  int rows = 0;
  int columns = weighted_columns_;
  for (const Cell& cell : cells_) {
    rows = std::max(rows, cell.row + 1);
    columns = std::max(columns, cell.column + 1);
  }
  std::vector<int> column_requests(static_cast<std::size_t>(columns), 0);
  std::vector<int> row_requests(static_cast<std::size_t>(rows), 0);
  for (const Cell& cell : cells_) {
    const QSize natural = tile_natural_size(cell.metrics);
    auto& column_request = column_requests[static_cast<std::size_t>(cell.column)];
    auto& row_request = row_requests[static_cast<std::size_t>(cell.row)];
    column_request = std::max(column_request, natural.width() + 2 * gap_x_);
    row_request = std::max(row_request, natural.height() + 2 * gap_y_);
  }
  GridGeometry geometry;
  geometry.column_edges = slot_edges(column_requests, weighted_columns_, width);
  geometry.row_tops.assign(1, 0);
  for (const int request : row_requests) {
    geometry.row_tops.push_back(geometry.row_tops.back() + request);
  }
  return geometry;
}

int MovieGrid::heightForWidth(int width) const {
  // Row heights follow the tiles alone; the width only shares out columns.
  if (!dirty_ && !geometry_.row_tops.empty()) return geometry_.height();
  return grid_geometry(width).height();
}

QSize MovieGrid::sizeHint() const {
  return {width(), heightForWidth(width())};
}

void MovieGrid::layout_tiles() {
  const int previous_height = geometry_.height();
  dirty_ = false;
  laid_out_width_ = width();
  geometry_ = grid_geometry(width());

  for (Cell& cell : cells_) {
    const auto column = static_cast<std::size_t>(cell.column);
    const auto row = static_cast<std::size_t>(cell.row);
    const int left = column == 0 ? 0 : geometry_.column_edges[column - 1];
    const int right = geometry_.column_edges[column];
    const int top = geometry_.row_tops[row];
    const int bottom = geometry_.row_tops[row + 1];
    const QRect frame(left + gap_x_, top + gap_y_, std::max(0, right - left - 2 * gap_x_),
                      std::max(0, bottom - top - 2 * gap_y_));
    cell.parts = tile_parts(cell.metrics, frame);
  }

  update();
  if (geometry_.height() != previous_height) updateGeometry();
}

int MovieGrid::position_at(const QPoint& point) const {
  const_cast<MovieGrid*>(this)->ensure_layout();
  for (int position = static_cast<int>(cells_.size()) - 1; position >= 0; --position) {
    if (cells_[static_cast<std::size_t>(position)].parts.frame.contains(point)) return position;
  }
  return -1;
}

TileStrip::ClickTarget MovieGrid::click_target(int position, const QPoint& point) const {
  const Cell& cell = cells_[static_cast<std::size_t>(position)];
  switch (tile_target_at(cell.parts, cell.owned, point)) {
    case TileTarget::Details: return ClickTarget::Details;
    case TileTarget::Stream: return ClickTarget::Stream;
    case TileTarget::None: break;
  }
  return ClickTarget::None;
}

QString MovieGrid::spoken_name(int position) const {
  return tiles()[static_cast<std::size_t>(position)]->movie()->tile_texts().title;
}

QString MovieGrid::spoken_description(int position) const {
  return tiles()[static_cast<std::size_t>(position)]->movie()->tile_texts().info;
}

void MovieGrid::reveal(const QRect& frame) {
  if (QScrollArea* area = scroll_area_of(this)) {
    // The whole tile with its gaps when it fits, else its top.
    const int margin_y = std::min(frame.height() / 2 + gap_y_, area->viewport()->height() / 2);
    area->ensureVisible(frame.center().x(), frame.top() + std::min(frame.height() / 2, margin_y), 0,
                        margin_y);
  }
}

bool MovieGrid::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return TileStrip::event(event);
}

void MovieGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (laid_out_width_ != width()) layout_tiles();
  emit resized();
}

void MovieGrid::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const int position = position_at(point);
  const bool over_button =
      position >= 0 && (parts_at(position).details_button.contains(point) ||
                        parts_at(position).open_button.contains(point));
  if (over_button) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void MovieGrid::paint_tiles(QPainter& painter, const QRect& area) const {
  const std::vector<PaintedTile*>& painted = tiles();
  for (std::size_t i = 0; i < painted.size(); ++i) {
    if (cells_[i].parts.frame.intersects(area)) paint_tile(painter, *painted[i], cells_[i]);
  }
}

void MovieGrid::paint_tile(QPainter& painter, const PaintedTile& tile, const Cell& cell) const {
  const TileParts& parts = cell.parts;
  paint_tile_frame(painter, parts.frame);
  paint_tile_poster(painter, parts.poster,
                    {tile.poster_image(), tile.poster_text(), poster_font_, Qt::AlignCenter});

  if (cell.owned) {
    painter.setClipRect(parts.poster);
    painter.fillRect(parts.badge, ACCENT_AMBER);
    painter.setFont(badge_font_);
    painter.setPen(kBlack);
    painter.drawText(parts.badge, Qt::AlignCenter, kBadgeText);
  }

  if (!cell.drawn) {
    cell.drawn = std::make_shared<DrawnTexts>(tile.movie()->tile_texts(), fonts_, tile_width_);
  }
  const DrawnTexts& drawn = *cell.drawn;
  painter.setClipRect(parts.title);
  painter.setPen(TEXT_LIGHT);
  drawn.title.draw(painter, parts.title.topLeft());
  painter.setClipRect(parts.info);
  painter.setPen(ACCENT_AMBER);
  drawn.info.draw(painter, parts.info.topLeft());
  painter.setClipRect(parts.description);
  painter.setPen(TEXT_MUTED);
  drawn.description.draw(painter, parts.description.topLeft());

  painter.setFont(button_font_);
  painter.setClipRect(parts.details_button);
  painter.fillRect(parts.details_button, kDetailsBackground);
  painter.setPen(TEXT_LIGHT);
  painter.drawText(parts.details_button, Qt::AlignCenter, kDetailsText);
  painter.setClipRect(parts.open_button);
  painter.fillRect(parts.open_button, ACCENT_AMBER);
  painter.setPen(kBlack);
  painter.drawText(parts.open_button, Qt::AlignCenter, kOpenText);
  painter.setClipping(false);
}

}  // namespace nuvelta
