// The real client against the real reference service.
#include <QGraphicsSimpleTextItem>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTest>
#include <QTableView>

#include <gtest/gtest.h>

#include "app/nuvelta_app.h"
#include "kit/buttons.h"
#include "kit/widgets.h"
#include <QGraphicsScene>
#include <QGraphicsView>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "service/session.h"
#include "support/find.h"
#include "hot/hot_row.h"
#include "support/fake_dialogs.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"
#include "support/recording_player.h"
#include "support/ui.h"
#include "test_server.h"
#include "title/details_window.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using server::testing::ServerConfig;
using server::testing::TestServer;

// Fixture for the client on a live server. The window and the app stay null until start() has run,
// and each test makes its own TestServer and hands it over. That server is a local of the test
// body, so it goes away before the window and the app, which are members here.
class ClientServerTest : public ::testing::Test {
 protected:
  // The fixture's own options are set first and `adjust` runs last, just before the app is built,
  // so a test can override any of them.
  void start(TestServer& server, const std::function<void(AppOptions&)>& adjust = {}) {
    AppOptions options;
    options.base_url = server.origin() + "/api.php";
    // console() reads the log out of the txt_logs widget. Tests search it for requests and errors
    // and print it when a check fails.
    options.show_api_console = true;
    // Shared between the app and the fixture, so a test can read which message boxes were asked
    // for.
    options.dialogs = dialogs;
    if (adjust) adjust(options);
    root = std::make_unique<QMainWindow>();
    app = new NuveltaApp(root.get(), options);  // owned by the window
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
  }

  template <typename T = QWidget>
  T* find(const char* name) const {
    return testing::find<T>(*root, name);
  }
  MoviesTab& movies() const { return *find<MoviesTab>("tab_movies"); }
  MovieGrid& grid() const { return *find<MovieGrid>("scrollable_frame"); }
  const Session& session() const { return app->session(); }
  QWidget* front_tab() const {
    // The tab in front is the current widget of the stack, so tests compare it by pointer with the
    // tab they expect.
    return qobject_cast<QStackedLayout*>(find("content_container")->layout())->currentWidget();
  }
  // Returns the text of the topmost text item in the canvas's scene, since items() lists from the
  // top down, or an empty string if there is none.
  QString avatar_initials() const {
    for (const QGraphicsItem* item : find<QGraphicsView>("profile_canvas")->scene()->items()) {
      if (const auto* text = qgraphicsitem_cast<const QGraphicsSimpleTextItem*>(item)) {
        return text->text();
      }
    }
    return {};
  }

  // Waits until the catalogue has stopped loading for a while.
  void settle() {
    // Returns after four pumps of 100 ms in a row with nothing loading, nothing pending and the
    // record count unchanged; anything else sets the count of quiet rounds back to 0. With 5
    // records at the start and rounds that see 5, 10, 10, 10, 10, 10, `quiet` goes 1, 0, 1, 2, 3,
    // 4. Comparing with the previous round also catches a page that came and went within one pump.
    // There is no time limit of its own.
    std::size_t seen = movies().feed().records().size();
    for (int quiet = 0; quiet < 4;) {
      testing::pump(100ms);
      const bool idle = !movies().feed().loading() && !movies().feed().load_more_pending();
      quiet = (idle && movies().feed().records().size() == seen) ? quiet + 1 : 0;
      seen = movies().feed().records().size();
    }
  }

  // Callers check the dialogs and the session straight after this returns, without pumping events,
  // so they rely on the click carrying the login through to its message box.
  void log_in(const ServerConfig& config) {
    testing::type_into(find<QLineEdit>("entry_login"), QString::fromStdString(config.user));
    testing::type_into(find<QLineEdit>("entry_password"), QString::fromStdString(config.password));
    testing::click(find("btn_login"));
  }

  QString console() const { return find<QPlainTextEdit>("txt_logs")->toPlainText(); }

  std::shared_ptr<testing::FakeDialogs> dialogs = std::make_shared<testing::FakeDialogs>();
  std::unique_ptr<QMainWindow> root;
  NuveltaApp* app = nullptr;
};

