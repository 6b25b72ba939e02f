/*
 * Runs the client's main window against a fake service and checks what the profile tab, the top
 * bar, the session and the grid's badges show after a profile fetch. A test sets the reply for the
 * "profile" endpoint first and then causes a fetch, either by logging in or by clicking the
 * profile tab while logged in. It then reads the widgets by name, next to the recorded requests
 * and message boxes. Those records also hold what the login left behind, so tests clear them
 * before the step they examine.
 */
#include <QAccessible>
#include <QFontInfo>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHeaderView>
#include <QMainWindow>
#include <QStackedLayout>
#include <QAccessible>
#include <QHeaderView>
#include <QTableView>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "service/session.h"
#include "support/app_fixture.h"
#include "support/fsi_pdi.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::click;
using testing::click_at;
using testing::FakeService;
using testing::hover;
using testing::unhover;

// The login's record differs from the profile's on purpose: another name, 5 points instead of 120,
// and an e-mail. The tests can thus tell which of the two the session and the labels hold.
const Json kWelcome = Json::parse(
    R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 5, "email": "o@x"}})");

// The catalogue: ids 3, "7", 7 and 9.
Json catalogue() {
  // The string "7" and the number 7 are two titles here, and the profile owns only the string.
  // Comparing ids by their text would put a badge on three tiles instead of two.
  return testing::catalogue_page(1, 1,
                                 {testing::movie_record(3), testing::movie_record("7"),
                                  testing::movie_record(7), testing::movie_record(9)});
}

// Four entries but only two owned ids: the third has no id, and the fourth has a null one and no
// title either.
const Json kProfile = Json::parse(R"({
  "status": "ok",
  "user": {"username": "łucja", "credits": 120},
  "my_movies": [
    {"id": 3, "title": "Trzy", "purchase_date": "2024-05-01 12:00:00"},
    {"id": "7", "title": "Siedem", "purchase_date": "2024-05-02 08:30:00"},
    {"title": "Bez id", "purchase_date": "2024-05-03"},
    {"id": null}
  ]})");

class ProfileTest : public AppTest {
 protected:
  // The catalogue's answer is in place before a test body starts the client.
  void SetUp() override { service.reply_json("movies", catalogue()); }

  // Logs in with the profile reply `profile` and waits for the grid.
  void log_in_with(const Json& profile) {
    // The order matters: a login fetches the profile by itself, so the reply must be set before
    // log_in. A fetch that a test causes later, by a click on the tab, is already the second one.
    start_and_settle();
    service.reply_json("profile", profile);
    log_in(kWelcome);
    // The catalogue arrives asynchronously, and badges can only be read once all four tiles are
    // there. A failed ASSERT leaves this helper only; the test that called it goes on.
    ASSERT_TRUE(testing::wait_until([this] { return grid().tile_count() == 4; }));
  }

  // The avatar's initials, as the profile's canvas draws them.
  const QGraphicsSimpleTextItem* avatar_text() const {
    // The scene holds other items besides the text; the cast gives null for each of them, so the
    // first text item found is the initials.
    for (const QGraphicsItem* item : find<QGraphicsView>("profile_canvas")->scene()->items()) {
      if (const auto* text = qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(item)) return text;
    }
    // An ASSERT cannot stand in a function that returns a value, so the failure is recorded and
    // null is returned.
    ADD_FAILURE() << "no initials on the avatar";
    return nullptr;
  }

  // The ids of the grid's tiles that carry the badge.
  std::vector<Json> badged() const {
    std::vector<Json> ids;
    for (int i = 0; i < grid().tile_count(); ++i) {
      // The badge and the tile are looked up by the same index. Ids are collected as JSON values,
      // in the grid's order, so that 7 and "7" stay apart.
      if (grid().owned_at(i)) ids.push_back(grid().tiles()[static_cast<std::size_t>(i)]->movie()->id());
    }
    return ids;
  }

  // What the table shows in its cells, row by row.
  std::vector<std::vector<QString>> rows() const {
    // The cells are read from the model in its display role, isolate marks included, and not from
    // what is painted.
    const QAbstractItemModel* model = find<QTableView>("tree_profile")->model();
    std::vector<std::vector<QString>> cells;
    for (int i = 0; i < model->rowCount(); ++i) {
      cells.push_back({model->index(i, 0).data().toString(), model->index(i, 1).data().toString(),
                       model->index(i, 2).data().toString()});
    }
    return cells;
  }
};

