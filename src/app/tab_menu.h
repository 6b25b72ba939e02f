#pragma once

#include <array>

#include "kit/widgets.h"

namespace nuvelta {

class FlatButton;

// The tab menu: "🔐 Logowanie", "🎬 Baza filmów" and "👤 Mój profil" from the
// left. The entry of the tab in front is amber on the panel colour and
// keeps its look while the pointer passes; the others turn white under the
// pointer. A click only asks for its tab (`entry_clicked`).
class TabMenu : public PanelFrame {
  Q_OBJECT

 public:
  enum class Entry { Login, Movies, Profile };

  explicit TabMenu(QWidget* parent = nullptr);

  // The entries in Tab order.
  std::vector<QWidget*> tab_order() const;

  // Marks `active` as the entry of the tab in front.
  void mark_active(Entry active);
  // Gives the keyboard focus to an entry.
  void focus_entry(Entry entry);

 signals:
  void entry_clicked(nuvelta::TabMenu::Entry entry);

 private:
  FlatButton* create_menu_btn(const QString& text, Entry entry);

  // In menu order: login, movies, profile.
  std::array<FlatButton*, 3> menu_buttons_{};
};

}  // namespace nuvelta