TEST_F(ClientServerTest, GuestSeesTheCatalogueThenTheUserStartsItOver) {
  TestServer server;
  start(server);
  settle();
  // The catalogue is asked for 5 records at a time, so 10 means that at least a second page came
  // without any scrolling.
  ASSERT_GE(movies().feed().records().size(), 10u) << console().toStdString();
  EXPECT_EQ(find<MovieGrid>("scrollable_frame")->tiles().size(), movies().feed().records().size());
  EXPECT_TRUE(find<QLabel>("loading_label")->text().startsWith("Strona "))
      << find<QLabel>("loading_label")->text().toStdString();
  EXPECT_TRUE(dialogs->shown.empty());
  // Titles come in the service's order, and relative posters resolve on it.
  EXPECT_EQ(movies().feed().records()[0]->id(), Json(1));
  // Every tile with a poster path shows the service's poster in place of
  // its placeholder, relative paths and absolute URLs alike.
  const auto& tiles = find<MovieGrid>("scrollable_frame")->tiles();
  // settle() watches records, not posters, so the pictures need a wait of their own. An error text
  // would end this wait too; the checks in the loop below catch that.
  ASSERT_TRUE(testing::wait_until([&] {
    return std::none_of(tiles.begin(), tiles.end(), [](const PaintedTile* tile) {
      return tile->poster_text() == "Ładowanie plakatu...";
    });
  })) << console().toStdString();
  int posters = 0;
  for (const PaintedTile* tile : tiles) {
    if (tile->poster_text() == "Brak plakatu") continue;
    EXPECT_EQ(tile->poster_image().size(), QSize(210, 298)) << tile->poster_text().toStdString();
    EXPECT_TRUE(tile->poster_text().isEmpty());
    ++posters;
  }
  // Keeps the loop above from passing on skipped tiles alone: with ten tiles, at most one may lack
  // a poster.
  EXPECT_GE(posters, 9);
  EXPECT_FALSE(console().contains("Błąd plakatu")) << console().toStdString();

  std::size_t tiles_during_box = 0;
  // Samples the grid while the login's message box is up. A count of 0 would mean that the user
  // sees an empty catalogue behind the box.
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    tiles_during_box = find<MovieGrid>("scrollable_frame")->tiles().size();
  };
  // The guest's first load asks for page 1 as well, so the search for the restart must look only
  // at what is logged from here on.
  const qsizetype before_login = console().size();
  log_in(server.config());
  // The callback holds a reference to a local of this test, while the dialogs belong to the
  // fixture and outlive it.
  dialogs->while_open = nullptr;
  ASSERT_EQ(dialogs->shown.size(), 1u) << dialogs->shown[0].text.toStdString();
  EXPECT_EQ(dialogs->shown[0].text, "Zalogowano pomyślnie!");
  EXPECT_GT(tiles_during_box, 0u);
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(find<ElidedLabel>("lbl_username_top")->text(), fsi_pdi("tester"));
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("200") + " pkt");
  EXPECT_EQ(front_tab(), find<MoviesTab>("tab_movies"));

  // The catalogue started over: page 1 again, right after the login.
  const QString after = console().mid(before_login);
  const qsizetype login_at = after.indexOf("[LOGIN]");
  const qsizetype restart_at =
      after.indexOf(R"(PARAMS: {"endpoint": "movies", "page": 1, "limit": 5})");
  ASSERT_GE(login_at, 0);
  EXPECT_GT(restart_at, login_at);
  // Checked before settle() runs the event loop again, as that lets further pages load and moves
  // the last page on.
  EXPECT_EQ(movies().feed().last_page(), 1);
  settle();
  EXPECT_GE(movies().feed().records().size(), 10u);
}

