// The window at the keyboard: the Tab order, Ctrl+F, where the focus goes
// when its tab is covered, and the accessibility of the painted widgets.

#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>
#include <QStackedLayout>
#include <QTreeWidget>

#include "app/nuvelta_app.h"
#include "catalogue/grid_accessible.h"
#include "catalogue/movie_grid.h"
#include "hot/hot_accessible.h"
#include "hot/hot_row.h"
#include "kit/accessible_events.h"
#include "kit/buttons.h"
#include "kit/focus.h"
#include "kit/widgets.h"

namespace nuvelta {

void NuveltaApp::install_accessibility() {
  // Before any widget is made: an interface, once made for a widget, stays.
  install_button_accessibility();
  install_grid_accessibility();
  install_hot_accessibility();
  install_accessible_event_guard();
}

void NuveltaApp::setup_keyboard() {
  // Top bar, menu, then each tab's content; Tab passes over the tabs that
  // lie covered.
  const std::vector<QWidget*> order = {
      btn_logout_top, btn_tab_login, btn_tab_movies,      btn_tab_profile, entry_login,
      entry_password, btn_login,     lbl_forgot_password, search_entry,    genre_button,
      hot_frame_1,    hot_frame_2,   scrollable_frame,    btn_add_funds,   tree_profile,
  };
  QWidget* previous = nullptr;
  for (QWidget* widget : order) {
    if (widget == nullptr) continue;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }

  auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), root);
  find->setContext(Qt::WindowShortcut);
  connect(find, &QShortcut::activated, this, [this] {
    if (content_stack->currentWidget() != tab_movies) show_movies_tab();
    search_entry->setFocus(Qt::ShortcutFocusReason);
  });
}

void NuveltaApp::leave_covered_tab(QWidget* focus_before, FlatButton* btn_active) {
  auto* scope = qobject_cast<FocusScopeFrame*>(root->centralWidget());
  // Only the keyboard leaves the focus in a tab: a click on a control gives
  // it to the window's frame first. The stack would hand it to the first
  // field of the new tab; the menu entry shows the keyboard user where it
  // is, and the catalogue's keys work at once.
  if (scope == nullptr || focus_before == nullptr || !scope->covered(focus_before)) return;
  if (btn_active != nullptr) {
    btn_active->setFocus(Qt::OtherFocusReason);
  } else {
    scope->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace nuvelta
