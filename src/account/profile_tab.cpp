#include <QBoxLayout>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QTreeWidget>

#include "account/profile_reply.h"
#include "app/nuvelta_app.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "service/reply.h"

namespace nuvelta {

namespace {

constexpr int kAvatarSize = 90;
const QRectF kAvatarCircle(5, 5, 80, 80);
const QPointF kAvatarCentre(45, 45);
const QColor kAddFundsHover = rgb(0xffca28);
const QColor kBlack = rgb(0x000000);
// The widths that the name and the balance ask for at most; longer texts are
// cut to fit.
constexpr int kNameMaxWidth = 600;
constexpr int kBalanceMaxWidth = 600;
constexpr int kTableRowsAskedFor = 5;
constexpr int kTableRowHeight = 28;

struct ColumnSpec {
  const char* heading;
  int width;
  Qt::Alignment alignment;
  QHeaderView::ResizeMode resize;
};

// The columns `id`, `title` and `date`, in this order.
const ColumnSpec kColumns[] = {
    {"ID", 60, Qt::AlignCenter, QHeaderView::Fixed},
    {"Tytuł", 400, Qt::AlignLeft | Qt::AlignVCenter, QHeaderView::Stretch},
    {"Data zakupu", 160, Qt::AlignCenter, QHeaderView::Fixed},
};

ClickableLabel* make_text(const QString& text, const QFont& font, const QColor& foreground,
                          const QColor& background, QWidget* parent) {
  auto* label = new ClickableLabel(text, parent);
  label->setFont(font);
  label->set_colors(foreground, background);
  return label;
}

// The purchase table asks for room for five rows under its headings, and
// takes what the tab gives it.
class PurchaseTable : public QTreeWidget {
  Q_OBJECT

 public:
  explicit PurchaseTable(QWidget* parent) : QTreeWidget(parent) {}

