// The catalogue's scroll keys: Page Up and Page Down move the grid by a
// view, Home and End to either end, Up and Down by a row of tiles, whenever
// the movies tab is in front and the focus is not in a text field. Every
// such scroll runs a load check, as the wheel does.

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextEdit>

#include "app/nuvelta_app.h"
#include "catalogue/movie_grid.h"
#include "hot/hot_row.h"

namespace nuvelta {

namespace {

bool is_text_field(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

// The top edge of the grid row that follows (or precedes) the one at `y`.
std::optional<int> neighbour_row_top(const MovieGridFrame& grid, int y, bool down, int gap) {
  std::optional<int> found;
  for (const MovieTile* tile : grid.tiles()) {
    const int top = tile->parts().frame.top() - gap;
    if (down && top > y && (!found || top < *found)) found = top;
    if (!down && top < y && (!found || top > *found)) found = top;
  }
  return found;
}

}  // namespace

bool NuveltaApp::on_catalogue_key(const QKeyEvent& event) {
  if (content_stack == nullptr || content_stack->currentWidget() != tab_movies ||
      movies_canvas == nullptr || scrollable_frame == nullptr) {
    return false;
  }
  if ((event.modifiers() & ~Qt::KeypadModifier) != 0) return false;
  QWidget* focus = root->focusWidget();
  if (is_text_field(focus)) return false;
  const int key = event.key();
  const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
  // The grid moves its own focus mark with the arrows.
  if (arrow && focus == scrollable_frame) return false;
  if (!arrow && key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Home &&
      key != Qt::Key_End) {
    return false;
  }

  scrollable_frame->ensure_layout();
  QScrollBar* bar = movies_canvas->verticalScrollBar();
  const int view = movies_canvas->viewport()->height();
  switch (key) {
    case Qt::Key_PageDown: bar->setValue(bar->value() + view); break;
    case Qt::Key_PageUp: bar->setValue(bar->value() - view); break;
    case Qt::Key_Home: bar->setValue(bar->minimum()); break;
    case Qt::Key_End: bar->setValue(bar->maximum()); break;
    default: {
      const bool down = key == Qt::Key_Down;
      const std::optional<int> top =
          neighbour_row_top(*scrollable_frame, bar->value(), down, tile_gap_y);
      if (top) {
        bar->setValue(*top);
      } else if (down) {
        bar->setValue(bar->maximum());
      } else {
        bar->setValue(bar->minimum());
      }
      break;
    }
  }
  // With the focus in the grid, its mark follows the view: to the first
  // tile that begins in it, or to the last tile at the end.
  if (focus == scrollable_frame && !scrollable_frame->tiles().empty()) {
    const std::vector<MovieTile*>& tiles = scrollable_frame->tiles();
    int index = static_cast<int>(tiles.size()) - 1;
    if (key != Qt::Key_End || bar->value() < bar->maximum()) {
      for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (tiles[i]->parts().frame.top() >= bar->value()) {
          index = static_cast<int>(i);
          break;
        }
      }
    }
    scrollable_frame->set_focus_mark(index);
  }
  trigger_load_check();
  return true;
}

}  // namespace nuvelta