TEST_F(ProfileTest, TabStartsWithTheGuestStateAndTheTableStyle) {
  start();
  // Before any fetch the avatar shows "?", although the name label already says "Brak danych".
  // Only a fetched profile without a name turns it into "BR".
  EXPECT_EQ(avatar_text()->text(), "?");
  EXPECT_EQ(find<QGraphicsView>("profile_canvas")->size(), QSize(90, 90));
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), "Brak danych");
  EXPECT_EQ(find<ClickableLabel>("lbl_profile_role")->text(), "👑 UŻYTKOWNIK");
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), "0 pkt");
  EXPECT_EQ(find<FlatButton>("btn_add_funds")->text(), "DOŁADUJ KONTO");
  EXPECT_EQ(find<FlatButton>("btn_add_funds")->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(session().owned().empty());

  // The avatar's text lies centred on the circle.
  const QRectF text_box = avatar_text()->sceneBoundingRect();
  // 45 is the middle of the 90 by 90 canvas; the tolerance of one pixel leaves room for the
  // measures of the glyphs.
  EXPECT_NEAR(text_box.center().x(), 45, 1);
  EXPECT_NEAR(text_box.center().y(), 45, 1);

  auto* tree = find<QTableView>("tree_profile");
  EXPECT_EQ(tree->styleSheet(), table_style_sheet());
  // The rows are set in Helvetica too, as every text of the client.
  EXPECT_EQ(QFontInfo(tree->font()).family(), QFontInfo(helvetica(10)).family());
  EXPECT_EQ(tree->model()->rowCount(), 0);
  EXPECT_FALSE(tree->verticalHeader()->isVisible()) << "headings only, no tree column";
  EXPECT_FALSE(tree->showGrid());
  EXPECT_EQ(tree->verticalHeader()->defaultSectionSize(), 28);
  // Without scroll bars nothing takes width from the columns, so the three of them can fill the
  // viewport exactly, as is checked further down.
  EXPECT_EQ(tree->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(tree->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  const QHeaderView* header = tree->horizontalHeader();
  EXPECT_FALSE(header->sectionsClickable());
  // An ASSERT, because the loop below reads columns 0 to 2 and would have nothing to read in a
  // smaller table.
  ASSERT_EQ(tree->model()->columnCount(), 3);
  const char* headings[] = {"ID", "Tytuł", "Data zakupu"};
  const QHeaderView::ResizeMode modes[] = {QHeaderView::Fixed, QHeaderView::Stretch,
                                           QHeaderView::Fixed};
  for (int column = 0; column < 3; ++column) {
    EXPECT_EQ(tree->model()->headerData(column, Qt::Horizontal).toString(),
              QString::fromUtf8(headings[column]));
    EXPECT_EQ(header->sectionResizeMode(column), modes[column]);
  }
  EXPECT_EQ(header->sectionSize(0), 60);
  EXPECT_EQ(header->sectionSize(2), 160);
  EXPECT_EQ(header->defaultAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
  // It asks for five rows under the headings, and insists on nothing.
  EXPECT_EQ(tree->sizeHint().height(), header->sizeHint().height() + 5 * 28);
  EXPECT_LT(tree->minimumSizeHint().height(), tree->sizeHint().height());

  // Each widget must also be found from the window by its name alone, whatever its type. A second
  // object of the same name could make the two lookups differ.
  const std::pair<const char*, QObject*> fields[] = {
      {"profile_canvas", find<QGraphicsView>("profile_canvas")},
      {"lbl_profile_name", find<ElidedLabel>("lbl_profile_name")},
      {"lbl_profile_balance", find<ElidedLabel>("lbl_profile_balance")},
      {"btn_add_funds", find<FlatButton>("btn_add_funds")},
      {"tree_profile", find<QTableView>("tree_profile")},
      {"card_frame", find<PanelFrame>("card_frame")},
  };
  for (const auto& [name, field] : fields) {
    EXPECT_EQ(root->findChild<QObject*>(QString::fromLatin1(name)), field) << name;
  }

  // Only the title column takes width gained or lost.
  log_in(kWelcome);
  click(find<FlatButton>("btn_tab_profile"));
  // The widths are measured only with the tab in front and after the event loop has had time to
  // lay it out.
  ASSERT_EQ(front_tab(), find("tab_profile"));
  testing::pump(20ms);
  const int wide_title = header->sectionSize(1);
  EXPECT_EQ(header->sectionSize(0) + wide_title + header->sectionSize(2),
            tree->viewport()->width());
  // The window is 834 wide by default, so at 700 it has lost 134. The stretching title column must
  // give up all of it, while the other two keep their 60 and 160.
  root->resize(700, 1000);
  testing::pump(20ms);
  EXPECT_EQ(header->sectionSize(1), wide_title - 134);
  EXPECT_EQ(header->sectionSize(0), 60);
  EXPECT_EQ(header->sectionSize(2), 160);
}

TEST_F(ProfileTest, FetchShowsTheUserAndMarksOwnedTitles) {
  // No click on the tab is needed: the fetch that follows the login fills the profile card, the
  // top bar, the table and the badges from one reply.
  log_in_with(kProfile);
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), fsi_pdi("łucja"));
  EXPECT_EQ(avatar_text()->text(), fsi_pdi("ŁU"));
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), fsi_pdi("120") + " pkt");
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("120") + " pkt");
  EXPECT_EQ(find<ElidedLabel>("lbl_username_top")->text(), fsi_pdi("łucja"));
  // Screen readers are given the texts without the marks that isolate them.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find<QGraphicsView>("profile_canvas"))->text(QAccessible::Name),
            "Inicjały: ŁU");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find<ElidedLabel>("lbl_profile_name"))->text(QAccessible::Name),
            "łucja");
  EXPECT_EQ(
      QAccessible::queryAccessibleInterface(find<ElidedLabel>("lbl_profile_balance"))->text(QAccessible::Name),
      "120 pkt");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find<ElidedLabel>("lbl_balance"))->text(QAccessible::Name),
            "120 pkt");
  // The record the login stored is dropped whole, also its other members.
  EXPECT_EQ(session().user(), kProfile["user"]);

  // All four entries have a row, also those that own nothing. Empty cells stay quite empty: marks
  // are put only around a text, so "" is expected and not a pair of marks.
  const std::vector<std::vector<QString>> expected = {
      {fsi_pdi("3"), fsi_pdi("Trzy"), fsi_pdi("2024-05-01 12:00:00")},
      {fsi_pdi("7"), fsi_pdi("Siedem"), fsi_pdi("2024-05-02 08:30:00")},
      {"", fsi_pdi("Bez id"), fsi_pdi("2024-05-03")},
      // The table isolates every text it shows, its default too.
      {fsi_pdi("null"), fsi_pdi("Brak tytułu"), ""},
  };
  EXPECT_EQ(rows(), expected);
  const QAbstractItemModel* model = find<QTableView>("tree_profile")->model();
  EXPECT_EQ(model->index(0, 0).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  EXPECT_EQ(model->index(0, 1).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignLeft | Qt::AlignVCenter));
  EXPECT_EQ(model->index(0, 2).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
  // Screen readers read the cells without the marks.
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(find<QTableView>("tree_profile"));
  // The lines below go through both pointers, so a missing interface has to end the test here.
  ASSERT_NE(table, nullptr);
  ASSERT_NE(table->tableInterface(), nullptr);
  EXPECT_EQ(table->role(), QAccessible::Table);
  EXPECT_EQ(table->tableInterface()->cellAt(0, 1)->text(QAccessible::Name), "Trzy");
  EXPECT_EQ(table->tableInterface()->cellAt(1, 0)->text(QAccessible::Name), "7");

  // The number 3 and the string "7" are owned; the number 7 is not.
  EXPECT_EQ(badged(), (std::vector<Json>{Json(3), Json("7")}));
  EXPECT_EQ(session().owned().size(), 2u);
  EXPECT_TRUE(dialogs->shown.size() == 1u) << "only the login's box";
}