// The whole road of a login: the profile with its purchases and the hot rows.
TEST_F(ClientServerTest, LoginShowsTheProfileAndTheHotRows) {
  // The purchase goes straight to the server before the client starts, so the client can learn of
  // it only from the service.
  TestServer server;
  // The account bought a title beforehand.
  const std::string token = server.login();
  const server::testing::Reply bought = server.call("purchase", Json{{"movie_id", 2}}, token);
  ASSERT_EQ(bought.json.value("status", ""), "ok") << bought.json.dump();
  // Read after the purchase, so the expected text follows from what the server holds and not from
  // an assumed price.
  const std::int64_t balance = server.balance(token);
  // Plays change only by streams, so the most watched stay as they are now.
  const Json hot = server.call("get_hot", std::nullopt, token).json;
  ASSERT_EQ(hot.value("status", ""), "ok") << hot.dump();

  start(server);
  settle();
  log_in(server.config());
  settle();
  ASSERT_TRUE(session().is_logged_in()) << console().toStdString();

  const QString balance_text = fsi_pdi(QString::number(balance)) + " pkt";
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_name")->text(), fsi_pdi("tester"));
  EXPECT_EQ(avatar_initials(), fsi_pdi("TE"));
  EXPECT_EQ(find<ElidedLabel>("lbl_profile_balance")->text(), balance_text);
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), balance_text);
  const QAbstractItemModel* table = find<QTableView>("tree_profile")->model();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->index(0, 0).data().toString(), fsi_pdi("2"));
  ASSERT_GE(movies().feed().records().size(), 2u);
  // Takes the second record to be the title with id 2, which relies on the service listing its
  // titles by id from 1. The size check above guards the index.
  EXPECT_EQ(table->index(0, 1).data().toString(),
            fsi_pdi(QString::fromStdString(movies().feed().records()[1]->json()["title"])));
  EXPECT_FALSE(table->index(0, 2).data().toString().isEmpty());
  EXPECT_TRUE(session().owned().contains(Json(2)));
  // Checks both directions: the bought title is marked as owned and no other tile is.
  for (const PaintedTile* tile : find<MovieGrid>("scrollable_frame")->tiles()) {
    EXPECT_EQ(grid().owned_at(tile->position()), tile->movie()->id() == Json(2))
        << tile->movie()->id().dump();
  }

  EXPECT_TRUE(find<PanelFrame>("hot_wrapper")->isVisible());
  const Json& most_watched = hot["data"]["most_watched"];
  // The sizes must agree before the loop indexes the tiles by the service's positions, and the
  // list must not be empty or the loop would check nothing.
  ASSERT_EQ(find<HotRow>("hot_frame_1")->tiles().size(), most_watched.size());
  ASSERT_FALSE(most_watched.empty());
  for (std::size_t i = 0; i < most_watched.size(); ++i) {
    const PaintedTile* tile = find<HotRow>("hot_frame_1")->tiles()[i];
    EXPECT_EQ(tile->movie()->id(), most_watched[i]["id"]);
    // A cost of 30 and 12 plays give "30 PKT • 12", with each number passed through fsi_pdi on its
    // own.
    EXPECT_EQ(find<HotRow>("hot_frame_1")->texts_at(static_cast<int>(i)).meta,
              fsi_pdi(QString::number(most_watched[i]["cost"].get<std::int64_t>())) + " PKT • " +
                  fsi_pdi(QString::number(most_watched[i]["plays"].get<std::int64_t>())));
  }
  EXPECT_EQ(find<HotRow>("hot_frame_2")->tiles().size(), hot["data"]["trending"].size());
  // A title without a poster shows "Brak"; the others wait for theirs.
  for (const HotRow* frame : {find<HotRow>("hot_frame_1"), find<HotRow>("hot_frame_2")}) {
    for (const PaintedTile* tile : frame->tiles()) {
      // A missing poster_url counts as empty. The two flags must differ: with a poster the text
      // must not be "Brak", without one it must be.
      const bool has_poster = !tile->movie()->json().value("poster_url", std::string()).empty();
      EXPECT_NE(tile->poster_text() == "Brak", has_poster) << tile->movie()->id().dump();
    }
  }
  EXPECT_EQ(console().indexOf("Nie udało się pobrać sekcji HOT"), -1);
}

// A guest's refused catalogue has to lead to the login form, and the login then has to load the
// catalogue without a restart of the client.
TEST_F(ClientServerTest, MembersOnlyCatalogueOpensWithTheToken) {
  ServerConfig config;
  config.extra_args = {"--members-only-catalogue"};
  TestServer server(config);
  start(server);
  settle();
  // Exactly one box, although settle() kept the event loop running after the failure: the client
  // neither repeats the message nor piles up others.
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "Nie udało się pobrać listy filmów z API.");
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_login"));
  EXPECT_TRUE(movies().feed().records().empty());
  EXPECT_EQ(find<QLabel>("loading_label")->text(), "Błąd ładowania filmów");

  log_in(server.config());
  settle();
  // The box of the failed load is still first in the list, so the login's is looked for at the
  // end.
  EXPECT_EQ(dialogs->shown.back().text, "Zalogowano pomyślnie!");
  EXPECT_GE(movies().feed().records().size(), 10u) << console().toStdString();
}

TEST_F(ClientServerTest, WrongPasswordShowsTheServicesMessage) {
  TestServer server;
  start(server);
  settle();
  // A copy, so only what is typed changes and the server keeps the right password.
  ServerConfig wrong = server.config();
  wrong.password = "nie-to-hasło";
  log_in(wrong);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Błąd");
  // The service's wording is left open. It is enough that there is a text and that it is not the
  // one for a missing answer.
  EXPECT_NE(dialogs->shown[0].text, "Brak odpowiedzi z API");
  EXPECT_FALSE(dialogs->shown[0].text.isEmpty());
  EXPECT_FALSE(session().is_logged_in());
}

