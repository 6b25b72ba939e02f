#pragma once

#include <QPointer>

#include "kit/dialogs.h"
#include "kit/widgets.h"

class QLineEdit;

namespace nuvelta {

class FlatButton;
class ServiceGateway;
class Session;

// The login tab: the e-mail or user name and the password, "Zaloguj się"
// (or Enter in either field), and "Zapomniałeś hasła?", which asks the
// service to send reset instructions. It also carries out the logout. What
// follows a login or a logout elsewhere in the window is told by
// `logged_in` (after the success box has been closed) and `logged_out`
// (before the box that says so).
class LoginTab : public PanelFrame {
  Q_OBJECT

 public:
  LoginTab(ServiceGateway& service, Session& session, Dialogs& dialogs, QWidget* window,
           QWidget* parent = nullptr);

  // The controls in Tab order.
  std::vector<QWidget*> tab_order() const;
  // Gives the keyboard focus to the login name's field.
  void focus_login_field();

  void do_login();
  void do_forgot_password();
  // Forgets the login and empties the password field (the login name
  // stays); nothing while no token is held. Nothing is sent to the service.
  void do_logout();

 signals:
  void logged_in();
  void logged_out();

 private:
  void show_box(BoxKind kind, const QString& title, const QString& text);

  ServiceGateway& service_;
  Session& session_;
  Dialogs& dialogs_;
  QPointer<QWidget> window_;
  QLineEdit* entry_login_ = nullptr;
  QLineEdit* entry_password_ = nullptr;
  FlatButton* btn_login_ = nullptr;
  FlatButton* forgot_password_button_ = nullptr;
};

}  // namespace nuvelta
