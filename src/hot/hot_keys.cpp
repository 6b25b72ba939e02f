// A hot row at the keyboard and for screen readers: the focus mark that
// Left and Right move along the row, Enter on a tile, and the tiles listed
// as the row's accessible children.

#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollArea>

#include <algorithm>

#include "hot/hot_accessible.h"
#include "hot/hot_row.h"
#include "kit/theme.h"

namespace nuvelta {

namespace {

const QString kDetailsAction = QStringLiteral("Szczegóły");

// A scroll area's content is a child of its viewport, so the area is two parents up. Gives null
// when the row stands elsewhere.
QScrollArea* scroll_area_of(QWidget* widget) {
  QWidget* viewport = widget->parentWidget();
  return viewport != nullptr ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
}

// The exact class name is what makes the static casts valid. A null result tells Qt that this
// factory does not serve the object.
QAccessibleInterface* hot_factory(const QString& class_name, QObject* object) {
  if (object == nullptr) return nullptr;
  if (class_name == QLatin1String("nuvelta::HotRowFrame")) {
    auto* row = static_cast<HotRowFrame*>(object);
    return new TileListAccessible(row, row);
  }
  if (class_name == QLatin1String("nuvelta::HotTile")) {
    auto* tile = static_cast<HotTile*>(object);
    return new TileAccessible(tile, tile->row(), tile->row());
  }
  return nullptr;
}

}  // namespace

void install_hot_accessibility() {
  // The initialiser of a local static runs once, so repeated calls do not install the factory
  // again.
  static const bool installed = [] {
    QAccessible::installFactory(hot_factory);
    return true;
  }();
  (void)installed;
}

QRect HotRowFrame::focus_mark_rect() const {
  // The empty rectangle makes paintEvent skip the mark.
  if (!hasFocus() || focus_index_ < 0 || focus_index_ >= tile_count()) return {};
  return tiles_[static_cast<std::size_t>(focus_index_)]->parts().frame;
}

// Does not ask for the focus: when focusOutEvent calls this the focus is already gone, yet the old
// mark must still be erased.
void HotRowFrame::repaint_focus_mark() {
  if (focus_index_ >= 0 && focus_index_ < tile_count()) {
    update(tiles_[static_cast<std::size_t>(focus_index_)]->parts().frame);
  }
}

void HotRowFrame::set_focus_mark(int index) {
  // The row must have its full size before scrolling, or a tile just added could lie outside the
  // scroll range.
  ensure_layout();
  // Repainted on both sides of the change, to erase the mark at the old tile and draw it at the
  // new one.
  repaint_focus_mark();
  // Left on the first tile asks for -1 and stays at 0; Right on the last stays there too. An empty
  // row gives 0, which the check below catches.
  focus_index_ = std::clamp(index, 0, std::max(0, tile_count() - 1));
  repaint_focus_mark();
  if (focus_index_ >= tile_count()) return;
  const QRect frame = tiles_[static_cast<std::size_t>(focus_index_)]->parts().frame;
  if (QScrollArea* area = scroll_area_of(this)) {
    // Half the tile's width around its centre, plus 4, brings the whole tile into view with a
    // small margin.
    area->ensureVisible(frame.center().x(), frame.center().y(), frame.width() / 2 + 4, 0);
  }
  if (hasFocus() && QAccessible::isActive()) {
    QAccessibleEvent event(tiles_[static_cast<std::size_t>(focus_index_)], QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
  }
}

void HotRowFrame::keyPressEvent(QKeyEvent* event) {
  // The empty check also keeps the clamp below valid, since its upper bound would be -1. The
  // keypad modifier is let through so that the keypad's Enter works.
  if (tiles_.empty() || (event->modifiers() & ~Qt::KeypadModifier) != 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int index = std::clamp(focus_index_, 0, tile_count() - 1);
  switch (event->key()) {
    case Qt::Key_Left: set_focus_mark(index - 1); break;
    case Qt::Key_Right: set_focus_mark(index + 1); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      // A key held down opens the details once; its repeats are accepted but do nothing.
      if (!event->isAutoRepeat()) do_tile_action(index, kDetailsAction);
      break;
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void HotRowFrame::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // Arriving by Tab scrolls the marked tile into view. With another reason, such as the window
  // becoming active again, the view stays where it was.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) {
    set_focus_mark(focus_index_);
  } else {
    repaint_focus_mark();
  }
}

void HotRowFrame::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  repaint_focus_mark();
}

QObject* HotRowFrame::tile_object(int index) const {
  if (index < 0 || index >= tile_count()) return nullptr;
  return tiles_[static_cast<std::size_t>(index)];
}

// Gives the position in tiles_, which is the order of adding and may differ from the tile's
// column. Null gives -1.
int HotRowFrame::tile_index(const QObject* tile) const {
  const auto it = std::find(tiles_.begin(), tiles_.end(), tile);
  return it == tiles_.end() ? -1 : static_cast<int>(it - tiles_.begin());
}

// The index must be valid; it is not checked here.
TileFacts HotRowFrame::tile_facts(int index) const {
  const HotTile* tile = tiles_[static_cast<std::size_t>(index)];
  // The whole title, though the tile may show it cut short.
  return {tile->movie()->tile_texts().title, tile->texts().meta, tile->parts().frame,
          hasFocus() && index == focus_index_};
}

QStringList HotRowFrame::tile_actions() const {
  return {kDetailsAction};
}

void HotRowFrame::do_tile_action(int index, const QString& action) {
  if (index < 0 || index >= tile_count() || action != kDetailsAction) return;
  // Taken before the signal, because a handler may clear the row and delete the tile.
  const MovieRef movie = tiles_[static_cast<std::size_t>(index)]->movie();
  emit details_requested(movie);
}

int HotRowFrame::tile_index_at(const QPoint& point) const {
  return tile_index(tile_at(point));
}

int HotRowFrame::focused_tile() const {
  // The focus index is not reset when the tiles are cleared, so it may point past the end.
  return hasFocus() && focus_index_ < tile_count() ? focus_index_ : -1;
}

}  // namespace nuvelta
