/*
 * Builds the login form inside a scroll area and carries out the login, the password reset and the
 * logout. Each of the three actions first offers itself to the gateway's `hold` and returns if the
 * gateway keeps it, so it runs again from its start later. A login goes from the fields through
 * the service's reply into the session, and `logged_in` is emitted last. Outcomes are shown in
 * boxes over the main window, and the rest of the window learns of a change through the two
 * signals.
 */
#include "app/login_tab.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QScrollArea>

#include "app/logo.h"
#include "app/userbar.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "service/reply.h"
#include "service/service_gateway.h"
#include "service/session.h"

namespace nuvelta {

namespace {

const QColor kButtonHover = rgb(0xffca28);

QLineEdit* make_entry(QWidget* parent) {
  auto* entry = new MarkedEntry(parent);
  entry->setFont(helvetica(12));
  entry->setFrame(false);
  entry->setTextMargins(5, 8, 5, 8);
  // The font has to be set before this point, because the width is measured with it.
  set_entry_colors(entry, INPUT_FG, INPUT_BG);
  // 35 characters wide, measured as in the entry's own font.
  const int width = QFontMetrics(entry->font()).horizontalAdvance(QLatin1Char('0')) * 35;
  // The 10 is the left and right text margins set above, 5 each. With a zero 8 pixels wide the
  // entry becomes 280 + 10 + 4 = 294 pixels.
  entry->setFixedWidth(width + 10 + 4);
  return entry;
}

ClickableLabel* make_caption(const QString& text, QWidget* parent) {
  auto* caption = new ClickableLabel(text, parent);
  caption->setFont(helvetica(9));
  caption->set_colors(TEXT_MUTED, BG_PANEL);
  return caption;
}

}  // namespace

LoginTab::LoginTab(ServiceGateway& service, Session& session, Dialogs& dialogs, QWidget* window,
                   QWidget* parent)
    : PanelFrame(BG_MAIN, parent),
      service_(service),
      session_(session),
      dialogs_(dialogs),
      window_(window) {
  setObjectName(QStringLiteral("tab_login"));
  // On a window shorter or narrower than the form, the form scrolls.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("login_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  // A scroll area accepts the focus by default; without this it would be a stop for the keyboard
  // that `tab_order` does not list.
  scroll->setFocusPolicy(Qt::NoFocus);
  // `place` grows with the view, so the form is positioned within the whole tab; below the form's
  // minimum size it stops shrinking and the scroll bars appear.
  scroll->setWidgetResizable(true);
  bare_layout<QVBoxLayout>(this)->addWidget(scroll);
  auto* place = new PanelFrame(BG_MAIN, scroll);
  place->setObjectName(QStringLiteral("login_place"));
  auto* placement = new PlaceLayout(place, 0.5, 0.4);
  auto* panel = new PanelFrame(BG_PANEL, place);
  panel->setObjectName(QStringLiteral("login_panel"));
  placement->addWidget(panel);
  // The scroll area now owns `place`. QScrollArea wants the widget's layout in place before this
  // call; the panel's own rows may still be added afterwards.
  scroll->setWidget(place);
  auto* rows = bare_layout<QVBoxLayout>(panel);
  rows->setContentsMargins(40, 40, 40, 40);

  PanelFrame* logo = make_logo(BG_PANEL, 24, 22, panel);
  logo->setObjectName(QStringLiteral("logo_login"));
  pack(rows, logo, {QMargins(0, 0, 0, 20), Qt::AlignHCenter});

  auto* heading = new ClickableLabel(QStringLiteral("Zaloguj się"), panel);
  heading->setFont(helvetica(16, true));
  heading->set_colors(TEXT_LIGHT, BG_PANEL);
  pack(rows, heading, {QMargins(0, 0, 0, 15), Qt::AlignLeft});

  pack(rows, make_caption(QStringLiteral("E-mail lub nazwa użytkownika"), panel),
       {QMargins(0, 5, 0, 2), Qt::AlignLeft});
  entry_login_ = make_entry(panel);
  entry_login_->setObjectName(QStringLiteral("entry_login"));
  // The caption above is a separate label with no tie to the field, so the field carries the same
  // words itself for screen readers.
  entry_login_->setAccessibleName(QStringLiteral("E-mail lub nazwa użytkownika"));
  connect(entry_login_, &QLineEdit::returnPressed, this, &LoginTab::do_login);
  pack(rows, entry_login_, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});

