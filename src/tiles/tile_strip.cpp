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
#include <QTimer>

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
  strip_->poster_changed(*this);
}

void PaintedTile::show_poster_text(const QString& text) {
  poster_text_ = text;
  poster_image_ = QImage();
  strip_->poster_changed(*this);
}

qreal PaintedTile::poster_pixel_ratio() const {
  return strip_->devicePixelRatioF();
}

QObject* PaintedTile::button_object(int button) {
  if (button < 0) return nullptr;
  while (static_cast<int>(buttons_.size()) <= button) {
    buttons_.push_back(new PaintedTileButton(this, static_cast<int>(buttons_.size())));
  }
  return buttons_[static_cast<std::size_t>(button)];
}

TileStrip::TileStrip(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Tab reaches the strip; a click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
}

TileStrip::~TileStrip() = default;

const MovieRef& TileStrip::movie_at(int position) const {
  return movies_[static_cast<std::size_t>(position)];
}

PaintedTile* TileStrip::made_tile(int position) const {
  if (position < 0 || position >= tile_count()) return nullptr;
  return made_[static_cast<std::size_t>(position)].get();
}

PaintedTile* TileStrip::tile(int position) const {
  if (position < 0 || position >= tile_count()) return nullptr;
  std::unique_ptr<PaintedTile>& slot = made_[static_cast<std::size_t>(position)];
  if (!slot) {
    // Owned by the strip, though not its child: a widget's children are
    // found and removed one by one.
    auto* self = const_cast<TileStrip*>(this);
    slot = std::make_unique<PaintedTile>(self, movie_at(position), position,
                                         poster_waiting_text());
    made_list_.push_back(slot.get());
    making_tile_ = true;
    emit self->tile_made(slot.get());
    making_tile_ = false;
    // A screen reader that asks for a tile knows of it; one drawn or
    // coming near the view is news.
    if (!asked_by_screen_reader_) announce_tile_created(slot.get());
  }
  return slot.get();
}

std::vector<PaintedTile*> TileStrip::tiles() const {
  std::vector<PaintedTile*> all;
  all.reserve(movies_.size());
  for (int position = 0; position < tile_count(); ++position) all.push_back(tile(position));
  return all;
}

void TileStrip::forget_tiles_outside(int first, int last) {
  // A screen reader may hold on to any tile it has heard of.
  if (QAccessible::isActive()) return;
  std::erase_if(made_list_, [&](PaintedTile* tile) {
    const int position = tile->position();
    if ((position >= first && position < last) || position == focus_index_) return false;
    made_[static_cast<std::size_t>(position)].reset();
    return true;
  });
}

void TileStrip::poster_changed(const PaintedTile& tile) {
  if (!making_tile_) repaint_poster(tile);
}

std::pair<int, int> TileStrip::positions_near(int /*begin*/, int /*end*/) const {
  return {0, tile_count()};
}

PaintedTile* TileStrip::append_tile(MovieRef movie, const QString& poster_text) {
  movies_.push_back(std::move(movie));
  made_.emplace_back();
  PaintedTile* made = tile(tile_count() - 1);
  made->show_poster_text(poster_text);
  return made;
}

void TileStrip::replace_movies(std::vector<MovieRef> movies) {
  const bool had_tiles = !movies_.empty();
  for (PaintedTile* made : made_list_) announce_tile_destroyed(made);
  made_list_.clear();
  made_.clear();
  movies_ = std::move(movies);
  made_.resize(movies_.size());
  // Screen readers hear of the new tiles in sight (or of the first, when
  // none is), made now, before the list is told to have changed (the bridge
  // then asks for the children); they ask for the others when they want
  // them.
  if (QAccessible::isActive() && !movies_.empty()) {
    const QRect seen = visibleRegion().boundingRect();
    const auto [first, last] =
        seen.isEmpty() ? std::pair{0, 1} : positions_near(seen.top(), seen.bottom());
    for (int position = first; position < std::max(last, first + 1); ++position) tile(position);
  }
  if (had_tiles || !movies_.empty()) announce_tiles_reordered(this);
  update();
  // Where the focus mark was, another tile (or its place "n z m") may be.
  if (hasFocus() && !movies_.empty()) {
    focus_index_ = std::clamp(focus_index_, 0, tile_count() - 1);
    announce_focus_later();
  }
}

