#include <QBoxLayout>
#include <QLineEdit>
#include <QMainWindow>

#include "app/nuvelta_app.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "app/userbar.h"
#include "kit/widgets.h"
#include "service/reply.h"

namespace nuvelta {

namespace {

const QColor kButtonHover = rgb(0xffca28);
const QColor kGlyphInactive = rgb(0x303030);

QLineEdit* make_entry(QWidget* parent) {
  auto* entry = new QLineEdit(parent);
  entry->setFont(helvetica(12));
  entry->setFrame(false);
  entry->setTextMargins(5, 8, 5, 8);
  set_entry_colors(entry, INPUT_FG, INPUT_BG);
  // 35 characters wide, measured as in the entry's own font.
  const int width = QFontMetrics(entry->font()).horizontalAdvance(QLatin1Char('0')) * 35;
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

void NuveltaApp::setup_login_tab() {
  auto* placement = new PlaceLayout(tab_login, 0.5, 0.4);
  auto* panel = new PanelFrame(BG_PANEL, tab_login);
  placement->addWidget(panel);
  auto* rows = bare_layout<QVBoxLayout>(panel);
  rows->setContentsMargins(40, 40, 40, 40);

  auto* logo = new PanelFrame(BG_PANEL, panel);
  auto* logo_row = bare_layout<QHBoxLayout>(logo);
  const auto add_logo_part = [&](const QString& text, const QFont& font, const QColor& color) {
    auto* part = new ClickableLabel(text, logo);
    part->setFont(font);
    part->set_colors(color, BG_PANEL);
    logo_row->addWidget(part);
  };
  add_logo_part(QStringLiteral("NUV"), helvetica(24, true), TEXT_LIGHT);
  add_logo_part(QStringLiteral("►"), helvetica(22), ACCENT_AMBER);
  add_logo_part(QStringLiteral("LTA"), helvetica(24, true), TEXT_LIGHT);
  pack(rows, logo, {QMargins(0, 0, 0, 20), Qt::AlignHCenter});

  auto* heading = new ClickableLabel(QStringLiteral("Zaloguj się"), panel);
  heading->setFont(helvetica(16, true));
  heading->set_colors(TEXT_LIGHT, BG_PANEL);
  pack(rows, heading, {QMargins(0, 0, 0, 15), Qt::AlignLeft});

  pack(rows, make_caption(QStringLiteral("E-mail lub nazwa użytkownika"), panel),
       {QMargins(0, 5, 0, 2), Qt::AlignLeft});
  entry_login = make_entry(panel);
  entry_login->setAccessibleName(QStringLiteral("E-mail lub nazwa użytkownika"));
  connect(entry_login, &QLineEdit::returnPressed, this, &NuveltaApp::do_login);
  pack(rows, entry_login, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});

  pack(rows, make_caption(QStringLiteral("Hasło"), panel), {QMargins(0, 10, 0, 2), Qt::AlignLeft});
  entry_password = make_entry(panel);
  entry_password->setEchoMode(QLineEdit::Password);
  entry_password->setAccessibleName(QStringLiteral("Hasło"));
  connect(entry_password, &QLineEdit::returnPressed, this, &NuveltaApp::do_login);
  pack(rows, entry_password, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});

  btn_login = new FlatButton(QStringLiteral("Zaloguj się"), panel);
  btn_login->setFont(helvetica(11, true));
  btn_login->set_colors(rgb(0x000000), ACCENT_AMBER);
  btn_login->setAlignment(Qt::AlignCenter);
  btn_login->setContentsMargins(0, 8, 0, 8);
  btn_login->setCursor(Qt::PointingHandCursor);
  connect(btn_login, &FlatButton::entered, this,
          [this] { btn_login->set_background(kButtonHover); });
  connect(btn_login, &FlatButton::left, this,
          [this] { btn_login->set_background(ACCENT_AMBER); });
  connect(btn_login, &FlatButton::clicked, this, &NuveltaApp::do_login);
  pack(rows, btn_login, {QMargins(0, 25, 0, 15)});