  pack(rows, make_caption(QStringLiteral("Hasło"), panel), {QMargins(0, 10, 0, 2), Qt::AlignLeft});
  entry_password_ = make_entry(panel);
  entry_password_->setObjectName(QStringLiteral("entry_password"));
  entry_password_->setEchoMode(QLineEdit::Password);
  entry_password_->setAccessibleName(QStringLiteral("Hasło"));
  connect(entry_password_, &QLineEdit::returnPressed, this, &LoginTab::do_login);
  pack(rows, entry_password_, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});

  btn_login_ = new FlatButton(QStringLiteral("Zaloguj się"), panel);
  btn_login_->setObjectName(QStringLiteral("btn_login"));
  btn_login_->setFont(helvetica(11, true));
  btn_login_->set_colors(rgb(0x000000), ACCENT_AMBER);
  btn_login_->setAlignment(Qt::AlignCenter);
  btn_login_->setContentsMargins(0, 8, 0, 8);
  btn_login_->setCursor(Qt::PointingHandCursor);
  // Only the background changes under the pointer. The colour restored on leaving must stay the
  // one given to `set_colors` above, or the button would not return to its first look.
  connect(btn_login_, &FlatButton::entered, this,
          [this] { btn_login_->set_background(kButtonHover); });
  connect(btn_login_, &FlatButton::left, this,
          [this] { btn_login_->set_background(ACCENT_AMBER); });
  connect(btn_login_, &FlatButton::clicked, this, &LoginTab::do_login);
  pack(rows, btn_login_, {QMargins(0, 25, 0, 15)});

  auto* links = new PanelFrame(BG_PANEL, panel);
  auto* links_row = bare_layout<QHBoxLayout>(links);
  // The stretch takes all spare width, which pushes the link to the right edge of the form.
  links_row->addStretch(1);
  forgot_password_button_ = new FlatButton(QStringLiteral("Zapomniałeś hasła?"), links);
  forgot_password_button_->setObjectName(QStringLiteral("lbl_forgot_password"));
  forgot_password_button_->setFont(helvetica(9));
  forgot_password_button_->set_colors(TEXT_MUTED, BG_PANEL);
  forgot_password_button_->setCursor(Qt::PointingHandCursor);
  connect(forgot_password_button_, &FlatButton::clicked, this, &LoginTab::do_forgot_password);
  links_row->addWidget(forgot_password_button_);
  pack(rows, links);
}

// The fields are read after `hold`, so a login that had to wait sends what they contain when it
// runs, not what they contained at the click.
void LoginTab::do_login() {
  if (service_.hold([this] { do_login(); })) return;
  // Spaces around the text are dropped: " jan " is sent as "jan", and a field of spaces alone
  // counts as empty and brings the warning without a request.
  const QString login = entry_login_->text().trimmed();
  const QString password = entry_password_->text().trimmed();
  if (login.isEmpty() || password.isEmpty()) {
    show_box(BoxKind::Warning, QStringLiteral("Uwaga"), QStringLiteral("Podaj login i hasło."));
    return;
  }

  Json body = Json::object();
  body["username"] = login.toStdString();
  body["password"] = password.toStdString();
  const std::optional<Json> reply = service_.call("login", body);
  // Every reply that is not a success ends here with the session untouched; the `*reply` below
  // relies on this check having ruled out an empty optional.
  if (!is_success(reply)) {
    show_box(BoxKind::Error, QStringLiteral("Błąd"),
             failure_text(reply, QStringLiteral("Błąd logowania")));
    return;
  }

  // A reply marked as a success can still be unusable; `failure_text` is then set and
  // `failure_line` goes to the log. The token and the user are moved out only after this check.
  LoginReading reading = read_login_reply(*reply);
  if (reading.failure_text) {
    // A token that cannot be sent: no login happened, and nothing changes.
    service_.log(reading.failure_line);
    show_box(BoxKind::Error, QStringLiteral("Błąd"), *reading.failure_text);
    return;
  }
  // The user bar follows the session.
  session_.log_in(std::move(reading.token), std::move(reading.user));
  show_box(BoxKind::Information, QStringLiteral("Sukces"), QStringLiteral("Zalogowano pomyślnie!"));
  // NuveltaApp::after_login is connected here and asks the session whether somebody is logged in,
  // so the session must be filled before the signal.
  emit logged_in();
}

// `hold` comes before the question, so the dialog does not open while an exchange is running. A
// missing or empty answer ends the reset with neither a request nor a box.
void LoginTab::do_forgot_password() {
  if (service_.hold([this] { do_forgot_password(); })) return;
  const std::optional<QString> answer =
      dialogs_.ask_text(window_, QStringLiteral("Reset hasła"),
                        QStringLiteral("Podaj adres e-mail przypisany do konta:"));
  if (!answer || answer->isEmpty()) return;

  Json body = Json::object();
  body["email"] = answer->trimmed().toStdString();
  const std::optional<Json> reply = service_.call("forgot_password", body);
  if (is_success(reply)) {
    show_box(BoxKind::Information, QStringLiteral("Informacja"),
             message_or(reply, QStringLiteral("Wysłano instrukcję resetu hasła.")));
  } else {
    show_box(BoxKind::Error, QStringLiteral("Błąd"),
             failure_text(reply, QStringLiteral("Wystąpił błąd")));
  }
}

// Waiting for a running exchange keeps the token from vanishing in the middle of it.
void LoginTab::do_logout() {
  if (service_.hold([this] { do_logout(); })) return;
  // The top bar's glyph is connected to this method whether or not somebody is logged in; a click
  // without a login, or a second logout, ends here with no signal and no box.
  if (!session_.token() || session_.token()->empty()) return;
  session_.log_out();
  // The next person at the computer finds the login name, not the password.
  entry_password_->clear();
  // Emitted after `log_out`, since the receiver reads the session to hide the hot section, and
  // before the box, so that the login tab is already in front behind it.
  emit logged_out();
  show_box(BoxKind::Information, QStringLiteral("Informacja"), QStringLiteral("Wylogowano."));
}

// `window_` is a QPointer, so it turns null instead of dangling if the main window is destroyed
// first.
void LoginTab::show_box(BoxKind kind, const QString& title, const QString& text) {
  dialogs_.show_message(window_, kind, title, text);
}

void LoginTab::focus_login_field() {
  entry_login_->setFocus(Qt::OtherFocusReason);
}

// NuveltaApp::setup_keyboard links each entry of this list to the next, so a new control has to be
// inserted at its place here.
std::vector<QWidget*> LoginTab::tab_order() const {
  return {entry_login_, entry_password_, btn_login_, forgot_password_button_};
}


}  // namespace nuvelta
