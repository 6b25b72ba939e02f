/*
 * Builds the profile tab once with placeholder texts, then fills the same widgets each time a
 * profile arrives. The constructor stacks the avatar, name, role, balance card and purchase table
 * in one scrollable frame. fetch_profile gathers the purchase entries in a local reader during the
 * service call and reads the rest from the reply. The session and the widgets are touched only
 * after both the success test and the reading pass, so a failed fetch leaves the previous profile
 * standing.
 */
#include "account/profile_tab.h"

#include <QBoxLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QScrollArea>

#include "account/profile_reply.h"
#include "account/purchase_table.h"
#include "kit/buttons.h"
#include "kit/kit_accessible.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "service/api_client.h"
#include "service/reply.h"
#include "service/service_gateway.h"
#include "service/session.h"

namespace nuvelta {

namespace {

// These three values belong together: the circle is 80 wide and starts 5 in from the edge of the
// 90-pixel square, so its centre lies at 5 + 80 / 2 = 45 both ways.
constexpr int kAvatarSize = 90;
const QRectF kAvatarCircle(5, 5, 80, 80);
const QPointF kAvatarCentre(45, 45);
const QColor kAddFundsHover = rgb(0xffca28);
const QColor kBlack = rgb(0x000000);
// The widths that the name and the balance ask for at most; longer texts are
// cut to fit.
constexpr int kNameMaxWidth = 600;
constexpr int kBalanceMaxWidth = 600;
// The parent owns the label, so a caller that never changes the text need not keep the pointer, as
// with the two headings below.
ClickableLabel* make_text(const QString& text, const QFont& font, const QColor& foreground,
                          const QColor& background, QWidget* parent) {
  auto* label = new ClickableLabel(text, parent);
  label->setFont(font);
  label->set_colors(foreground, background);
  return label;
}

// What screen readers call the avatar.
QString avatar_name(const QString& initials) {
  // The initials may carry isolating marks, which are meant for painting; spoken() gives the text
  // for a screen reader instead.
  return QStringLiteral("Inicjały: ") + spoken(initials);
}

// Keeps the text item's centre on the avatar's centre.
void centre_avatar_text(QGraphicsSimpleTextItem* item) {
  // The position is that of the box's top left corner, so half the box is taken off the centre: a
  // text 40 by 30 goes to (25, 30). The box depends on the text, so this must run again after
  // every change of the initials.
  const QRectF box = item->boundingRect();
  item->setPos(kAvatarCentre.x() - box.width() / 2, kAvatarCentre.y() - box.height() / 2);
}

}  // namespace

ProfileTab::ProfileTab(ServiceGateway& service, Session& session, QWidget* parent)
    : PanelFrame(BG_MAIN, parent), service_(service), session_(session) {
  setObjectName(QStringLiteral("tab_profile"));
  auto* tab_rows = bare_layout<QVBoxLayout>(this);
  // On a window too low for the tab, its content scrolls; where there is
  // room, the table takes it.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("profile_scroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFocusPolicy(Qt::NoFocus);
  // Lets the frame grow with the viewport. Without it the frame would keep its own preferred size,
  // and the table would get no spare height on a tall window.
  scroll->setWidgetResizable(true);
  tab_rows->addWidget(scroll);
  center_frame_ = new PanelFrame(BG_MAIN, scroll);
  center_frame_->setObjectName(QStringLiteral("center_frame"));
  scroll->setWidget(center_frame_);
  auto* rows = bare_layout<QVBoxLayout>(center_frame_);

  // The avatar: an amber circle with the initials on it.
  auto* scene = new QGraphicsScene(0, 0, kAvatarSize, kAvatarSize, center_frame_);
  scene->addEllipse(kAvatarCircle, Qt::NoPen, ACCENT_AMBER);
  avatar_text_ = scene->addSimpleText(QStringLiteral("?"), helvetica(28, true));
  avatar_text_->setBrush(kBlack);
  centre_avatar_text(avatar_text_);
  profile_canvas_ = new QGraphicsView(scene, center_frame_);
  profile_canvas_->setObjectName(QStringLiteral("profile_canvas"));
  profile_canvas_->setFixedSize(kAvatarSize, kAvatarSize);
  profile_canvas_->setFrameShape(QFrame::NoFrame);
  profile_canvas_->setFocusPolicy(Qt::NoFocus);
  // The initials are only painted in a scene, so the view needs a name in words. fetch_profile
  // must renew it together with the text item.
  profile_canvas_->setAccessibleName(avatar_name(QStringLiteral("?")));
  profile_canvas_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  profile_canvas_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  profile_canvas_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  profile_canvas_->setBackgroundBrush(BG_MAIN);
  // The avatar is a picture only: the view passes no mouse events on to the scene's items.
  profile_canvas_->setInteractive(false);
  profile_canvas_->setSceneRect(scene->sceneRect());
  pack(rows, profile_canvas_, {QMargins(0, 20, 0, 10), Qt::AlignHCenter});

  lbl_profile_name_ = new ElidedLabel(kNoProfileName, center_frame_, kNameMaxWidth);
  lbl_profile_name_->setObjectName(QStringLiteral("lbl_profile_name"));
  lbl_profile_name_->setFont(helvetica(18, true));
  lbl_profile_name_->set_colors(TEXT_LIGHT, BG_MAIN);
  lbl_profile_name_->setAlignment(Qt::AlignCenter);
  // The label's text is just the name itself; the description says what it stands for. The balance
  // below is described for the same reason.
  lbl_profile_name_->setAccessibleDescription(QStringLiteral("Nazwa użytkownika"));
  pack(rows, lbl_profile_name_, {{}, Qt::AlignHCenter});

  lbl_profile_role_ = make_text(QStringLiteral("👑 UŻYTKOWNIK"), helvetica(8, true), TEXT_MUTED,
                               BG_MAIN, center_frame_);
  lbl_profile_role_->setObjectName(QStringLiteral("lbl_profile_role"));
  lbl_profile_role_->setContentsMargins(10, 4, 10, 4);
  pack(rows, lbl_profile_role_, {QMargins(0, 10, 0, 10), Qt::AlignHCenter});

  // The balance card.
  card_frame_ = new PanelFrame(BG_PANEL, center_frame_);
  card_frame_->setObjectName(QStringLiteral("card_frame"));
  auto* card_rows = bare_layout<QVBoxLayout>(card_frame_);
  pack(card_rows,
       make_text(QStringLiteral("DOSTĘPNE ŚRODKI"), helvetica(9, true), TEXT_MUTED, BG_PANEL,
                 card_frame_),
       {QMargins(0, 20, 0, 0), Qt::AlignHCenter});
  lbl_profile_balance_ = new ElidedLabel(QStringLiteral("0 pkt"), card_frame_, kBalanceMaxWidth);
  // The unit is the part to keep when a balance too wide for the label is cut. It has to match the
  // ending of the texts set here, "0 pkt" and later "{credits} pkt".
  lbl_profile_balance_->keep_tail(QStringLiteral(" pkt"));
  lbl_profile_balance_->setObjectName(QStringLiteral("lbl_profile_balance"));
  lbl_profile_balance_->setFont(helvetica(28, true));
  lbl_profile_balance_->set_colors(ACCENT_AMBER, BG_PANEL);
  lbl_profile_balance_->setAlignment(Qt::AlignCenter);
  lbl_profile_balance_->setAccessibleDescription(QStringLiteral("Dostępne środki"));
  pack(card_rows, lbl_profile_balance_, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});
  btn_add_funds_ = new FlatButton(QStringLiteral("DOŁADUJ KONTO"), card_frame_);
  btn_add_funds_->setFont(helvetica(10, true));
  btn_add_funds_->set_colors(kBlack, ACCENT_AMBER);
  btn_add_funds_->setObjectName(QStringLiteral("btn_add_funds"));
  btn_add_funds_->setAlignment(Qt::AlignCenter);
  btn_add_funds_->setContentsMargins(0, 10, 0, 10);
  btn_add_funds_->setCursor(Qt::PointingHandCursor);
  // The button lights up under the pointer; a click does nothing.
  connect(btn_add_funds_, &FlatButton::entered, this,
          [this] { btn_add_funds_->set_background(kAddFundsHover); });
  // Goes back to the colour set at construction. With `this` as the context, both connections end
  // when the tab is destroyed.
  connect(btn_add_funds_, &FlatButton::left, this,
          [this] { btn_add_funds_->set_background(ACCENT_AMBER); });
  pack(card_rows, btn_add_funds_, {QMargins(30, 15, 30, 25)});
  pack(rows, card_frame_, {QMargins(50, 10, 50, 10)});

