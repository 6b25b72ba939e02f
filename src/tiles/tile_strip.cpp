// The tiles of a strip at the keyboard, under the pointer and for screen
// readers: the focus mark that the arrows move from tile to tile and Tab
// through a tile's parts, Enter on a tile or on one of its parts, a click on
// a tile, and the tiles listed as the strip's accessible children.

#include "tiles/tile_strip.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "kit/theme.h"

namespace nuvelta {

namespace {

const QString kDetailsAction = QStringLiteral("Szczegóły");
const QString kOpenAction = QStringLiteral("Otwórz");

}  // namespace

PaintedTile::PaintedTile(TileStrip* strip, MovieRef movie, int position,
                         const QString& poster_text)
    : QObject(nullptr),
      strip_(strip),
      movie_(std::move(movie)),
      position_(position),
      poster_text_(poster_text) {}

PaintedTile::~PaintedTile() = default;

void PaintedTile::show_poster(const QImage& image) {
  poster_image_ = image;
  poster_text_.clear();
  strip_->repaint_poster(*this);
}

void PaintedTile::show_poster_text(const QString& text) {
  poster_text_ = text;
  poster_image_ = QImage();
  strip_->repaint_poster(*this);
}

qreal PaintedTile::poster_pixel_ratio() const {
  return strip_->devicePixelRatioF();
}

TileStrip::TileStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tab reaches the strip; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

TileStrip::~TileStrip() {
  for (PaintedTile* tile : tiles_) delete tile;
}

PaintedTile* TileStrip::append_tile(MovieRef movie, const QString& poster_text) {
  // Owned by the strip, though not its child: a widget's children are found
  // and removed one by one, which for ten thousand tiles takes longer than
  // all else of a redraw.
  auto* tile =
      new PaintedTile(this, std::move(movie), static_cast<int>(tiles_.size()), poster_text);
  tiles_.push_back(tile);
  announce_tile_created(tile);
  return tile;
}

void TileStrip::destroy_tiles() {
  const bool had_tiles = !tiles_.empty();
  for (PaintedTile* tile : tiles_) announce_tile_destroyed(tile);
  for (PaintedTile* tile : tiles_) delete tile;
  tiles_.clear();
  if (had_tiles) announce_tiles_reordered(this);
  update();
}

PaintedTile* TileStrip::tile_at(const QPoint& point) const {
  const int position = position_at(point);
  return position >= 0 && position < tile_count() ? tiles_[static_cast<std::size_t>(position)]
                                                  : nullptr;
}

QRect TileStrip::part_rect(int position, Part /*part*/) const {
  return tile_frame(position);
}

TileStrip::ClickTarget TileStrip::click_target(int /*position*/, const QPoint& /*point*/) const {
  return ClickTarget::Details;
}

void TileStrip::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QRect area = event->rect();
  painter.fillRect(area, BG_MAIN);
  paint_tiles(painter, area);
  if (const QRect mark = focus_mark_rect(); !mark.isEmpty() && mark.intersects(area)) {
    paint_focus_mark(painter, mark);
  }
}

void TileStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  emit resized();
}

void TileStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint point = event->position().toPoint();
  const PaintedTile* tile = tile_at(point);
  if (tile == nullptr) return;
  const MovieRef movie = tile->movie();  // the handler may rebuild the strip
  switch (click_target(tile->position(), point)) {
    case ClickTarget::Details: emit details_requested(movie); break;
    case ClickTarget::Stream: emit stream_requested(movie->id()); break;
    case ClickTarget::None: break;
  }
}

QRect TileStrip::focus_mark_rect() const {
  if (!hasFocus() || focus_index_ < 0 || focus_index_ >= tile_count()) return {};
  return part_rect(focus_index_, focus_part_);
}

void TileStrip::repaint_focus_mark() {
  if (focus_index_ >= 0 && focus_index_ < tile_count()) update(tile_frame(focus_index_));
}

