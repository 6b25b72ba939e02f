#include "catalogue/movie_grid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "app/theme.h"

namespace nuvelta {

namespace {

const QColor kTileBorder = rgb(0x2a2a2a);
const QColor kPosterBackground = rgb(0x111111);
const QColor kDetailsBackground = rgb(0x242424);
const QColor kBlack = rgb(0x000000);

const QString kDetailsText = QStringLiteral("SZCZEGÓŁY");
const QString kOpenText = QStringLiteral("OTWÓRZ");
const QString kBadgeText = QStringLiteral("POSIADASZ");

QString with_line_breaks(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

QSize padded_text_size(const QFont& font, const QString& text, int pad_x, int pad_y) {
  const QFontMetrics metrics(font);
  return {metrics.horizontalAdvance(text) + 2 * pad_x, metrics.height() + 2 * pad_y};
}

}  // namespace

TextBlock::TextBlock(const QString& text, const QFont& font, int wrap_width)
    : layout_(with_line_breaks(text), font) {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WordWrap);
  layout_.setTextOption(option);
  layout_.setCacheEnabled(true);
  qreal y = 0;
  qreal width = 0;
  layout_.beginLayout();
  for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
    line.setLineWidth(wrap_width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout_.endLayout();
  const int line_height = QFontMetrics(font).height();
  size_ = QSize(static_cast<int>(std::ceil(width)),
                std::max(static_cast<int>(std::ceil(y)), line_height));
}

void TextBlock::draw(QPainter& painter, const QPoint& top_left) const {
  layout_.draw(&painter, top_left);
}

TileMeasure::TileMeasure(const TileTexts& texts, const QFont& title_font, const QFont& info_font,
                         const QFont& description_font, int wrap)
    : wrap_width(wrap),
      title(texts.title, title_font, wrap),
      info(texts.info, info_font, wrap),
      description(texts.description, description_font, wrap) {}

MovieTile::MovieTile(MovieGridFrame* grid, MovieRef movie, int row, int column, bool owned)
    : QObject(grid),
      grid_(grid),
      movie_(std::move(movie)),
      row_(row),
      column_(column),
      owned_(owned),
      poster_text_(QStringLiteral("Ładowanie plakatu...")) {}

void MovieTile::show_poster(const QImage& image) {
  poster_image_ = image;
  poster_text_.clear();
  grid_->repaint_tile(this);
}

void MovieTile::show_poster_text(const QString& text) {
  poster_text_ = text;
  poster_image_ = QImage();
  grid_->repaint_tile(this);
}

MovieGridFrame::MovieGridFrame(QWidget* parent)
    : QWidget(parent),
      title_font_(helvetica(10, true)),
      info_font_(helvetica(8, true)),
      description_font_(helvetica(8)),
      poster_font_(helvetica(9)),
      badge_font_(helvetica(8, true)),
      button_font_(helvetica(9, true)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  details_size_ = padded_text_size(button_font_, kDetailsText, 8, 7);
  open_size_ = padded_text_size(button_font_, kOpenText, 8, 7);
  badge_size_ = padded_text_size(badge_font_, kBadgeText, 8, 4);
}

MovieGridFrame::~MovieGridFrame() = default;

void MovieGridFrame::set_tile_geometry(int tile_width, int gap_x, int gap_y) {
  tile_width_ = tile_width;
  gap_x_ = gap_x;
  gap_y_ = gap_y;
  poster_height_ = poster_height_for(tile_width);
  schedule_layout();
}

void MovieGridFrame::configure_columns(int columns) {
  if (columns == weighted_columns_) return;
  weighted_columns_ = columns;
  schedule_layout();
}

std::shared_ptr<const TileMeasure> MovieGridFrame::measure_for(const MovieData& movie) {
  if (!movie.tile_measure || movie.tile_measure->wrap_width != tile_width_) {
    movie.tile_measure = std::make_shared<const TileMeasure>(
        movie.tile_texts(), title_font_, info_font_, description_font_, tile_width_);
  }
  return movie.tile_measure;
}

MovieTile* MovieGridFrame::add_tile(MovieRef movie, int row, int column, bool owned) {
  auto* tile = new MovieTile(this, std::move(movie), row, column, owned);  // owned by this frame
  tile->measure_ = measure_for(*tile->movie_);
  TileMetrics& metrics = tile->metrics_;
  metrics.poster_width = tile_width_;
  metrics.poster_height = poster_height_;
  metrics.title = tile->measure_->title.size();
  metrics.info = tile->measure_->info.size();
  metrics.description = tile->measure_->description.size();
  metrics.details_button = details_size_;
  metrics.open_button = open_size_;
  metrics.badge = badge_size_;
  tiles_.push_back(tile);
  schedule_layout();
  return tile;
}

void MovieGridFrame::clear_tiles() {
  // Newest first, so that each removal from the children list is cheap.
  for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) delete *it;
  tiles_.clear();
  schedule_layout();
  update();
}

void MovieGridFrame::schedule_layout() {
  dirty_ = true;
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

void MovieGridFrame::ensure_layout() {
  if (dirty_ || laid_out_width_ != width()) layout_tiles();
}

void MovieGridFrame::layout_tiles() {
  dirty_ = false;
  laid_out_width_ = width();

  int rows = 0;
  int columns = weighted_columns_;
  for (const MovieTile* tile : tiles_) {
    rows = std::max(rows, tile->row_ + 1);
    columns = std::max(columns, tile->column_ + 1);
  }
  std::vector<int> column_requests(static_cast<std::size_t>(columns), 0);
  std::vector<int> row_requests(static_cast<std::size_t>(rows), 0);
  for (const MovieTile* tile : tiles_) {
    const QSize natural = tile_natural_size(tile->metrics_);
    auto& column_request = column_requests[static_cast<std::size_t>(tile->column_)];
    auto& row_request = row_requests[static_cast<std::size_t>(tile->row_)];
    column_request = std::max(column_request, natural.width() + 2 * gap_x_);
    row_request = std::max(row_request, natural.height() + 2 * gap_y_);
  }
  const std::vector<int> column_edges = slot_edges(column_requests, weighted_columns_, width());

  row_tops_.assign(1, 0);
  for (const int request : row_requests) row_tops_.push_back(row_tops_.back() + request);

  for (MovieTile* tile : tiles_) {
    const auto column = static_cast<std::size_t>(tile->column_);
    const auto row = static_cast<std::size_t>(tile->row_);
    const int left = column == 0 ? 0 : column_edges[column - 1];
    const int right = column_edges[column];
    const int top = row_tops_[row];
    const int bottom = row_tops_[row + 1];
    const QRect frame(left + gap_x_, top + gap_y_, std::max(0, right - left - 2 * gap_x_),
                      std::max(0, bottom - top - 2 * gap_y_));
    tile->parts_ = tile_parts(tile->metrics_, frame);
  }

  update();
  const int content_height = row_tops_.back();
  if (content_height != height()) resize(width(), content_height);
}

MovieTile* MovieGridFrame::tile_at(const QPoint& point) {
  ensure_layout();
  for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) {
    if ((*it)->parts_.frame.contains(point)) return *it;
  }
  return nullptr;
}

void MovieGridFrame::repaint_tile(const MovieTile* tile) {
  update(tile->parts_.poster);
}

bool MovieGridFrame::event(QEvent* event) {
  if (event->type() == QEvent::LayoutRequest) {
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return QWidget::event(event);
}

void MovieGridFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (laid_out_width_ != width()) layout_tiles();
  if (on_configure) on_configure();
}

void MovieGridFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  MovieTile* tile = tile_at(point);
  if (tile == nullptr) return;
  const MovieRef movie = tile->movie_;  // the handler may rebuild the grid
  switch (tile_target_at(tile->parts_, tile->owned_, point)) {
    case TileTarget::Details:
      if (on_details) on_details(movie);
      break;
    case TileTarget::Stream:
      if (on_stream) on_stream(movie->id());
      break;
    case TileTarget::None: break;
  }
}

