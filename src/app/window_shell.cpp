#include "app/window_shell.h"

#include <QBoxLayout>
#include <QStackedLayout>

#include "app/api_console.h"
#include "app/top_bar.h"
#include "kit/kit_accessible.h"
#include "kit/theme.h"

namespace nuvelta {

namespace {

const QColor kUnderline = rgb(0x1b1b1b);

}  // namespace

WindowShell::WindowShell(QWidget* parent) : FocusScopeFrame(BG_MAIN, parent) {
  // Nothing has the keyboard focus until the user clicks into an entry.
  setFocusPolicy(Qt::ClickFocus);
  // The window's content as a whole, which holds the focus while no
  // control has it: no panel that screen readers would announce then.
  set_accessible_role(QAccessible::Client);
  window_rows_ = bare_layout<QVBoxLayout>(this);

  top_bar_ = new TopBar(this);
  window_rows_->addWidget(top_bar_);

  menu_ = new TabMenu(this);
  pack(window_rows_, menu_, {QMargins(20, 0, 20, 6)});
  auto* menu_underline = new PanelFrame(kUnderline, this);
  menu_underline->setObjectName(QStringLiteral("menu_underline"));
  menu_underline->setFixedHeight(1);
  pack(window_rows_, menu_underline, {QMargins(20, 0, 20, 10)});

  content_container_ = new PanelFrame(BG_MAIN, this);
  content_container_->setObjectName(QStringLiteral("content_container"));
  content_stack_ = new QStackedLayout(content_container_);
  content_stack_->setStackingMode(QStackedLayout::StackAll);
  content_stack_->setContentsMargins(0, 0, 0, 0);
  pack(window_rows_, content_container_, {QMargins(20, 0, 20, 10), {}, 1});
}

QWidget* WindowShell::content_area() const {
  return content_container_;
}

void WindowShell::add_tab(QWidget* tab, TabMenu::Entry entry) {
  tabs_[static_cast<int>(entry)] = tab;
  content_stack_->addWidget(tab);
}

QWidget* WindowShell::tab_of(TabMenu::Entry entry) const {
  return tabs_[static_cast<int>(entry)];
}

bool WindowShell::in_front(TabMenu::Entry entry) const {
  return content_stack_->currentWidget() == tab_of(entry);
}

void WindowShell::show_tab(TabMenu::Entry entry) {
  menu_->mark_active(entry);
  QWidget* frame_to_show = tab_of(entry);
  QWidget* focus_before = window()->focusWidget();
  QWidget* shown_before = content_stack_->currentWidget();
  content_stack_->setCurrentWidget(frame_to_show);
  frame_to_show->raise();
  if (shown_before != frame_to_show) announce_page_swap(shown_before, frame_to_show);
  // Only the keyboard leaves the focus in a tab: a click on a control gives
  // it to the window's frame first. The stack would hand it to the first
  // field of the new tab; the menu entry shows the keyboard user where it
  // is, and the catalogue's keys work at once.
  if (focus_before != nullptr && covered(focus_before)) menu_->focus_entry(entry);
}

ApiConsole& WindowShell::add_console() {
  auto* console = new ApiConsole(this);
  window_rows_->addWidget(console);
  return *console;
}

}  // namespace nuvelta