  pack(rows,
       make_text(QStringLiteral("ZAKUPIONE FILMY"), helvetica(9, true), TEXT_MUTED, BG_MAIN,
                 center_frame_),
       {QMargins(50, 10, 50, 5), Qt::AlignLeft});

  // The purchase table: headings, no tree column, no scroll bar.
  tree_profile_ = new PurchaseTable(center_frame_);
  tree_profile_->setObjectName(QStringLiteral("tree_profile"));
  tree_profile_->setFont(helvetica(10));
  tree_profile_->setAccessibleName(QStringLiteral("Zakupione filmy"));
  // The table is the one row packed with a stretch, so spare height goes to it and the rows above
  // keep theirs.
  pack(rows, tree_profile_, {QMargins(50, 0, 50, 20), {}, 1});
}

// Runs from top to bottom as laid out. The scroll area and the avatar refuse the focus and so are
// left out.
std::vector<QWidget*> ProfileTab::tab_order() const {
  return {btn_add_funds_, tree_profile_};
}

void ProfileTab::fetch_profile() {
  // When the gateway holds the fetch, this run ends at once. The closure starts again from the
  // top, so the login is checked when the fetch really runs, not when it was asked for.
  if (service_.hold([this] { fetch_profile(); })) return;
  if (!session_.is_logged_in()) return;
  // However long the purchase list, it is read entry by entry into the
  // table's rows, never held whole.
  PurchaseListReader list;
  // Both closures refer to the local reader, so the taker must not be used after this function
  // returns. start() empties the reader, so a list begun anew does not pile up on entries already
  // taken.
  ListTaker taker{"my_movies", [&list] { list.start(); },
                  [&list](Json&& entry) { list.take(entry); }};
  const std::optional<Json> reply = service_.call("profile", std::nullopt, &taker);
  // The dereference below counts on this test to turn away an empty reply.
  if (!is_success(reply)) return;

  std::optional<ProfileReading> reading = read_profile_reply(*reply);
  if (!reading) return;
  ProfileReading& profile = *reading;
  // The entries went to the reader during the call, so its rows and ids take the place of those
  // read from the reply. When `my_movies` is no list, both stay empty, and the table and the owned
  // set are emptied below.
  if (profile.has_purchase_list) {
    profile.rows = std::move(list.rows);
    profile.owned = std::move(list.owned);
  }
  // The user bar follows the session's user record.
  session_.replace_user(std::move(profile.user));
  // These texts were made as separate strings while the reply was read, so moving the user record
  // away above does not affect them.
  lbl_profile_name_->setText(profile.username);
  lbl_profile_balance_->setText(profile.balance);
  avatar_text_->setText(profile.initials);
  profile_canvas_->setAccessibleName(avatar_name(profile.initials));
  // Must follow setText: the new initials may be wider or narrower than the old ones.
  centre_avatar_text(avatar_text_);

  session_.replace_owned(std::move(profile.owned));
  tree_profile_->show_rows(std::move(profile.rows));

  // Comes last, so that whoever listens finds the session, the labels and the table already
  // updated.
  emit profile_shown();
}

}  // namespace nuvelta