void TileStrip::destroy_tiles() {
  const bool had_tiles = !movies_.empty();
  for (PaintedTile* made : made_list_) announce_tile_destroyed(made);
  made_list_.clear();
  made_.clear();
  movies_.clear();
  if (had_tiles) announce_tiles_reordered(this);
  update();
}

PaintedTile* TileStrip::tile_at(const QPoint& point) const {
  return tile(position_at(point));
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
  const int position = position_at(point);
  if (position < 0 || position >= tile_count()) return;
  const MovieRef movie = movie_at(position);  // the handler may rebuild the strip
  switch (click_target(position, point)) {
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

void TileStrip::announce_focus() const {
  if (!hasFocus() || !QAccessible::isActive()) return;
  if (focus_index_ < 0 || focus_index_ >= tile_count()) return;
  PaintedTile* focused = tile(focus_index_);
  QObject* target = focused;
  if (focus_part_ != Part::Tile) target = focused->button_object(static_cast<int>(focus_part_) - 1);
  QAccessibleEvent event(target, QAccessible::Focus);
  QAccessible::updateAccessibility(&event);
}

void TileStrip::announce_focus_later() {
  if (focus_announcement_queued_) return;
  focus_announcement_queued_ = true;
  QTimer::singleShot(0, this, [this] {
    focus_announcement_queued_ = false;
    announce_focus();
  });
}

void TileStrip::set_focus_mark(int index, Part part) {
  place_focus_mark(index, part);
  announce_focus();
}

void TileStrip::place_focus_mark(int index, Part part) {
  ensure_layout();
  repaint_focus_mark();
  focus_index_ = std::clamp(index, 0, std::max(0, tile_count() - 1));
  focus_part_ = part;
  repaint_focus_mark();
  if (focus_index_ >= tile_count()) return;
  // The whole tile when it fits; the part the mark surrounds in any case.
  reveal(tile_frame(focus_index_));
  if (focus_part_ != Part::Tile) reveal(part_rect(focus_index_, focus_part_));
}

void TileStrip::activate(int position, Part part) {
  if (position < 0 || position >= tile_count()) return;
  const MovieRef movie = movie_at(position);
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
    place_focus_mark(focus_index_, Part::Tile);
  } else if (event->reason() == Qt::BacktabFocusReason) {
    // Shift+Tab comes back to the last part of the tile.
    place_focus_mark(focus_index_, static_cast<Part>(part_count() - 1));
  } else {
    repaint_focus_mark();
  }
  // Screen readers hear of the strip taking the focus after this handler;
  // the focused tile follows, so that it is the one spoken.
  announce_focus_later();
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
  asked_by_screen_reader_ = true;
  PaintedTile* made = tile(index);
  asked_by_screen_reader_ = false;
  return made;
}

int TileStrip::tile_index(const QObject* object) const {
  const auto* painted = qobject_cast<const PaintedTile*>(object);
  if (painted == nullptr || painted->strip() != this) return -1;
  // Each tile knows its place: no search, however many tiles there are.
  const int position = painted->position();
  return made_tile(position) == painted ? position : -1;
}

TileFacts TileStrip::tile_facts(int index) const {
  prepare_geometry();
  QString description = spoken_description(index);
  if (spoken_owned(index)) description = QStringLiteral("Posiadasz. ") + description;
  return {spoken_name(index) + QStringLiteral(", ") + tile_place(index, tile_count()),
          description, tile_frame(index), hasFocus() && index == focus_index_};
}

TileButtonFacts TileStrip::tile_button_facts(int index, int button) const {
  prepare_geometry();
  const Part part = button == 0 ? Part::Details : Part::Open;
  const QString& action = button == 0 ? kDetailsAction : kOpenAction;
  return {action + QStringLiteral(": ") + spoken_name(index), part_rect(index, part),
          hasFocus() && index == focus_index_ && focus_part_ == part};
}

void TileStrip::press_tile_button(int index, int button) {
  activate(index, button == 0 ? Part::Details : Part::Open);
}

QObject* TileStrip::tile_button_object(int index, int button) const {
  if (button < 0 || button >= tile_button_count()) return nullptr;
  PaintedTile* made = tile(index);
  return made != nullptr ? made->button_object(button) : nullptr;
}

int TileStrip::focused_tile_button(int index) const {
  if (!hasFocus() || index != focus_index_ || focus_part_ == Part::Tile) return -1;
  return static_cast<int>(focus_part_) - 1;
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
  const int position = position_at(point);
  return position >= 0 && position < tile_count() ? position : -1;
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
