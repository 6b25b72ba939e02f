/*
 * Builds the bar once with the guest's texts and look, then changes only the texts, colours,
 * cursor and focus policy of the widgets it made. `show_user` derives all of these from a session,
 * the texts by way of `user_bar_texts`; `show_balance` replaces the balance text alone between
 * such calls. A click on the glyph is passed on as `logout_clicked` with no look at the login
 * state, so whoever receives the signal must cope with one from a guest.
 */
#include "app/top_bar.h"

#include <QBoxLayout>

#include "app/logo.h"
#include "app/userbar.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "service/session.h"

namespace nuvelta {

namespace {

// The widths that the user bar's texts ask for at most.
constexpr int kUserNameMaxWidth = 260;
constexpr int kBalanceMaxWidth = 160;
const QColor kLogoutInactive = rgb(0x303030);

}  // namespace

TopBar::TopBar(QWidget* parent) : PanelFrame(BG_MAIN, parent) {
  auto* top_row = bare_layout<QHBoxLayout>(this);
  top_row->setContentsMargins(20, 15, 20, 15);
  PanelFrame* logo = make_logo(BG_MAIN, 18, 16, this);
  logo->setObjectName(QStringLiteral("logo_top"));
  top_row->addWidget(logo, 0, Qt::AlignVCenter);
  // Takes the spare width, which keeps the logo at the left edge and the user bar at the right.
  top_row->addStretch(1);
  top_userbar_ = new PanelFrame(BG_MAIN, this);
  top_userbar_->setObjectName(QStringLiteral("top_userbar"));
  auto* user_row = bare_layout<QHBoxLayout>(top_userbar_);
  // The name and the balance come from the service: however long, they are
  // cut to fit rather than widen the window.
  lbl_username_top_ = new ElidedLabel(QStringLiteral("Gość"), top_userbar_, kUserNameMaxWidth);
  lbl_username_top_->setObjectName(QStringLiteral("lbl_username_top"));
  lbl_username_top_->setFont(helvetica(12, true));
  lbl_username_top_->set_colors(ACCENT_AMBER, BG_MAIN);
  lbl_balance_ = new ElidedLabel(QStringLiteral("Zaloguj się"), top_userbar_, kBalanceMaxWidth);
  lbl_balance_->keep_tail(QStringLiteral(" pkt"));
  lbl_balance_->setObjectName(QStringLiteral("lbl_balance"));
  lbl_balance_->setFont(helvetica(12, true));
  lbl_balance_->set_colors(ACCENT_AMBER, BG_MAIN);
  btn_logout_top_ = new FlatButton(QStringLiteral("⎋"), top_userbar_);
  btn_logout_top_->setObjectName(QStringLiteral("btn_logout_top"));
  btn_logout_top_->setFont(helvetica(12, true));
  btn_logout_top_->set_colors(kLogoutInactive, BG_MAIN);
  btn_logout_top_->setCursor(Qt::ArrowCursor);
  btn_logout_top_->setAccessibleName(QStringLiteral("Wyloguj"));
  btn_logout_top_->setFocusPolicy(Qt::NoFocus);  // until a login
  connect(btn_logout_top_, &FlatButton::clicked, this, &TopBar::logout_clicked);
  // Short of room, the name gives way before the balance.
  user_row->addWidget(lbl_username_top_, 1);
  user_row->addSpacing(10);
  user_row->addWidget(lbl_balance_);
  user_row->addSpacing(10);
  user_row->addWidget(btn_logout_top_);
  top_row->addWidget(top_userbar_, 0, Qt::AlignVCenter);
}

// The list is the same in every state: while the glyph's policy is `Qt::NoFocus`, Qt skips it in
// the Tab chain.
std::vector<QWidget*> TopBar::tab_order() const {
  return {btn_logout_top_};
}

// The look follows `texts.logged_in`, the focus policy follows the token, so the two can differ: a
// user shown without a token gets the muted glyph and the hand cursor, yet Tab skips it.
void TopBar::show_user(const Session& session) {
  const UserBarTexts texts = user_bar_texts(session.is_logged_in(), session.user());
  lbl_username_top_->setText(texts.username);
  lbl_username_top_->set_foreground(ACCENT_AMBER);
  lbl_balance_->setText(texts.balance);
  lbl_balance_->set_foreground(ACCENT_AMBER);
  btn_logout_top_->set_foreground(texts.logged_in ? TEXT_MUTED : kLogoutInactive);
  btn_logout_top_->setCursor(texts.logged_in ? Qt::PointingHandCursor : Qt::ArrowCursor);
  // Without a token the glyph does nothing: Tab passes over it.
  const bool token_held = session.token() && !session.token()->empty();
  // `Qt::TabFocus` leaves out focus by click, so a mouse click on the glyph does not move the
  // keyboard focus to it.
  btn_logout_top_->setFocusPolicy(token_held ? Qt::TabFocus : Qt::NoFocus);
}

bool TopBar::logout_has_focus() const {
  return btn_logout_top_->hasFocus();
}

// Leaves the colours and the login look alone; the next `show_user` overwrites this text with the
// balance from the session's record.
void TopBar::show_balance(const QString& balance) {
  lbl_balance_->setText(balance);
}

}  // namespace nuvelta
