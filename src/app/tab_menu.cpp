/*
 * Shows the menu as a row of flat buttons that act as the tabs of a tab list. A click only emits
 * `entry_clicked`; it changes no colours itself, and the look follows when `mark_active` is
 * called. The buttons sit in an array indexed by the value of `Entry`, which marking and focusing
 * both rely on.
 */
#include "app/tab_menu.h"

#include <QBoxLayout>

#include "kit/buttons.h"
#include "kit/theme.h"

namespace nuvelta {

TabMenu::TabMenu(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  setObjectName(QStringLiteral("menu_frame"));
  // A tab list, whose selected tab is the one in front.
  set_accessible_role(QAccessible::PageTabList);
  auto* menu_row = bare_layout<QHBoxLayout>(this);
  // The index must equal the entry's numeric value: `mark_active(Entry::Movies)` has to land on
  // `menu_buttons_[1]`. Reordering the enumerators without these lines would mark the wrong
  // button.
  menu_buttons_[0] = create_menu_btn(QStringLiteral("🔐 Logowanie"), Entry::Login);
  menu_buttons_[0]->setObjectName(QStringLiteral("btn_tab_login"));
  menu_buttons_[1] = create_menu_btn(QStringLiteral("🎬 Baza filmów"), Entry::Movies);
  menu_buttons_[1]->setObjectName(QStringLiteral("btn_tab_movies"));
  menu_buttons_[2] = create_menu_btn(QStringLiteral("👤 Mój profil"), Entry::Profile);
  menu_buttons_[2]->setObjectName(QStringLiteral("btn_tab_profile"));
  menu_row->addWidget(menu_buttons_[0]);
  menu_row->addSpacing(12);
  menu_row->addWidget(menu_buttons_[1]);
  menu_row->addSpacing(12);
  menu_row->addWidget(menu_buttons_[2]);
  menu_row->addStretch(1);
}

FlatButton* TabMenu::create_menu_btn(const QString& text, Entry entry) {
  auto* button = new FlatButton(text, this);
  button->setFont(helvetica(10, true));
  button->set_colors(TEXT_MUTED, BG_MAIN);
  button->set_accessible_role(QAccessible::PageTab);
  button->setContentsMargins(10, 6, 10, 6);
  button->setCursor(Qt::PointingHandCursor);
  // The active entry is amber and keeps its look while the pointer passes.
  connect(button, &FlatButton::entered, this, [button] {
    // The text colour itself is the record of which entry is active, so a change of the active
    // colour must be made here, in the handler below and in `mark_active` together.
    if (button->foreground() != ACCENT_AMBER) button->set_foreground(TEXT_LIGHT);
  });
  connect(button, &FlatButton::left, this, [button] {
    if (button->foreground() != ACCENT_AMBER) button->set_foreground(TEXT_MUTED);
  });
  connect(button, &FlatButton::clicked, this, [this, entry] { emit entry_clicked(entry); });
  return button;
}

std::vector<QWidget*> TabMenu::tab_order() const {
  return {menu_buttons_.begin(), menu_buttons_.end()};
}

// Resets every button, the active one included, and then colours the active one, so exactly one
// stays amber whichever was active before. The reset has to come first.
void TabMenu::mark_active(Entry active) {
  FlatButton* btn_active = menu_buttons_[static_cast<std::size_t>(active)];
  for (FlatButton* entry : menu_buttons_) {
    entry->set_colors(TEXT_MUTED, BG_MAIN);
    entry->set_accessible_selected(entry == btn_active);
  }
  btn_active->set_colors(ACCENT_AMBER, BG_PANEL);
}

void TabMenu::focus_entry(Entry entry) {
  menu_buttons_[static_cast<std::size_t>(entry)]->setFocus(Qt::OtherFocusReason);
}

}  // namespace nuvelta
