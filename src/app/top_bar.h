#pragma once

#include "kit/widgets.h"

namespace nuvelta {

class ElidedLabel;
class FlatButton;
class Session;

// The top bar: the logo at the left, the user bar at the right with the
// user's name (or "Gość"), the balance (or "Zaloguj się") and the logout
// glyph "⎋", which asks for a logout in every state.
class TopBar : public PanelFrame {
  Q_OBJECT

 public:
  explicit TopBar(QWidget* parent = nullptr);

  // The controls in Tab order.
  std::vector<QWidget*> tab_order() const;

  // Shows the session's user, or the guest texts.
  void show_user(const Session& session);
  // Whether the logout glyph has the keyboard focus.
  bool logout_has_focus() const;
  // Shows a balance that the service named.
  void show_balance(const QString& balance);

 signals:
  void logout_clicked();

 private:
  PanelFrame* top_userbar_ = nullptr;
  ElidedLabel* lbl_username_top_ = nullptr;
  ElidedLabel* lbl_balance_ = nullptr;
  FlatButton* btn_logout_top_ = nullptr;
};

}  // namespace nuvelta