void TileStrip::set_focus_mark(int index, Part part) {
  ensure_layout();
  repaint_focus_mark();
  focus_index_ = std::clamp(index, 0, std::max(0, tile_count() - 1));
  focus_part_ = part;
  repaint_focus_mark();
  if (focus_index_ >= tile_count()) return;
  reveal(tile_frame(focus_index_));
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent event(tiles_[static_cast<std::size_t>(focus_index_)], QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

void TileStrip::activate(int position, Part part) {
  if (position < 0 || position >= tile_count()) return;
  const MovieRef movie = tiles_[static_cast<std::size_t>(position)]->movie();
  if (part == Part::Open) {
    emit stream_requested(movie->id());
  } else {
    emit details_requested(movie);
  }
}

void TileStrip::keyPressEvent(QKeyEvent* event) {
  const int count = tile_count();
  if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int columns = row_length();
  const int index = std::clamp(focus_index_, 0, count - 1);
  switch (event->key()) {
    case Qt::Key_Left: set_focus_mark(index - 1); break;
    case Qt::Key_Right: set_focus_mark(index + 1); break;
    case Qt::Key_Up:
      if (columns == 0) {
        QWidget::keyPressEvent(event);
        return;
      }
      set_focus_mark(index >= columns ? index - columns : index);
      break;
    case Qt::Key_Down:
      if (columns == 0) {
        QWidget::keyPressEvent(event);
        return;
      }
      // From a row above a shorter last row, Down lands on its last tile.
      if (index / columns < (count - 1) / columns)
        set_focus_mark(std::min(index + columns, count - 1));
      else
        set_focus_mark(index);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (!event->isAutoRepeat()) activate(index, focus_part_);
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void TileStrip::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  if (event->reason() == Qt::TabFocusReason) {
    set_focus_mark(focus_index_, Part::Tile);
  } else if (event->reason() == Qt::BacktabFocusReason) {
    // Shift+Tab comes back to the last part of the tile.
    set_focus_mark(focus_index_, static_cast<Part>(part_count() - 1));
  } else {
    repaint_focus_mark();
  }
}

void TileStrip::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  repaint_focus_mark();
}

bool TileStrip::focusNextPrevChild(bool next) {
  // Tab walks through the focused tile's parts before it leaves.
  if (hasFocus() && focus_index_ >= 0 && focus_index_ < tile_count()) {
    const int part = static_cast<int>(focus_part_);
    if (next && part + 1 < part_count()) {
      set_focus_mark(focus_index_, static_cast<Part>(part + 1));
      return true;
    }
    if (!next && part > 0) {
      set_focus_mark(focus_index_, static_cast<Part>(part - 1));
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

QObject* TileStrip::tile_object(int index) const {
  if (index < 0 || index >= tile_count()) return nullptr;
  return tiles_[static_cast<std::size_t>(index)];
}

int TileStrip::tile_index(const QObject* tile) const {
  const auto* painted = qobject_cast<const PaintedTile*>(tile);
  if (painted == nullptr || painted->strip() != this) return -1;
  const int position = painted->position();
  return position >= 0 && position < tile_count() &&
                 tiles_[static_cast<std::size_t>(position)] == painted
             ? position
             : -1;
}

TileFacts TileStrip::tile_facts(int index) const {
  prepare_geometry();
  return {spoken_name(index), spoken_description(index), tile_frame(index),
          hasFocus() && index == focus_index_};
}

QStringList TileStrip::tile_actions() const {
  if (part_count() > 2) return {kDetailsAction, kOpenAction};
  return {kDetailsAction};
}

void TileStrip::do_tile_action(int index, const QString& action) {
  if (index < 0 || index >= tile_count()) return;
  if (action == kDetailsAction) activate(index, Part::Tile);
  if (action == kOpenAction && part_count() > 2) activate(index, Part::Open);
}

int TileStrip::tile_index_at(const QPoint& point) const {
  return tile_index(tile_at(point));
}

std::optional<ShownControl> TileStrip::shown_control_at(const QPoint& point) const {
  const PaintedTile* tile = tile_at(point);
  if (tile == nullptr) return std::nullopt;
  const int position = tile->position();
  Part part = Part::Tile;
  for (const Part button : {Part::Details, Part::Open}) {
    if (static_cast<int>(button) < part_count() && part_rect(position, button).contains(point)) {
      part = button;
    }
  }
  ShownControl control;
  control.control = QStringLiteral("tile part %1, click %2")
                        .arg(static_cast<int>(part))
                        .arg(static_cast<int>(click_target(position, point)));
  control.shows = QStringLiteral("record %1").arg(tile->movie()->serial());
  control.area = part_rect(position, part);
  return control;
}

int TileStrip::focused_tile() const {
  return hasFocus() && focus_index_ < tile_count() ? focus_index_ : -1;
}

}  // namespace nuvelta