void MovieGridFrame::mouseMoveEvent(QMouseEvent* event) {
  const QPoint point = event->position().toPoint();
  const MovieTile* tile = tile_at(point);
  const bool over_button = tile != nullptr && (tile->parts_.details_button.contains(point) ||
                                               tile->parts_.open_button.contains(point));
  if (over_button) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

void MovieGridFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, BG_MAIN);
  for (const MovieTile* tile : tiles_) {
    if (tile->parts_.frame.intersects(area)) paint_tile(painter, *tile);
  }
}

void MovieGridFrame::paint_tile(QPainter& painter, const MovieTile& tile) const {
  const TileParts& parts = tile.parts_;
  painter.setClipping(false);
  painter.fillRect(parts.frame, BG_PANEL);
  painter.setPen(kTileBorder);
  painter.drawRect(parts.frame.adjusted(0, 0, -1, -1));

  painter.setClipRect(parts.poster);
  painter.fillRect(parts.poster, kPosterBackground);
  if (!tile.poster_image_.isNull()) {
    const QSize size = tile.poster_image_.size();
    const QPoint corner(parts.poster.x() + (parts.poster.width() - size.width()) / 2,
                        parts.poster.y() + (parts.poster.height() - size.height()) / 2);
    painter.drawImage(corner, tile.poster_image_);
  } else {
    painter.setFont(poster_font_);
    painter.setPen(TEXT_MUTED);
    painter.drawText(parts.poster, Qt::AlignCenter, tile.poster_text_);
  }

  if (tile.owned_) {
    painter.setClipRect(parts.poster);
    painter.fillRect(parts.badge, ACCENT_AMBER);
    painter.setFont(badge_font_);
    painter.setPen(kBlack);
    painter.drawText(parts.badge, Qt::AlignCenter, kBadgeText);
  }

  const TileMeasure& measure = *tile.measure_;
  painter.setClipRect(parts.title);
  painter.setPen(TEXT_LIGHT);
  measure.title.draw(painter, parts.title.topLeft());
  painter.setClipRect(parts.info);
  painter.setPen(ACCENT_AMBER);
  measure.info.draw(painter, parts.info.topLeft());
  painter.setClipRect(parts.description);
  painter.setPen(TEXT_MUTED);
  measure.description.draw(painter, parts.description.topLeft());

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

MoviesCanvas::MoviesCanvas(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette colors = palette();
  colors.setColor(QPalette::Window, BG_MAIN);
  setPalette(colors);
  setFocusPolicy(Qt::NoFocus);
}

void MoviesCanvas::set_window(QWidget* frame) {
  window_ = frame;
  frame->setParent(this);
  place_window();
}

void MoviesCanvas::set_window_width(int width) {
  window_width_ = width;
  if (window_) window_->resize(width, window_->height());
}

QRect MoviesCanvas::bbox() const {
  if (!window_) return {};
  return {0, 0, window_->width(), window_->height()};
}

void MoviesCanvas::set_scroll_region(const QRect& region) {
  region_ = region;
  confine();
  place_window();
  report_view();
}

void MoviesCanvas::scroll_units(int units) {
  top_ += units * scroll_unit();
  confine();
  place_window();
  report_view();
}

void MoviesCanvas::confine() {
  if (region_.height() <= height()) {
    top_ = region_.top();
    return;
  }
  top_ = std::clamp(top_, region_.top(), region_.top() + region_.height() - height());
}

void MoviesCanvas::place_window() {
  if (window_) window_->move(0, -top_);
}

void MoviesCanvas::report_view() {
  if (!on_view_change) return;
  const double span = region_.height() > 0 ? region_.height() : 1.0;
  const double first = std::clamp((top_ - region_.top()) / span, 0.0, 1.0);
  const double last = std::clamp((top_ + height() - region_.top()) / span, 0.0, 1.0);
  on_view_change(first, last);
}

void MoviesCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  confine();
  place_window();
  if (on_configure) on_configure(width());
  report_view();
}

}  // namespace nuvelta