TEST_F(ProfileTest, EmptyPurchaseListRemovesEveryBadge) {
  log_in_with(kProfile);
  ASSERT_EQ(badged().size(), 2u);
  // Only the purchases change; the user stays, so that the client remains logged in and the
  // refresh counts as a success.
  Json empty = kProfile;
  empty["my_movies"] = Json::array();
  service.reply_json("profile", empty);
  // Drops the requests of the start and the login, so that the first one recorded is the one the
  // click sends.
  service.clear_requests();
  click(find<FlatButton>("btn_tab_profile"));
  EXPECT_EQ(service.requests().at(0).endpoint(), "profile");
  EXPECT_EQ(service.requests().at(0).header("Authorization"), "Bearer abc");
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_profile"));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(session().owned().empty());
  EXPECT_TRUE(badged().empty());
  // The tiles themselves remain: losing a purchase takes away its badge, not the title.
  EXPECT_EQ(grid().tile_count(), 4);
}

// A reply that must count as a failed fetch. The name becomes the end of the test's name, so it
// has to be unique and made of letters and digits.
struct FailureCase {
  const char* name;
  int status;
  std::string body;
};

// The fixture already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class FailedProfileTest : public ProfileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedProfileTest, ChangesNothingAtAll) {
  log_in_with(kProfile);
  const std::vector<std::vector<QString>> before = rows();
  // The tiles are kept as pointers, to be compared at the end: equal ones show that the grid still
  // has the very same widgets, not new ones that look alike.
  const std::vector<PaintedTile*> tiles = grid().tiles();
  FakeService::Reply reply;
  reply.status = GetParam().status;
  reply.body = GetParam().body;
  service.reply("profile", reply);
  // Removes the login's box, so that the check below sees only what the failed fetch shows, which
  // is nothing.
  dialogs->shown.clear();
  click(find<FlatButton>("btn_tab_profile"));

  // One request came from the login and one from the click: a failed fetch is not repeated. The
  // tab still comes to the front, with the texts of the last good fetch.
  EXPECT_EQ(service.requests_for("profile").size(), 2u);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_profile"));
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), fsi_pdi("łucja"));
  EXPECT_EQ(avatar_text()->text(), fsi_pdi("ŁU"));
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), fsi_pdi("120") + " pkt");
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("120") + " pkt");
  EXPECT_EQ(session().user(), kProfile["user"]);
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(find<ElidedLabel>("lbl_username_top")->text(), fsi_pdi("łucja"));
  EXPECT_EQ(session().owned().size(), 2u);
  // The grid was not even rebuilt.
  EXPECT_EQ(grid().tiles(), tiles);
}

