/*
 * Draws a grid of movie tiles as one widget and scrolls it inside a canvas. A tile's texts are
 * measured when it is added, its place is worked out in a later layout pass, and its text lines
 * are built when it is first painted. Changes to tiles or columns mark the grid dirty and post one
 * layout event, while painting uses the places from the last layout. Tile width, gaps and poster
 * height must be set before tiles are added, because a tile copies its measurements at that
 * moment. Presses leave the grid as signals, and the canvas reports the visible part as fractions.
 */
#include "catalogue/movie_grid.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextOption>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "kit/theme.h"
#include "catalogue/tile_paint.h"

namespace nuvelta {

namespace {

const QColor kDetailsBackground = rgb(0x242424);
const QColor kBlack = rgb(0x000000);

// The constructor of the grid frame measures these three texts once, so button and badge sizes
// follow any change made here.
const QString kDetailsText = QStringLiteral("SZCZEGÓŁY");
const QString kOpenText = QStringLiteral("OTWÓRZ");
const QString kBadgeText = QStringLiteral("POSIADASZ");

// Measurements of records that are gone are dropped once there are this many
// more than the grid shows.
constexpr std::size_t kSpareMeasurements = 2048;

// QTextLayout does not break a line at a plain line feed; it does at the Unicode line separator,
// so the text is converted before layout.
QString with_line_breaks(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  return shown;
}

// Looks for both forms of break, because a text may already hold a line separator before
// conversion.
bool has_line_break(const QString& text) {
  return text.contains(QLatin1Char('\n')) || text.contains(QChar::LineSeparator);
}

// Wraps between words where possible, and inside a word when the word alone is wider than the
// line.
QTextOption wrapping_option() {
  QTextOption option(Qt::AlignLeft);
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  return option;
}

// Lays `layout` out in lines `wrap_width` wide; gives the size it takes.
QSize lay_out_lines(QTextLayout& layout, const QFont& font, int wrap_width) {
  layout.setTextOption(wrapping_option());
  // `y` adds up the line heights, so it is the top of the next line and, after the loop, the
  // height of the whole text.
  qreal y = 0;
  qreal width = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(wrap_width);
    line.setPosition(QPointF(0, y));
    y += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  const int line_height = QFontMetrics(font).height();
  // Fractions are rounded up so that nothing is cut off, then the width is held to `wrap_width`:
  // 180.2 at a wrap width of 210 gives 181. The height is never less than one line.
  return {std::min(static_cast<int>(std::ceil(width)), wrap_width),
          std::max(static_cast<int>(std::ceil(y)), line_height)};
}

// Takes a cheap path for text that fits on one line and builds a full layout otherwise. Text with
// a line break must skip the cheap path, since its height is more than one line.
QSize wrapped_size(const QString& text, const QFont& font, int wrap_width) {
  if (!has_line_break(text)) {
    // A text that fits on one line needs no line breaking.
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(text);
    if (advance <= wrap_width) {
      // Rounding up cannot pass the limit, because `wrap_width` is a whole number: 209.4 at 210
      // gives 210.
      return {static_cast<int>(std::ceil(advance)), QFontMetrics(font).height()};
    }
  }
  QTextLayout layout(with_line_breaks(text), font);
  return lay_out_lines(layout, font, wrap_width);
}

// The padding counts on both sides: 8 and 7 add 16 to the width and 14 to the height.
QSize padded_text_size(const QFont& font, const QString& text, int pad_x, int pad_y) {
  const QFontMetrics metrics(font);
  return {metrics.horizontalAdvance(text) + 2 * pad_x, metrics.height() + 2 * pad_y};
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
  sizes.title = wrapped_size(texts.title, fonts.title, wrap_width);
  sizes.info = wrapped_size(texts.info, fonts.info, wrap_width);
  sizes.description = wrapped_size(texts.description, fonts.description, wrap_width);
  return sizes;
}

// Uses the same line layout as `measure_tile_texts`, so that what is drawn takes the size that was
// measured for the same font and width.
TextBlock::TextBlock(const QString& text, const QFont& font, int wrap_width)
    : layout_(with_line_breaks(text), font) {
  // Keeps the shaped glyphs after layout, so that repeated draws need not shape the text again.
  layout_.setCacheEnabled(true);
  size_ = lay_out_lines(layout_, font, wrap_width);
}

void TextBlock::draw(QPainter& painter, const QPoint& top_left) const {
  layout_.draw(&painter, top_left);
}

// The laid out texts of one tile, held apart from the tile so that they can be made on first
// paint.
struct MovieTile::DrawnTexts {
  DrawnTexts(const TileTexts& texts, const TileFonts& fonts, int wrap_width)
      : title(texts.title, fonts.title, wrap_width),
        info(texts.info, fonts.info, wrap_width),
        description(texts.description, fonts.description, wrap_width) {}

