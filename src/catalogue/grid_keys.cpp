// The movie grid at the keyboard and for screen readers: the focus mark
// that the arrow keys move from tile to tile, Enter on a tile or on one of
// its buttons, and the tiles listed as the grid's accessible children.

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollArea>

#include <algorithm>

#include "catalogue/movie_grid.h"
#include "kit/theme.h"

namespace nuvelta {

namespace {

// These names are both offered to screen readers and compared in do_tile_action, so the two uses
// must share them.
const QString kDetailsAction = QStringLiteral("Szczegóły");
const QString kOpenAction = QStringLiteral("Otwórz");

// The scroll area whose viewport holds `widget`, if any.
QScrollArea* scroll_area_of(QWidget* widget) {
  // QScrollArea makes its widget a child of the viewport, which is itself a child of the area:
  // hence two steps up.
  QWidget* viewport = widget->parentWidget();
  return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

}  // namespace

QRect MovieGridFrame::focus_mark_rect() const {
  if (!hasFocus() || focus_index_ < 0 || focus_index_ >= tile_count()) return {};
  const TileParts& parts = tiles_[static_cast<std::size_t>(focus_index_)]->parts_;
  switch (focus_part_) {
    case FocusPart::Details: return parts.details_button;
    case FocusPart::Open: return parts.open_button;
    case FocusPart::Tile: break;
  }
  return parts.frame;
}

void MovieGridFrame::repaint_focus_mark() {
  if (focus_index_ >= 0 && focus_index_ < tile_count()) {
    update(tiles_[static_cast<std::size_t>(focus_index_)]->parts_.frame);
  }
}

void MovieGridFrame::set_focus_mark(int index, FocusPart part) {
  // The frames read below, for repainting and for scrolling, are only valid once the layout is
  // done.
  ensure_layout();
  // Repaints the tile that loses the mark; the second call, after the change, repaints the one
  // that gains it.
  repaint_focus_mark();
  // Among 10 tiles, 12 becomes 9 and -1 becomes 0. The inner max keeps the upper bound from
  // falling below 0 in an empty grid, where the index becomes 0 and the check below returns.
  focus_index_ = std::clamp(index, 0, std::max(0, tile_count() - 1));
  focus_part_ = part;
  repaint_focus_mark();
  if (focus_index_ >= tile_count()) return;
  const QRect frame = tiles_[static_cast<std::size_t>(focus_index_)]->parts_.frame;
  if (QScrollArea* area = scroll_area_of(this)) {
    // The whole tile with its gaps when it fits, else its top.
    const int margin_y = std::min(frame.height() / 2 + gap_y_, area->viewport()->height() / 2);
    // For a frame 300 high, a gap of 20 and a viewport of 800, the margin is 170 around top + 150,
    // which shows top - 20 to top + 320. In a viewport of 200 the margin is 100 around top + 100,
    // which shows the upper 200 pixels.
    area->ensureVisible(frame.center().x(), frame.top() + std::min(frame.height() / 2, margin_y), 0,
                        margin_y);
  }
  // Sent after focus_index_ has changed, because a screen reader that asks for the tile's state
  // gets it from that index.
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent event(tiles_[static_cast<std::size_t>(focus_index_)], QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

void MovieGridFrame::activate_focused() {
  if (focus_index_ < 0 || focus_index_ >= tile_count()) return;
  const MovieRef movie = tiles_[static_cast<std::size_t>(focus_index_)]->movie_;
  if (focus_part_ == FocusPart::Open) {
    emit stream_requested(movie->id());
  } else {
    emit details_requested(movie);
  }
}

void MovieGridFrame::keyPressEvent(QKeyEvent* event) {
  const int count = tile_count();
  // The keypad modifier is masked out so that the keypad's arrows and Enter work too; with any
  // other modifier the key goes to the base class.
  if (count == 0 || (event->modifiers() & ~Qt::KeypadModifier) != 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  // At least 1, since the rows below are found by dividing by it.
  const int columns = std::max(1, weighted_columns_);
  const int index = std::clamp(focus_index_, 0, count - 1);
  switch (event->key()) {
    // Left and Right run on across row ends; set_focus_mark stops them at the first and last tile.
    case Qt::Key_Left: set_focus_mark(index - 1); break;
    case Qt::Key_Right: set_focus_mark(index + 1); break;
    case Qt::Key_Up:
      if (index >= columns)
        set_focus_mark(index - columns);
      else
        set_focus_mark(index);
      break;
    // With 4 columns and 10 tiles, Down from 7 goes to min(11, 9) = 9; from 8, already in the last
    // row, the mark stays.
    case Qt::Key_Down:
      // From a row above a shorter last row, Down lands on its last tile.
      if (index / columns < (count - 1) / columns)
        set_focus_mark(std::min(index + columns, count - 1));
      else
        set_focus_mark(index);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // A key held down repeats, which would request the same movie again and again.
      if (!event->isAutoRepeat()) activate_focused();
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void MovieGridFrame::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Tab enters at the tile and Backtab at its last stop, matching the order in focusNextPrevChild.
  // Focus gained otherwise, such as by a click, moves and scrolls nothing here.
  if (event->reason() == Qt::TabFocusReason) {
    set_focus_mark(focus_index_, FocusPart::Tile);
  } else if (event->reason() == Qt::BacktabFocusReason) {
    set_focus_mark(focus_index_, FocusPart::Open);
  } else {
    repaint_focus_mark();
  }
}

void MovieGridFrame::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  repaint_focus_mark();
}

bool MovieGridFrame::focusNextPrevChild(bool next) {
  // Tab walks through the focused tile's two buttons before it leaves.
  if (hasFocus() && focus_index_ >= 0 && focus_index_ < tile_count()) {
    // Returning true keeps the focus in the grid. From Open with Tab, or from the tile with
    // Backtab, the base class moves it on to another widget.
    if (next && focus_part_ != FocusPart::Open) {
      set_focus_mark(focus_index_,
                     focus_part_ == FocusPart::Tile ? FocusPart::Details : FocusPart::Open);
      return true;
    }
    if (!next && focus_part_ != FocusPart::Tile) {
      set_focus_mark(focus_index_,
                     focus_part_ == FocusPart::Open ? FocusPart::Details : FocusPart::Tile);
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

QObject* MovieGridFrame::tile_object(int index) const {
  if (index < 0 || index >= tile_count()) return nullptr;
  return tiles_[static_cast<std::size_t>(index)];
}

int MovieGridFrame::tile_index(const QObject* tile) const {
  // Compares pointers without reading the object; the -1 for an unknown tile is what makes its
  // TileAccessible invalid.
  const auto it = std::find(tiles_.begin(), tiles_.end(), tile);
  return it == tiles_.end() ? -1 : static_cast<int>(it - tiles_.begin());
}

TileFacts MovieGridFrame::tile_facts(int index) const {
  // A screen reader may ask before the grid has been laid out, and the layout changes the grid,
  // hence the const_cast. The index is not checked here: TileAccessible passes only one it has
  // just looked up.
  const_cast<MovieGridFrame*>(this)->ensure_layout();
  const MovieTile* tile = tiles_[static_cast<std::size_t>(index)];
  return {tile->title_text(), tile->info_text(), tile->parts_.frame,
          hasFocus() && index == focus_index_};
}

QStringList MovieGridFrame::tile_actions() const {
  return {kDetailsAction, kOpenAction};
}

void MovieGridFrame::do_tile_action(int index, const QString& action) {
  if (index < 0 || index >= tile_count()) return;
  const MovieRef movie = tiles_[static_cast<std::size_t>(index)]->movie_;
  if (action == kDetailsAction) emit details_requested(movie);
  if (action == kOpenAction) emit stream_requested(movie->id());
}

int MovieGridFrame::tile_index_at(const QPoint& point) const {
  return tile_index(const_cast<MovieGridFrame*>(this)->tile_at(point));
}

int MovieGridFrame::focused_tile() const {
  return hasFocus() && focus_index_ < tile_count() ? focus_index_ : -1;
}

}  // namespace nuvelta