TEST_F(ClientServerTest, OpenBuyAndPlayATitle) {
  TestServer server;
  testing::RecordingPlayer player;
  ASSERT_TRUE(player.valid());
  // The recording player takes VLC's place, so the command line can be checked without playing
  // anything.
  start(server, [&](AppOptions& options) { options.vlc_path = player.path().toStdString(); });
  settle();
  log_in(server.config());
  settle();
  ASSERT_TRUE(session().is_logged_in());
  ASSERT_EQ(find<ElidedLabel>("lbl_balance")->text(), fsi_pdi("200") + " pkt");
  // From here on the list counts only the boxes that the purchase and the playing bring up.
  dialogs->shown.clear();

  // A title with a price that the account can pay, among the first tiles.
  grid().ensure_layout();
  PaintedTile* tile = nullptr;
  for (PaintedTile* candidate : grid().tiles()) {
    // The order of the tests matters: the member must exist and be an integer before get<int>()
    // reads it. A free title is passed over because it would leave the balance at 200 and prove no
    // payment.
    const Json* cost = find_member(candidate->movie()->json(), "cost");
    if (cost != nullptr && cost->is_number_integer() && cost->get<int>() > 0 &&
        cost->get<int>() <= 200) {
      tile = candidate;
      break;
    }
  }
  ASSERT_NE(tile, nullptr);
  // Copied out of the tile, because the purchase rebuilds the grid and the record is still needed
  // afterwards.
  const Json record = tile->movie()->json();
  const int cost = record["cost"].get<int>();
  const QString title = QString::fromStdString(record["title"].get<std::string>());

  const QPoint poster = grid().parts_at(tile->position()).poster.center();
  testing::click_at(&grid(), poster);
  const auto windows = root->findChildren<MovieDetailsWindow*>(Qt::FindDirectChildrenOnly);
  ASSERT_EQ(windows.size(), 1);
  MovieDetailsWindow* window = windows[0];
  EXPECT_EQ(window->windowTitle(), title);
  auto* buy = window->findChild<FlatButton*>("btn_buy");
  ASSERT_NE(buy, nullptr);
  ASSERT_EQ(buy->text(), "KUP");

  testing::click(buy);
  ASSERT_EQ(dialogs->shown.size(), 1u) << console().toStdString();
  EXPECT_EQ(dialogs->shown[0].title, "Sukces") << dialogs->shown[0].text.toStdString();
  // A title that costs 30 must leave 170, both in the client's label and in the server's own
  // account.
  const QString balance = fsi_pdi(QString::number(200 - cost)) + " pkt";
  EXPECT_EQ(find<ElidedLabel>("lbl_balance")->text(), balance);
  EXPECT_EQ(server.balance(*session().token()), 200 - cost);

  // The profile fetched after the purchase owns the title: its tile in the
  // rebuilt grid carries the badge, a new window offers no purchase, and the
  // window that was open is not refreshed.
  EXPECT_TRUE(session().owned().contains(record["id"]));
  grid().ensure_layout();
  bool badge_seen = false;
  int badged_position = -1;
  // Looked up by id, since the old tile and its position need not hold in the rebuilt grid. The
  // position stays -1 if the title is gone, which is checked before it is used for a click.
  for (PaintedTile* candidate : grid().tiles()) {
    if (candidate->movie()->id() == record["id"]) {
      badge_seen = grid().owned_at(candidate->position());
      badged_position = candidate->position();
    }
  }
  EXPECT_TRUE(badge_seen);
  EXPECT_EQ(buy->text(), "KUP");
  ASSERT_GE(badged_position, 0);
  testing::click_at(&grid(), grid().parts_at(badged_position).poster.center());
  const auto after = root->findChildren<MovieDetailsWindow*>(Qt::FindDirectChildrenOnly);
  // The first window is still open beside the new one, so the loop skips it and checks only the
  // other.
  ASSERT_EQ(after.size(), 2);
  for (MovieDetailsWindow* opened : after) {
    if (opened == window) continue;
    EXPECT_EQ(opened->findChild<FlatButton*>("btn_buy")->text(), "POSIADASZ");
  }

  // Plays from the first window, whose button still reads "KUP".
  testing::click(window->findChild<QWidget*>("btn_open"));
  const std::optional<QStringList> arguments = player.wait_for_arguments();
  ASSERT_TRUE(arguments.has_value()) << console().toStdString();
  // The program's own path comes first. The media URL stands on the server's origin, without the
  // /api.php of the base address, and the title is one argument even if it has spaces.
  EXPECT_EQ(
      *arguments,
      (QStringList{player.path(), QString::fromStdString(server.origin()) + "/media/clip.webm",
                   "--meta-title", title, "--play-and-exit", "--no-video-title-show"}));
  // Still only the purchase's box: starting the player raised no message.
  EXPECT_EQ(dialogs->shown.size(), 1u);
  EXPECT_TRUE(console().contains("Uruchamiam VLC Player dla: " + title));
  EXPECT_TRUE(player.release());
}

}  // namespace
}  // namespace nuvelta