  TextBlock title;
  TextBlock info;
  TextBlock description;
};

MovieTile::MovieTile(MovieGridFrame* grid, MovieRef movie, int row, int column, bool owned,
                     const TileMetrics& metrics)
    : QObject(grid),
      grid_(grid),
      movie_(std::move(movie)),
      row_(row),
      column_(column),
      owned_(owned),
      metrics_(metrics),
      poster_text_(QStringLiteral("Ładowanie plakatu...")) {}

// Defined here and not in the header, because the `unique_ptr` member needs the complete
// `DrawnTexts` to delete it.
MovieTile::~MovieTile() = default;

// The image and the text replace one another: setting one clears the other. Only the poster area
// is repainted.
void MovieTile::show_poster(const QImage& image) {
  poster_image_ = image;
  poster_text_.clear();
  grid_->repaint_tile(this);
}

qreal MovieTile::poster_pixel_ratio() const {
  return grid_->devicePixelRatioF();
}

void MovieTile::show_poster_text(const QString& text) {
  poster_text_ = text;
  poster_image_ = QImage();
  grid_->repaint_tile(this);
}

MovieGridFrame::MovieGridFrame(QWidget* parent)
    : QWidget(parent),
      fonts_(tile_fonts()),
      poster_font_(helvetica(9)),
      badge_font_(helvetica(8, true)),
      button_font_(helvetica(9, true)) {
  // Qt then does not clear the background first, so `paintEvent` has to fill the whole exposed
  // area itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Move events must arrive with no button held, or the cursor would not change over the buttons.
  setMouseTracking(true);
  // Tab reaches the grid; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setAccessibleName(QStringLiteral("Filmy"));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  details_size_ = padded_text_size(button_font_, kDetailsText, 8, 7);
  open_size_ = padded_text_size(button_font_, kOpenText, 8, 7);
  badge_size_ = padded_text_size(badge_font_, kBadgeText, 8, 4);
}

MovieGridFrame::~MovieGridFrame() = default;

// New gaps reach existing tiles at the next layout, but their poster size and text sizes stay as
// they were when added.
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

// The reference points into `measured_`. It survives later insertions but not the removal of its
// entry, so callers should copy what they need at once.
const TileTextSizes& MovieGridFrame::sizes_for(const MovieRef& movie) {
  MeasuredRecord& entry = measured_[movie->serial()];
  // A new entry has wrap width 0 and an empty weak pointer, so it is measured here, as is a record
  // last measured at another tile width.
  if (entry.sizes.wrap_width != tile_width_ || entry.movie.expired()) {
    entry.movie = movie;
    entry.sizes = measure_tile_texts(movie->tile_texts(), fonts_, tile_width_);
  }
  return entry.sizes;
}

// `clear_tiles` calls this with `tiles_` already empty, so there the sweep starts at 2049 entries.
// Records still held elsewhere keep their measurements.
void MovieGridFrame::forget_unused_sizes() {
  if (measured_.size() <= tiles_.size() + kSpareMeasurements) return;
  std::erase_if(measured_, [](const auto& entry) { return entry.second.movie.expired(); });
}

MovieTile* MovieGridFrame::add_tile(MovieRef movie, int row, int column, bool owned) {
  // Must come before `movie` is moved into the tile below.
  const TileTextSizes& sizes = sizes_for(movie);
  TileMetrics metrics;
  metrics.poster_width = tile_width_;
  metrics.poster_height = poster_height_;
  metrics.title = sizes.title;
  metrics.info = sizes.info;
  metrics.description = sizes.description;
  metrics.details_button = details_size_;
  metrics.open_button = open_size_;
  metrics.badge = badge_size_;
  // Owned by this frame.
  auto* tile = new MovieTile(this, std::move(movie), row, column, owned, metrics);
  tiles_.push_back(tile);
  announce_tile_created(tile);
  schedule_layout();
  return tile;
}

// Announces the tiles' end while the objects still exist, then deletes them. Between the deletes
// and `tiles_.clear()` the vector holds dangling pointers, so nothing may read it there.
void MovieGridFrame::clear_tiles() {
  const bool had_tiles = !tiles_.empty();
  for (MovieTile* tile : tiles_) announce_tile_destroyed(tile);
  // Newest first, so that each removal from the children list is cheap.
  for (auto it = tiles_.rbegin(); it != tiles_.rend(); ++it) delete *it;
  tiles_.clear();
  if (had_tiles) announce_tiles_reordered(this);
  forget_unused_sizes();
  schedule_layout();
  update();
}

// Adding a thousand tiles in a row posts one event, not a thousand. `dirty_` is set before the
// early return, so a change made after posting is still picked up.
void MovieGridFrame::schedule_layout() {
  dirty_ = true;
  if (layout_posted_) return;
  layout_posted_ = true;
  QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

// `laid_out_width_` starts at -1, which no widget width equals, so the first call lays out even an
// untouched grid.
void MovieGridFrame::ensure_layout() {
  if (dirty_ || laid_out_width_ != width()) layout_tiles();
}

// Works out the grid without changing the frame, so that height queries and layout share it. A
// tile beyond the weighted columns adds columns. With no tiles there are no rows and the height is
// 0.
MovieGridFrame::GridGeometry MovieGridFrame::grid_geometry(int width) const {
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
  GridGeometry geometry;
  geometry.column_edges = slot_edges(column_requests, weighted_columns_, width);
  // Starts at 0 and adds one entry per row: requests of 400 and 380 give 0, 400, 780, and the last
  // is the grid's height.
  geometry.row_tops.assign(1, 0);
  for (const int request : row_requests) {
    geometry.row_tops.push_back(geometry.row_tops.back() + request);
  }
  return geometry;
}

int MovieGridFrame::heightForWidth(int width) const {
  // Row heights follow the tiles alone; the width only shares out columns.
  if (!dirty_ && !geometry_.row_tops.empty()) return geometry_.height();
  return grid_geometry(width).height();
}

QSize MovieGridFrame::sizeHint() const {
  return {width(), heightForWidth(width())};
}

void MovieGridFrame::layout_tiles() {
  // Read before `geometry_` is replaced, for the comparison at the end.
  const int previous_height = geometry_.height();
  dirty_ = false;
  laid_out_width_ = width();
  geometry_ = grid_geometry(width());

  for (MovieTile* tile : tiles_) {
    const auto column = static_cast<std::size_t>(tile->column_);
    const auto row = static_cast<std::size_t>(tile->row_);
    // A column starts at the right edge of the one before. With edges 300 and 600 and a gap of 8,
    // the frame in column 1 starts at 308 and is 284 wide.
    const int left = column == 0 ? 0 : geometry_.column_edges[column - 1];
    const int right = geometry_.column_edges[column];
    const int top = geometry_.row_tops[row];
    const int bottom = geometry_.row_tops[row + 1];
    const QRect frame(left + gap_x_, top + gap_y_, std::max(0, right - left - 2 * gap_x_),
                      std::max(0, bottom - top - 2 * gap_y_));
    tile->parts_ = tile_parts(tile->metrics_, frame);
  }

  update();
  // Asks the parent for a new size only when the height differs, which spares a needless round of
  // layout.
  if (geometry_.height() != previous_height) updateGeometry();
}

MovieTile* MovieGridFrame::tile_at(const QPoint& point) {
  ensure_layout();
  // Searches in the reverse of paint order, so where tiles overlap the one drawn on top is found.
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
    // Cleared before the layout, so that a change made during it can post a new event.
    layout_posted_ = false;
    ensure_layout();
    return true;
  }
  return QWidget::event(event);
}

// Height alone does not move tiles, so layout depends on the width. It runs before `configured`,
// so listeners find the new places.
void MovieGridFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (laid_out_width_ != width()) layout_tiles();
  emit configured();
}

void MovieGridFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  MovieTile* tile = tile_at(point);
  if (tile == nullptr) return;
  const MovieRef movie = tile->movie_;  // the handler may rebuild the grid
  switch (tile_target_at(tile->parts_, tile->owned_, point)) {
    case TileTarget::Details: emit details_requested(movie); break;
    // `id()` is a reference into the record, which the local `movie` keeps alive while handlers
    // run.
    case TileTarget::Stream: emit stream_requested(movie->id()); break;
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
  // Painted after the tiles so that it lies over them.
  if (const QRect mark = focus_mark_rect(); !mark.isEmpty() && mark.intersects(area)) {
    paint_focus_mark(painter, mark);
  }
}

void MovieGridFrame::paint_tile(QPainter& painter, const MovieTile& tile) const {
  const TileParts& parts = tile.parts_;
  paint_tile_frame(painter, parts.frame);
  paint_tile_poster(painter, parts.poster,
                    {tile.poster_image_, tile.poster_text_, poster_font_, Qt::AlignCenter});

  if (tile.owned_) {
    // Keeps the badge inside the poster. Each later `setClipRect` replaces this one, holding every
    // text and button to its own part.
    painter.setClipRect(parts.poster);
    painter.fillRect(parts.badge, ACCENT_AMBER);
    painter.setFont(badge_font_);
    painter.setPen(kBlack);
    painter.drawText(parts.badge, Qt::AlignCenter, kBadgeText);
  }

  // Built on first paint and kept for later ones; `drawn_` is mutable because painting works on a
  // const tile.
  if (!tile.drawn_) {
    tile.drawn_ =
        std::make_unique<MovieTile::DrawnTexts>(tile.movie_->tile_texts(), fonts_, tile_width_);
  }
  const MovieTile::DrawnTexts& drawn = *tile.drawn_;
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
  // The next tile and the focus mark are painted with the same painter and must not be cut to this
  // tile's last button.
  painter.setClipping(false);
}

MoviesCanvas::MoviesCanvas(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  viewport()->setAutoFillBackground(true);
  set_colors(viewport(), {{}, BG_MAIN});
  // The value changes on scrolling and the range when the content's height or the view's does;
  // either can alter the visible fractions.
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { report_view(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { report_view(); });
}

// The scroll area takes ownership of the frame and deletes any frame it hosted before.
void MoviesCanvas::set_window(MovieGridFrame* frame) {
  setWidget(frame);
}

QRect MoviesCanvas::bbox() const {
  const QWidget* frame = widget();
  if (frame == nullptr) return {};
  return {0, 0, frame->width(), frame->height()};
}

int MoviesCanvas::view_top() const {
  return verticalScrollBar()->value();
}

// Whole-number division: 755 pixels give 75, and fewer than 10 give 0.
int MoviesCanvas::scroll_unit() const {
  return viewport()->height() / 10;
}

// Negative units scroll up. The scroll bar holds the value to its range, so scrolling past either
// end stops there.
void MoviesCanvas::scroll_units(int units) {
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->value() + units * scroll_unit());
}

// The property is already true from the constructor; it is set again for its side effect.
void MoviesCanvas::update_scroll_region() {
  // The scroll area sizes the hosted frame to its height for the canvas's
  // width and sets the range from it.
  setWidgetResizable(true);
}

// With content 4000 high, a view of 800 and a top of 1000, this reports 0.25 and 0.45.
void MoviesCanvas::report_view() {
  const QRect box = bbox();
  // Avoids division by zero when nothing is hosted or the frame has no height.
  const double span = box.height() > 0 ? box.height() : 1.0;
  const double first = std::clamp(view_top() / span, 0.0, 1.0);
  const double last = std::clamp((view_top() + viewport()->height()) / span, 0.0, 1.0);
  emit view_changed(first, last);
}

// The base class goes first, so that the hosted frame and the scroll range are up to date before
// they are reported.
void MoviesCanvas::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  verticalScrollBar()->setSingleStep(std::max(1, scroll_unit()));
  emit configured(viewport()->width());
  report_view();
}

void MoviesCanvas::wheelEvent(QWheelEvent* event) {
  // The application's wheel handler scrolls the grid.
  event->ignore();
}

// Leaves keys to the parent widgets; the base class would scroll on arrow and page keys.
void MoviesCanvas::keyPressEvent(QKeyEvent* event) {
  event->ignore();
}

}  // namespace nuvelta