// An HTTP error fails even with a good body, and the status must be "ok" in lower case. A reply
// without any status fails too, although read_profile_reply would read it: the status is checked
// outside that function.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailedProfileTest,
    ::testing::Values(
        FailureCase{"HttpError", 500, R"({"status": "ok"})"},
        FailureCase{"StatusError", 200, R"({"status": "error", "message": "x"})"},
        FailureCase{"StatusUpperCase", 200, R"({"status": "OK", "user": {}})"},
        FailureCase{"NotJson", 200, "<html>"}, FailureCase{"Empty", 200, "{}"},
        // A user that is no record is no profile: the session stays.
        FailureCase{"UserIsAString", 200, R"({"status": "ok", "user": "ola", "my_movies": []})"},
        FailureCase{"UserIsAList", 200, R"({"status": "ok", "user": [{"username": "ola"}]})"},
        FailureCase{"UserIsNull", 200, R"({"status": "ok", "user": null})"},
        FailureCase{"UserIsANumber", 200, R"({"status": "ok", "user": 7})"}),
    [](const auto& name_of) { return std::string(name_of.param.name); });

class EmptyUserTest : public ProfileTest, public ::testing::WithParamInterface<const char*> {};

// A reply that is "ok" but has no user, or an empty one, is a success and not a failure. It
// replaces the session's record with an empty object, and that is what being logged out means
// here.
TEST_P(EmptyUserTest, CountsAsLoggedOutAfterwards) {
  log_in_with(kProfile);
  service.reply_json("profile", Json::parse(GetParam()));
  click(find<FlatButton>("btn_tab_profile"));
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(session().user(), Json::object());
  // The top bar goes back to its guest texts, while the profile card shows the defaults of an
  // empty record. The missing balance therefore reads "Zaloguj się" in one place and "0 pkt" in
  // the other.
  EXPECT_EQ(find<ElidedLabel>("lbl_username_top")->text(), "Gość");
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), "Zaloguj się");
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), "Brak danych");
  EXPECT_EQ(avatar_text()->text(), "BR");
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), "0 pkt");
  EXPECT_TRUE(session().owned().empty());
  EXPECT_TRUE(badged().empty());

  // The gates refuse now, and the profile is not asked for again.
  service.clear_requests();
  // From here on the list of boxes holds only the refusal, which boxes() gives as its title and
  // text joined by a colon.
  dialogs->shown.clear();
  click(find<FlatButton>("btn_tab_profile"));
  EXPECT_EQ(boxes(), std::vector<QString>{
                         "Wymagane logowanie: Aby przejść do profilu, musisz się zalogować."});
  EXPECT_TRUE(service.requests_for("profile").empty());
  // The token is still held and still sent.
  EXPECT_EQ(session().token(), "abc");
}