  QSize sizeHint() const override {
    return {QTreeWidget::sizeHint().width(),
            header()->sizeHint().height() + kTableRowsAskedFor * kTableRowHeight};
  }
};

// What screen readers call the avatar.
QString avatar_name(const QString& initials) {
  return QStringLiteral("Inicjały: ") + initials;
}

// Keeps the text item's centre on the avatar's centre.
void centre_avatar_text(QGraphicsSimpleTextItem* item) {
  const QRectF box = item->boundingRect();
  item->setPos(kAvatarCentre.x() - box.width() / 2, kAvatarCentre.y() - box.height() / 2);
}

}  // namespace

void NuveltaApp::setup_profile_tab() {
  auto* tab_rows = bare_layout<QVBoxLayout>(tab_profile);
  center_frame = new PanelFrame(BG_MAIN, tab_profile);
  center_frame->setObjectName(QStringLiteral("center_frame"));
  tab_rows->addWidget(center_frame);
  auto* rows = bare_layout<QVBoxLayout>(center_frame);

  // The avatar: an amber circle with the initials on it.
  auto* scene = new QGraphicsScene(0, 0, kAvatarSize, kAvatarSize, center_frame);
  scene->addEllipse(kAvatarCircle, Qt::NoPen, ACCENT_AMBER);
  avatar_text = scene->addSimpleText(QStringLiteral("?"), helvetica(28, true));
  avatar_text->setBrush(kBlack);
  centre_avatar_text(avatar_text);
  profile_canvas = new QGraphicsView(scene, center_frame);
  profile_canvas->setObjectName(QStringLiteral("profile_canvas"));
  profile_canvas->setFixedSize(kAvatarSize, kAvatarSize);
  profile_canvas->setFrameShape(QFrame::NoFrame);
  profile_canvas->setFocusPolicy(Qt::NoFocus);
  profile_canvas->setAccessibleName(avatar_name(QStringLiteral("?")));
  profile_canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  profile_canvas->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  profile_canvas->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
  profile_canvas->setBackgroundBrush(BG_MAIN);
  profile_canvas->setInteractive(false);
  profile_canvas->setSceneRect(scene->sceneRect());
  pack(rows, profile_canvas, {QMargins(0, 20, 0, 10), Qt::AlignHCenter});

  lbl_profile_name = new ElidedLabel(kNoProfileName, center_frame, kNameMaxWidth);
  lbl_profile_name->setObjectName(QStringLiteral("lbl_profile_name"));
  lbl_profile_name->setFont(helvetica(18, true));
  lbl_profile_name->set_colors(TEXT_LIGHT, BG_MAIN);
  lbl_profile_name->setAlignment(Qt::AlignCenter);
  lbl_profile_name->setAccessibleDescription(QStringLiteral("Nazwa użytkownika"));
  pack(rows, lbl_profile_name, {{}, Qt::AlignHCenter});

  lbl_profile_role = make_text(QStringLiteral("👑 UŻYTKOWNIK"), helvetica(8, true), TEXT_MUTED,
                               BG_MAIN, center_frame);
  lbl_profile_role->setObjectName(QStringLiteral("lbl_profile_role"));
  lbl_profile_role->setContentsMargins(10, 4, 10, 4);
  pack(rows, lbl_profile_role, {QMargins(0, 10, 0, 10), Qt::AlignHCenter});

  // The balance card.
  card_frame = new PanelFrame(BG_PANEL, center_frame);
  card_frame->setObjectName(QStringLiteral("card_frame"));
  auto* card_rows = bare_layout<QVBoxLayout>(card_frame);
  pack(card_rows,
       make_text(QStringLiteral("DOSTĘPNE ŚRODKI"), helvetica(9, true), TEXT_MUTED, BG_PANEL,
                 card_frame),
       {QMargins(0, 20, 0, 0), Qt::AlignHCenter});
  lbl_profile_balance = new ElidedLabel(QStringLiteral("0 pkt"), card_frame, kBalanceMaxWidth);
  lbl_profile_balance->keep_tail(QStringLiteral(" pkt"));
  lbl_profile_balance->setObjectName(QStringLiteral("lbl_profile_balance"));
  lbl_profile_balance->setFont(helvetica(28, true));
  lbl_profile_balance->set_colors(ACCENT_AMBER, BG_PANEL);
  lbl_profile_balance->setAlignment(Qt::AlignCenter);
  lbl_profile_balance->setAccessibleDescription(QStringLiteral("Dostępne środki"));
  pack(card_rows, lbl_profile_balance, {QMargins(0, 5, 0, 5), Qt::AlignHCenter});
  btn_add_funds = new FlatButton(QStringLiteral("DOŁADUJ KONTO"), card_frame);
  btn_add_funds->setFont(helvetica(10, true));
  btn_add_funds->set_colors(kBlack, ACCENT_AMBER);
  btn_add_funds->setObjectName(QStringLiteral("btn_add_funds"));
  btn_add_funds->setAlignment(Qt::AlignCenter);
  btn_add_funds->setContentsMargins(0, 10, 0, 10);
  btn_add_funds->setCursor(Qt::PointingHandCursor);
  // The button lights up under the pointer; a click does nothing.
  connect(btn_add_funds, &FlatButton::entered, this,
          [this] { btn_add_funds->set_background(kAddFundsHover); });
  connect(btn_add_funds, &FlatButton::left, this,
          [this] { btn_add_funds->set_background(ACCENT_AMBER); });
  pack(card_rows, btn_add_funds, {QMargins(30, 15, 30, 25)});
  pack(rows, card_frame, {QMargins(50, 10, 50, 10)});

  pack(rows,
       make_text(QStringLiteral("ZAKUPIONE FILMY"), helvetica(9, true), TEXT_MUTED, BG_MAIN,
                 center_frame),
       {QMargins(50, 10, 50, 5), Qt::AlignLeft});

  // The purchase table: headings, no tree column, no scroll bar.
  tree_profile = new PurchaseTable(center_frame);
  tree_profile->setObjectName(QStringLiteral("tree_profile"));
  tree_profile->setStyleSheet(table_style_sheet());
  tree_profile->setFont(helvetica(10));
  tree_profile->setColumnCount(static_cast<int>(std::size(kColumns)));
  tree_profile->setRootIsDecorated(false);
  tree_profile->setIndentation(0);
  tree_profile->setItemsExpandable(false);
  tree_profile->setUniformRowHeights(true);
  tree_profile->setSortingEnabled(false);
  tree_profile->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tree_profile->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Reached by Tab, never by a click, so that a mouse user sees it as before.
  tree_profile->setFocusPolicy(Qt::TabFocus);
  tree_profile->setAccessibleName(QStringLiteral("Zakupione filmy"));
  tree_profile->setTextElideMode(Qt::ElideRight);
  tree_profile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tree_profile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QStringList headings;
  for (const ColumnSpec& column : kColumns) headings << QString::fromUtf8(column.heading);
  tree_profile->setHeaderLabels(headings);
  QHeaderView* header = tree_profile->header();
  header->setDefaultAlignment(Qt::AlignCenter);
  header->setSectionsClickable(false);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  header->setMinimumSectionSize(0);
  for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
    header->setSectionResizeMode(column, kColumns[column].resize);
    header->resizeSection(column, kColumns[column].width);
  }
  pack(rows, tree_profile, {QMargins(50, 0, 50, 20), {}, 1});
}

void NuveltaApp::fetch_profile() {
  if (hold_during_exchange([this] { fetch_profile(); })) return;
  if (!is_logged_in()) return;
  const std::optional<Json> reply = api_call("profile");
  if (!is_success(reply)) return;

  std::optional<ProfileReading> reading = read_profile_reply(*reply);
  if (!reading) return;
  ProfileReading& profile = *reading;
  current_user = std::move(profile.user);
  lbl_profile_name->setText(profile.username);
  lbl_profile_balance->setText(profile.balance);
  lbl_balance->setText(profile.balance);
  update_movies_userbar();
  avatar_text->setText(profile.initials);
  profile_canvas->setAccessibleName(avatar_name(profile.initials));
  centre_avatar_text(avatar_text);

  owned_movie_ids = std::move(profile.owned);
  tree_profile->clear();
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(profile.rows.size()));
  for (const PurchaseRow& row : profile.rows) {
    auto* item = new QTreeWidgetItem(QStringList{row.id, row.title, row.date});
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
      item->setTextAlignment(column, kColumns[column].alignment);
    }
    items.push_back(item);
  }
  tree_profile->addTopLevelItems(items);

  apply_filters();
}

}  // namespace nuvelta

#include "profile_tab.moc"