  auto* links = new PanelFrame(BG_PANEL, panel);
  auto* links_row = bare_layout<QHBoxLayout>(links);
  links_row->addStretch(1);
  lbl_forgot_password = new FlatButton(QStringLiteral("Zapomniałeś hasła?"), links);
  lbl_forgot_password->setFont(helvetica(9));
  lbl_forgot_password->set_colors(TEXT_MUTED, BG_PANEL);
  lbl_forgot_password->setCursor(Qt::PointingHandCursor);
  connect(lbl_forgot_password, &FlatButton::clicked, this, &NuveltaApp::do_forgot_password);
  links_row->addWidget(lbl_forgot_password);
  pack(rows, links);
}

void NuveltaApp::do_login() {
  if (hold_during_exchange([this] { do_login(); })) return;
  const QString login = entry_login->text().trimmed();
  const QString password = entry_password->text().trimmed();
  if (login.isEmpty() || password.isEmpty()) {
    show_box(BoxKind::Warning, QStringLiteral("Uwaga"), QStringLiteral("Podaj login i hasło."));
    return;
  }

  Json body = Json::object();
  body["username"] = login.toStdString();
  body["password"] = password.toStdString();
  const std::optional<Json> reply = api_call("login", body);
  if (!is_success(reply)) {
    show_box(BoxKind::Error, QStringLiteral("Błąd"),
             failure_text(reply, QStringLiteral("Błąd logowania")));
    return;
  }

  LoginReading reading = read_login_reply(*reply);
  if (reading.failure_text) {
    // A token that cannot be sent: no login happened, and nothing changes.
    log(reading.failure_line);
    show_box(BoxKind::Error, QStringLiteral("Błąd"), *reading.failure_text);
    return;
  }
  api_token = std::move(reading.token);
  current_user = std::move(reading.user);
  update_movies_userbar();
  show_box(BoxKind::Information, QStringLiteral("Sukces"), QStringLiteral("Zalogowano pomyślnie!"));

  update_hot_visibility();
  fetch_movies(false, true);
  fetch_profile();
  fetch_hot();
  show_tab(tab_movies, btn_tab_movies);
}

void NuveltaApp::do_forgot_password() {
  if (hold_during_exchange([this] { do_forgot_password(); })) return;
  const std::optional<QString> answer =
      options_.dialogs->ask_text(root, QStringLiteral("Reset hasła"),
                                 QStringLiteral("Podaj adres e-mail przypisany do konta:"));
  if (!answer || answer->isEmpty()) return;

  Json body = Json::object();
  body["email"] = answer->trimmed().toStdString();
  const std::optional<Json> reply = api_call("forgot_password", body);
  if (is_success(reply)) {
    show_box(BoxKind::Information, QStringLiteral("Informacja"),
             message_or(reply, QStringLiteral("Wysłano instrukcję resetu hasła.")));
  } else {
    show_box(BoxKind::Error, QStringLiteral("Błąd"),
             failure_text(reply, QStringLiteral("Wystąpił błąd")));
  }
}

void NuveltaApp::do_logout() {
  if (hold_during_exchange([this] { do_logout(); })) return;
  if (!api_token || api_token->empty()) return;
  api_token.reset();
  current_user.reset();
  owned_movie_ids.clear();
  update_movies_userbar();
  update_hot_visibility();
  show_tab(tab_login, btn_tab_login);
  show_box(BoxKind::Information, QStringLiteral("Informacja"), QStringLiteral("Wylogowano."));
}

void NuveltaApp::update_movies_userbar() {
  const UserBarTexts texts = user_bar_texts(is_logged_in(), current_user);
  lbl_username_top->setText(texts.username);
  lbl_username_top->set_foreground(ACCENT_AMBER);
  lbl_balance->setText(texts.balance);
  lbl_balance->set_foreground(ACCENT_AMBER);
  btn_logout_top->set_foreground(texts.logged_in ? TEXT_MUTED : kGlyphInactive);
  btn_logout_top->setCursor(texts.logged_in ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

}  // namespace nuvelta
