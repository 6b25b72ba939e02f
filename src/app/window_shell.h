#pragma once

#include "app/tab_menu.h"
#include "kit/focus.h"

class QStackedLayout;
class QVBoxLayout;

namespace nuvelta {

class ApiConsole;
class TopBar;

// What the main window holds: the top bar, the tab menu with the line under
// it, the content area where the three tabs lie on top of one another in
// one cell, and, when it is switched on, the API console at the bottom.
// Switching tabs only changes which one is in front: every tab keeps its
// widgets, contents and scroll positions.
class WindowShell : public FocusScopeFrame {
  Q_OBJECT

 public:
  explicit WindowShell(QWidget* parent = nullptr);

  TopBar& top_bar() const { return *top_bar_; }
  TabMenu& menu() const { return *menu_; }
  // Where the tabs are made.
  QWidget* content_area() const;
  // Adds a tab behind those there are, for the menu's `entry`.
  void add_tab(QWidget* tab, TabMenu::Entry entry);
  // Brings a tab to the front and marks its menu entry as active.
  void show_tab(TabMenu::Entry entry);
  bool in_front(TabMenu::Entry entry) const;
  // Builds the console pane below the content area.
  ApiConsole& add_console();

 private:
  QWidget* tab_of(TabMenu::Entry entry) const;

  TopBar* top_bar_ = nullptr;
  TabMenu* menu_ = nullptr;
  PanelFrame* content_container_ = nullptr;
  QStackedLayout* content_stack_ = nullptr;
  QVBoxLayout* window_rows_ = nullptr;
  QWidget* tabs_[3] = {};
};

}  // namespace nuvelta