INSTANTIATE_TEST_SUITE_P(Replies, EmptyUserTest,
                         ::testing::Values(R"({"status": "ok"})",
                                           R"({"status": "ok", "user": {}, "my_movies": []})"));

TEST_F(ProfileTest, NothingIsAskedWhileLoggedOut) {
  // The replies to the start's own requests are awaited before the list is cleared, or a late
  // request could be taken for one of the click's.
  start_and_settle();
  service.clear_requests();
  click(find<FlatButton>("btn_tab_profile"));
  EXPECT_TRUE(service.requests().empty());
  // A token alone is not a login: the login's own road asks for no profile,
  // and neither does the profile's entry.
  log_in(Json::parse(R"({"status": "ok", "token": "abc"})"));
  // Makes sure that the token was really stored. Without it the missing profile request would
  // prove only that the login had failed.
  ASSERT_EQ(session().token(), "abc");
  click(find<FlatButton>("btn_tab_profile"));
  EXPECT_TRUE(service.requests_for("profile").empty());
}

TEST_F(ProfileTest, AddFundsLightsUpAndDoesNothing) {
  log_in_with(kProfile);
  click(find<FlatButton>("btn_tab_profile"));
  service.clear_requests();
  dialogs->shown.clear();
  hover(find<FlatButton>("btn_add_funds"));
  EXPECT_EQ(find<FlatButton>("btn_add_funds")->background(), rgb(0xffca28));
  unhover(find<FlatButton>("btn_add_funds"));
  EXPECT_EQ(find<FlatButton>("btn_add_funds")->background(), ACCENT_AMBER);
  click(find<FlatButton>("btn_add_funds"));
  // Gives a request or a box that comes with a delay the time to appear before their absence is
  // checked.
  testing::pump(20ms);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), fsi_pdi("120") + " pkt");
}

TEST_F(ProfileTest, SelectingARowOnlyHighlightsIt) {
  log_in_with(kProfile);
  click(find<FlatButton>("btn_tab_profile"));
  testing::pump(20ms);
  service.clear_requests();
  dialogs->shown.clear();
  auto* tree = find<QTableView>("tree_profile");
  // The rectangle of a cell is known only once the table is laid out, hence the tab in front and
  // the pause above. It is given in the viewport's coordinates, so the click goes to the viewport
  // and not to the table.
  const QRect second = tree->visualRect(tree->model()->index(1, 1));
  click_at(tree->viewport(), second.center());
  // One cell was clicked, the title in the second row, and the whole row must be selected.
  EXPECT_TRUE(tree->selectionModel()->isRowSelected(1, QModelIndex()));
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_profile"));
}

// A text that fits is shown whole, however its glyphs round.
TEST_F(ProfileTest, ShortTextsShowWhole) {
  start_and_settle();
  // shown_text() is what the label paints after shortening and text() is what it was given: the
  // two are equal only when nothing was cut.
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->shown_text(), QStringLiteral("Zaloguj się"));
  log_in(kWelcome);
  const struct {
    const char* username;
    Json credits;
  } profiles[] = {{"łucja", 500}, {"demo", 120}, {"łucja", 12.5}, {"demo", 0}};
  for (const auto& profile : profiles) {
    // No new login is needed for each user: while logged in, every click on the tab fetches the
    // profile again, and the labels take over the new texts.
    service.reply_json("profile", Json{{"status", "ok"},
                                       {"user", {{"username", profile.username},
                                                 {"credits", profile.credits}}}});
    click(find<FlatButton>("btn_tab_profile"));
    for (const char* name : {"lbl_profile_name", "lbl_profile_balance", "lbl_balance"}) {
      ElidedLabel* label = find<ElidedLabel>(name);
      // The layout gives the label its new width in a later pass, which a
      // loaded machine may take a while to reach.
      testing::wait_until([&] { return label->shown_text() == label->text(); }, 2s);
      // The result of the wait is not used. If the time runs out, this comparison fails instead
      // and prints both texts with the label's name.
      EXPECT_EQ(label->shown_text(), label->text()) << name;
    }
  }
}

TEST_F(ProfileTest, LongTextsNeverWidenTheWindow) {
  const std::string long_text(20'000, 'W');
  Json profile = kProfile;
  profile["user"]["username"] = long_text;
  profile["user"]["credits"] = long_text;
  // The title has a single blank between two long words, so it offers next to no place to break a
  // line.
  profile["my_movies"] = Json::array({{{"id", long_text}, {"title", long_text + " " + long_text}}});
  log_in_with(profile);
  click(find<FlatButton>("btn_tab_profile"));
  testing::pump(50ms);
  EXPECT_EQ(root->size(), QSize(834, 1194));
  // The present size is not enough of a check. If a long text raised the least width that the
  // layout asks for, the window could be forced wider or could no longer be made narrower.
  EXPECT_LE(root->minimumSizeHint().width(), 834);
  EXPECT_LE(find<PanelFrame>("tab_profile")->minimumSizeHint().width(), 794);
  const int tab_width = find<PanelFrame>("tab_profile")->width();
  EXPECT_LE(find<ElidedLabel>("lbl_profile_name")->width(), tab_width);
  EXPECT_LE(find<QTableView>("tree_profile")->geometry().right(), tab_width);
  EXPECT_EQ(avatar_text()->text(), fsi_pdi("WW"));
  // The balance, cut in its middle, keeps its unit on the card and in the
  // top bar.
  for (const char* name : {"lbl_profile_balance", "lbl_balance"}) {
    ElidedLabel* label = find<ElidedLabel>(name);
    // The balance is cut twice: to 300 characters when the reply is read, and then to the width of
    // the label. The marks are taken out first, since they would stand before the first "W" and
    // between the last one and " pkt".
    const QString shown = without_isolates(label->shown_text());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("WW"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("W…W"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("W pkt"))) << shown.toStdString();
    // The text without its marks is measured in the label's own font, which shows that it fits and
    // is not clipped at the edge.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
  }
}

// After a logout another user logs in and the first profile fetch fails: the
// previous user's texts and rows stay, but nothing is owned.
TEST_F(ProfileTest, FailedFetchAfterAnotherLoginKeepsTheOldTextsAndOwnsNothing) {
  log_in_with(kProfile);
  click(find<FlatButton>("btn_logout_top"));
  // The logout alone empties the owned set, before any new profile is fetched.
  ASSERT_TRUE(session().owned().empty());
  // Set before the login, because the login fetches the profile at once. With the earlier reply
  // still in place that fetch would succeed.
  service.reply_json("profile", Json::parse(R"({"status": "error"})"));
  log_in(kWelcome);
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), fsi_pdi("łucja"));
  EXPECT_EQ(rows().size(), 4u);
  EXPECT_TRUE(session().owned().empty());
  // The session holds the record of the new login, and the top bar shows its 5 points. Only the
  // profile card and its table wait for a successful fetch before they change.
  EXPECT_EQ(session().user(), kWelcome["user"]);
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("5") + " pkt");
  EXPECT_TRUE(badged().empty());
}

}  // namespace
}  // namespace nuvelta
