// The window while it waits for the service: it paints and follows resizes,
// and everything else the program would do then waits until the exchange has
// ended. The service answers after a delay; the test's own timers act during
// the wait.
#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStackedLayout>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QWheelEvent>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "service/exchange_wait.h"
#include "service/service_gateway.h"
#include "service/service_limits.h"
#include "service/session.h"
#include "support/app_fixture.h"
#include "support/held_exchange.h"
#include "support/ui.h"
#include "tiles/tile_view.h"
#include "title/details_window.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::catalogue_page;
using testing::click;
using testing::FakeService;
using testing::movie_record;
using testing::pump;
using testing::wait_until;

// Long enough for the test's timers to act well inside the wait.
constexpr auto kReplyDelay = 900ms;

// The default delay of 900 ms leaves space for the timers in these tests, which mostly change
// something at 150 to 200 ms and look at the result at 400 to 500 ms. A new timer has to stay well
// below the delay to fall inside the wait.
FakeService::Reply delayed(const Json& body, std::chrono::milliseconds delay = kReplyDelay) {
  FakeService::Reply reply;
  reply.body = body.dump();
  reply.delay = delay;
  return reply;
}

// Keeps the order of arrival and skips requests to other paths, so the lists compared below hold
// API calls alone.
std::vector<std::string> endpoints(const std::vector<FakeService::Request>& requests) {
  std::vector<std::string> names;
  for (const auto& request : requests) {
    if (request.path == "/api.php") names.push_back(request.endpoint());
  }
  return names;
}

// Counts the events of one type that reach a widget.
class EventCounter : public QObject {
 public:
  EventCounter(QWidget* widget, QEvent::Type type) : type_(type) {
    // Qt drops an event filter by itself when the filter object is destroyed, so a counter on the
    // stack needs no removal.
    widget->installEventFilter(this);
  }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == type_) ++count_;
    // Returning false lets the event go on to the widget: the counter watches without changing
    // what happens.
    return false;
  }

 private:
  QEvent::Type type_;
  int count_ = 0;
};

// Offers two ways to act inside a wait. With at, a test picks moments by the clock and relies on a
// delayed reply; with during_the_wait, it passes a gate that also supplies the service's answer,
// and steps that pair a condition with an action. Both use timers_ as the context of their timers.
class ExchangeWaitTest : public AppTest {
 protected:
  void during_the_wait(testing::Gate& gate, std::vector<testing::WaitStep> steps) {
    testing::during_the_wait(app->service(), gate, &timers_, std::move(steps));
  }
  const HeldInputTally& tally() const { return app->service().held_input_tally(); }
  bool all_delivered() const {
    // Both parts are needed. Held input is delivered only after the exchange has ended, so for a
    // while no exchange runs and input is still waiting.
    return !app->service().in_progress() && app->service().held_input() == 0;
  }
  std::vector<MovieDetailsWindow*> details_windows() const {
    std::vector<MovieDetailsWindow*> open;
    for (auto* window : root->findChildren<MovieDetailsWindow*>()) {
      // A closed window can remain a child of the root until its deletion is carried out, so only
      // visible ones count as open.
      if (window->isVisible()) open.push_back(window);
    }
    return open;
  }

  // Runs `work` on a timer of the test `after` from now, whatever the
  // program is doing then; a timer that has not fired when the test ends
  // never does.
  void at(std::chrono::milliseconds after, std::function<void()> work) {
    QTimer::singleShot(after, &timers_, std::move(work));
  }
  // A catalogue of 50 pages of five records each, every page as asked.
  void serve_long_catalogue() {
    service.handle("movies", [](const FakeService::Request& request) {
      const int page = std::stoi(request.query_value("page").value_or("1"));
      std::vector<Json> records;
      // Numbers the records through all pages, so no id repeats: page 3 holds 11 to 15.
      for (int i = 1; i <= 5; ++i) records.push_back(movie_record((page - 1) * 5 + i));
      FakeService::Reply reply;
      reply.body = catalogue_page(page, 50, records).dump();
      return reply;
    });
  }
  // A password reset that the service answers after the delay.
  void slow_reset() {
    service.reply("forgot_password", delayed({{"status", "ok"}, {"message", "Wysłano"}}));
    // The reset takes its e-mail address from a dialog, so the answer has to be queued before the
    // reset is asked for.
    dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  }
  void log_in_quickly() {
    log_in(
        {{"status", "ok"}, {"token", "t0k3n"}, {"user", {{"username", "ola"}, {"credits", 50}}}});
    ASSERT_TRUE(wait_until([this] { return !app->service().in_progress() && catalogue_idle(); }));
    pump(50ms);
    // Clears what the login itself requested. It comes after the wait and the pump, so that late
    // requests of the login are not counted in the test that follows.
    service.clear_requests();
  }
  // The click returns only when the reset's exchange is over, since the wait runs inside the
  // click's handler. Timers must therefore be set before this call, and what they noted can be
  // checked right after it.
  void ask_for_a_reset() { click(find<FlatButton>("lbl_forgot_password")); }
  // The highest column the grid's tiles stand in, plus one.
  int columns_of_tiles() const {
    // Derived from where the tiles stand, not from the column count the grid has worked out; the
    // two differ while a rebuild is waiting. Tiles in columns 0 to 3 give 4, and an empty grid
    // gives 0.
    int columns = 0;
    for (int position = 0; position < grid().tile_count(); ++position) {
      columns = std::max(columns, grid().column_of(position) + 1);
    }
    return columns;
  }
  // Presses a control as a screen reader's action does.
  static void press_action(QWidget* widget) {
    // Goes through the accessibility interface instead of sending mouse events, so the call is not
    // held as input during a wait and does not appear in the input tally. The widget must offer an
    // action interface.
    QAccessible::queryAccessibleInterface(widget)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
  }
  // Takes the pixels from the screen rather than rendering the widget anew, so it shows what has
  // really been painted so far.
  QImage window_pixels() const { return root->screen()->grabWindow(root->winId()).toImage(); }

 private:
  // Destroying this object cancels the timers still pending on it. As a member of the derived
  // class it goes before the members of AppTest, so no timer of a test can fire into a fixture
  // that is half gone.
  QObject timers_;
};

TEST(ExchangeWaitLimits, WaitCursorShowsAfterThreeHundredMilliseconds) {
  EXPECT_EQ(kWaitCursorDelay, 300ms);
  // The default is checked apart from the constant because tests replace the option with shorter
  // delays.
  EXPECT_EQ(AppOptions{}.wait_cursor_delay, kWaitCursorDelay);
}

// Separates the two effects of a resize: layout and painting go on during the wait, while
// rebuilding the columns and loading more pages are put off until it has ended.
TEST_F(ExchangeWaitTest, ResizeDuringTheWaitLaysOutAndStartsNoExchangeUntilItEnds) {
  serve_long_catalogue();
  start_and_settle();
  ASSERT_TRUE(movies().feed().has_more());
  // Columns, pages and tiles are noted before the wait, because the checks during it ask that
  // nothing has changed and those after it that all three have grown.
  const int columns_before = grid().weighted_columns();
  const std::size_t pages_before = service.requests_for("movies").size();
  const int tiles_before = grid().tile_count();
  slow_reset();

  const QSize larger(1400, 2100);
  bool in_wait = false;
  QSize canvas_during;
  QColor new_area_during;
  std::size_t pages_during = 0;
  int columns_of_tiles_during = 0;
  at(150ms, [&] { root->resize(larger); });
  at(400ms, [&] {
    in_wait = app->service().in_progress();
    canvas_during = find<TileView>("movies_canvas")->size();
    const QImage pixels = window_pixels();
    // Samples a point 6 pixels from the new right edge, an area that exists only after the resize.
    // If the grabbed image does not have the new size yet, the colour stays invalid and the
    // comparison below fails.
    if (pixels.size() == larger) new_area_during = pixels.pixelColor(larger.width() - 6, 1500);
    pages_during = service.requests_for("movies").size();
    columns_of_tiles_during = columns_of_tiles();
  });
  ask_for_a_reset();

  // Comes first because the other values mean nothing unless they were taken while the exchange
  // was running.
  ASSERT_TRUE(in_wait);
  // The layout followed the resize while the reply was on its way, and the
  // window was drawn out to its new edge ...
  EXPECT_GT(canvas_during.width(), 1200);
  EXPECT_GT(canvas_during.height(), 1500);
  EXPECT_EQ(new_area_during, BG_MAIN);
  // ... but what the resize starts waited: no page was asked for, and the
  // tiles kept their columns.
  EXPECT_EQ(pages_during, pages_before);
  EXPECT_EQ(columns_of_tiles_during, columns_before);

  // Afterwards the grid takes the new column count, and the load check finds
  // room for more.
  ASSERT_TRUE(wait_until([&] { return service.requests_for("movies").size() > pages_before; }));
  ASSERT_TRUE(wait_until([&] { return catalogue_idle(); }));
  EXPECT_GT(grid().weighted_columns(), columns_before);
  EXPECT_EQ(columns_of_tiles(), grid().weighted_columns());
  EXPECT_GT(grid().tile_count(), tiles_before);
  // The page loads that the resize set off must have run one after another, never two API requests
  // at a time.
  EXPECT_EQ(service.api_overlaps(), 0);
}

TEST_F(ExchangeWaitTest, ClicksAndKeysDuringTheWaitActOnlyAfterIt) {
  start_and_settle();
  slow_reset();
  // Starts as a text that the check below rejects, so a timer that never fired cannot pass for an
  // empty entry.
  QString text_during = QStringLiteral("unset");
  QWidget* tab_during = nullptr;
  at(200ms, [&] {
    // Focus is set directly and so takes effect at once; the keys and the click that follow are
    // input and wait.
    find<QLineEdit>("search_entry")->setFocus();
    QTest::keyClicks(find<QLineEdit>("search_entry"), QStringLiteral("xyz"));
    click(find<FlatButton>("btn_tab_movies"));
  });
  at(500ms, [&] {
    text_during = find<QLineEdit>("search_entry")->text();
    tab_during = front_tab();
  });
  click(find<FlatButton>("lbl_forgot_password"));

  EXPECT_EQ(text_during, QString());
  // The login tab is still in front at 500 ms although the movies tab was clicked at 200 ms.
  EXPECT_EQ(tab_during, find<PanelFrame>("tab_login"));
  ASSERT_TRUE(
      wait_until([&] { return find<QLineEdit>("search_entry")->text() == QStringLiteral("xyz"); }));
  // Waited for after the text, but both must come about: neither the keys nor the click may be
  // lost.
  ASSERT_TRUE(wait_until([&] { return front_tab() == find("tab_movies"); }));
}

TEST_F(ExchangeWaitTest, LoadMoreTimerDueDuringTheWaitFetchesOnceAfterIt) {
  serve_long_catalogue();
  // The delay is well inside the reply's, so that it comes due during the wait.
  start_and_settle([](AppOptions& options) { options.load_more_delay = 300ms; });
  const long long last_page = movies().feed().last_page();
  click(find<FlatButton>("btn_tab_movies"));
  service.clear_requests();
  slow_reset();

  // The wheel takes the view near the end of the grid: the next page is
  // scheduled.
  testing::wheel(&grid(), -120 * 40);
  ASSERT_TRUE(wait_until([&] { return movies().feed().load_more_pending(); }));
  std::vector<std::string> seen_during;
  bool armed_during = false;
  at(500ms, [&] {
    seen_during = endpoints(service.requests());
    // The delay of 300 ms has run out by now, yet the load must still be pending and its fetch
    // armed: the timer that came due was put off, not used up.
    armed_during = movies().feed().load_more_pending() && movies().delayed_fetch_armed();
  });
  ask_for_a_reset();

  EXPECT_EQ(seen_during, std::vector<std::string>{"forgot_password"});
  EXPECT_TRUE(armed_during);
  ASSERT_TRUE(wait_until([&] { return service.requests_for("movies").size() == 1; }));
  ASSERT_TRUE(wait_until([&] { return !movies().feed().loading(); }));
  // Gives a second fetch time to show itself before the requests are read.
  pump(300ms);
  const auto pages = service.requests_for("movies");
  ASSERT_GE(pages.size(), 1u);
  EXPECT_EQ(pages[0].query_value("page"), std::to_string(last_page + 1));
  // One fetch for the one timer; a further page only as a new load check
  // asks for it, never beside another exchange.
  EXPECT_EQ(endpoints(service.requests())[0], "forgot_password");
  EXPECT_EQ(service.api_overlaps(), 0);
  // Whatever the last load check decided, the feed's pending mark and the armed fetch have to
  // agree.
  EXPECT_EQ(movies().feed().load_more_pending(), movies().delayed_fetch_armed());
}

TEST_F(ExchangeWaitTest, SearchDelayDueDuringTheWaitAppliesTheFiltersAfterIt) {
  service.reply_json("movies", catalogue_page(1, 1,
                                              {movie_record(1, "Alfa"), movie_record(2, "Beta"),
                                               movie_record(3, "Gamma")}));
  // The keys are typed just before the exchange starts, so a delay of 50 ms comes due within its
  // 900 ms.
  start_and_settle([](AppOptions& options) { options.search_delay = 50ms; });
  ASSERT_EQ(grid().tile_count(), 3);
  slow_reset();

  int tiles_during = 0;
  at(400ms, [&] { tiles_during = grid().tile_count(); });
  find<QLineEdit>("search_entry")->setFocus();
  QTest::keyClicks(find<QLineEdit>("search_entry"), QStringLiteral("bet"));
  ask_for_a_reset();

  // All three tiles are still there at 400 ms. Only after the exchange does "bet" narrow them down
  // to "Beta".
  EXPECT_EQ(tiles_during, 3);
  ASSERT_TRUE(wait_until([&] { return grid().tile_count() == 1; }));
  EXPECT_EQ(grid().tiles()[0]->movie()->json().at("title"), "Beta");
}

// Four actions are asked for while the login's first request is out. They must neither be lost nor
// run beside it, and must keep the order in which they were asked for.
TEST_F(ExchangeWaitTest, ActionsAskedForDuringTheWaitRunAfterItOneAtATime) {
  service.reply_json("movies", catalogue_page(1, 1, {movie_record(7)}));
  start_and_settle();
  // A guest opens the title's window before logging in.
  click(find<FlatButton>("btn_tab_movies"));
  testing::click_at(&grid(), grid().parts_at(0).poster.center());
  auto* window = root->findChild<MovieDetailsWindow*>();
  ASSERT_NE(window, nullptr);
  // Only the login is slow. The other replies come without a delay, so the order of requests is
  // set by the program and not by the service.
  service.reply("login", delayed({{"status", "ok"},
                                  {"token", "t0k3n"},
                                  {"user", {{"username", "ola"}, {"credits", 50}}}}));
  service.reply_json("purchase", {{"status", "ok"}, {"message", "Kupiono"}, {"new_balance", 40}});
  service.reply_json("stream", {{"status", "error"}, {"message", "Nie"}});
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  service.reply_json("forgot_password", {{"status", "ok"}});
  // Drops the requests made so far, so that the compared list starts with the login.
  service.clear_requests();

  at(200ms, [&] {
    // What a screen reader's actions do meanwhile.
    press_action(find<FlatButton>("btn_tab_profile"));
    press_action(window->findChild<QWidget*>(QStringLiteral("btn_buy")));
    // Child 0 is the first tile. Its action asks for the stream, the eighth request in the
    // expected list.
    QAccessible::queryAccessibleInterface(&grid())->child(0)->actionInterface()->doAction(
        QStringLiteral("Otwórz"));
    press_action(find<FlatButton>("lbl_forgot_password"));
  });
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  click(find<FlatButton>("btn_tab_login"));
  click(find<FlatButton>("btn_login"));

  const std::vector<std::string> expected = {
      // The login's own flow first ...
      "login", "movies", "profile", "get_hot",
      // ... then what was asked for during its first exchange, in order.
      "profile", "purchase", "profile", "stream", "forgot_password"};
  // Waits for at least the expected number and then pumps on, so that a surplus request would
  // arrive and make the exact comparison fail.
  ASSERT_TRUE(wait_until([&] { return endpoints(service.requests()).size() >= expected.size(); }));
  pump(200ms);
  EXPECT_EQ(endpoints(service.requests()), expected);
  EXPECT_EQ(service.api_overlaps(), 0);
}

// Closing hides the window at once, but its deletion has to wait, because the purchase that is
// still running was started from one of its own buttons.
TEST_F(ExchangeWaitTest, WindowClosedDuringAPurchaseGoesOnlyAfterIt) {
  service.reply_json("movies", catalogue_page(1, 1, {movie_record(7)}));
  start_and_settle();
  log_in_quickly();
  service.reply("purchase", delayed({{"status", "ok"}, {"message", "Kupiono"}}));
  testing::click_at(&grid(), grid().parts_at(0).poster.center());
  // The guarded pointer becomes null when the window is deleted, which lets the test ask whether
  // it is alive without touching a destroyed object.
  QPointer<MovieDetailsWindow> window = root->findChildren<MovieDetailsWindow*>().back();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  // Both flags start at the opposite of what is expected, so a timer that did not fire fails the
  // test.
  bool alive_during = false;
  bool visible_during = true;
  at(200ms, [&] { window->close(); });
  at(500ms, [&] {
    alive_during = !window.isNull();
    visible_during = window && window->isVisible();
  });
  // The click's handlers are still on the stack while the reply is awaited.
  click(window->findChild<QWidget*>(QStringLiteral("btn_buy")));

  EXPECT_TRUE(alive_during);
  EXPECT_FALSE(visible_during);
  ASSERT_TRUE(wait_until([&] { return window.isNull(); }));
  // The purchase still reports its success although its window was closed in the meantime.
  EXPECT_EQ(boxes().back(), QStringLiteral("Sukces: Kupiono"));
}

TEST_F(ExchangeWaitTest, WaitCursorShowsAfterItsDelayAndGoesWithTheExchange) {
  start_and_settle([](AppOptions& options) { options.wait_cursor_delay = 150ms; });
  slow_reset();
  // Starts as a shape the test does not expect. An empty value can then only come from the timer
  // having looked and found no override cursor.
  std::optional<Qt::CursorShape> early = Qt::BitmapCursor;
  std::optional<Qt::CursorShape> later;
  const auto override_shape = []() -> std::optional<Qt::CursorShape> {
    if (const QCursor* cursor = QApplication::overrideCursor()) return cursor->shape();
    return std::nullopt;
  };
  // With the cursor's delay set to 150 ms, one look comes before it, at 50 ms, and one well after
  // it, at 500 ms.
  at(50ms, [&] { early = override_shape(); });
  at(500ms, [&] { later = override_shape(); });
  ask_for_a_reset();

  EXPECT_EQ(early, std::nullopt);
  EXPECT_EQ(later, Qt::WaitCursor);
  // The override must have been taken off by the time the call returns; one left behind would
  // cover the whole application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ExchangeWaitTest, StatusLineSaysLoadingWhileThePageIsOnItsWay) {
  start_and_settle();
  // The catalogue that a login fetches anew takes its time.
  service.reply("movies", delayed(catalogue_page(1, 1, {movie_record(1)})));
  QString during;
  // The timer is set before log_in, which does not return until the catalogue has been fetched. At
  // 300 ms the page is still on its way.
  at(300ms, [&] { during = find<QLabel>("loading_label")->text(); });
  log_in(testing::kWelcome);
  EXPECT_EQ(during, QStringLiteral("Ładowanie filmów..."));
  EXPECT_EQ(find<QLabel>("loading_label")->text(),
            QStringLiteral("Załadowano wszystko — strona 1/1"));
}

TEST(ExchangeWaitLimits, HeldInputHasRoomForThreeHundredPiecesDeliveredThirtyTwoAtATime) {
  // KeysPastTheRoomForHeldInputAreDropped works out its expected text from this constant, while
  // this line fixes the number itself.
  EXPECT_EQ(kHeldInputRoom, 300u);
  EXPECT_EQ(kHeldDeliveryBatch, 32u);
}

// Checks merging with real wheel events in the running program, from the turn over a tile to the
// scrolled view.
TEST_F(ExchangeWaitTest, WheelTurnsDuringTheWaitScrollOnceAfterIt) {
  serve_long_catalogue();
  start_and_settle();
  click(find<FlatButton>("btn_tab_movies"));
  ASSERT_TRUE(wait_until([&] { return catalogue_idle(); }));
  auto* view = find<TileView>("movies_canvas");
  const int start = view->view_start();
  // A turn may arrive at the viewport or at the grid. Both are counted and the sum is checked, so
  // it does not matter which of them receives it.
  EventCounter wheels(view->viewport(), QEvent::Wheel);
  EventCounter grid_wheels(&grid(), QEvent::Wheel);
  testing::Gate gate;
  service.handle("forgot_password", gate.answer({{"status", "ok"}, {"message", "Wysłano"}}));
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  constexpr int kTurns = 20'000;
  std::size_t held_during = 0;
  during_the_wait(gate, {{{}, [&] {
                            // Over the first tile, which nothing covers.
                            const QPoint over = grid().parts_at(0).poster.center();
                            for (int turn = 0; turn < kTurns; ++turn) {
                              testing::wheel(&grid(), over, -120);
                            }
                            held_during = app->service().held_input();
                          }}});
  // Started by an action rather than a click, so the tally holds the wheel turns and nothing else.
  press_action(find<FlatButton>("lbl_forgot_password"));

  // The turns waited in one piece and were delivered as one turn of all
  // their notches.
  EXPECT_EQ(held_during, 1u);
  ASSERT_TRUE(wait_until([&] { return all_delivered(); }));
  EXPECT_EQ(tally().came, static_cast<std::size_t>(kTurns));
  // The first turn opens the piece and the other 19,999 join it.
  EXPECT_EQ(tally().merged, static_cast<std::size_t>(kTurns - 1));
  EXPECT_EQ(wheels.count() + grid_wheels.count(), 1);
  // One delivered event would prove little if it did nothing, so the view must also have moved.
  EXPECT_GT(view->view_start(), start);
}

TEST_F(ExchangeWaitTest, KeysPastTheRoomForHeldInputAreDropped) {
  start_and_settle();
  testing::Gate gate;
  service.handle("forgot_password", gate.answer({{"status", "ok"}, {"message", "Wysłano"}}));
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  auto* entry = find<QLineEdit>("entry_login");
  during_the_wait(gate, {{{}, [&] {
                            entry->setFocus();
                            // A thousand keys make 2,000 pieces of input, against a room of 300.
                            QTest::keyClicks(entry, QString(1000, QLatin1Char('a')));
                          }}});
  press_action(find<FlatButton>("lbl_forgot_password"));

  // What was held is handed over in batches after the exchange, so the end of the exchange alone
  // is not enough to read the text.
  ASSERT_TRUE(wait_until([&] { return all_delivered(); }));
  // Each key held is a press and a release; the keys past the room went,
  // each with its release.
  EXPECT_EQ(entry->text(), QString(kHeldInputRoom / 2, QLatin1Char('a')));
  // 150 keys fit, so 850 are dropped, each with its press and release: 1,700 pieces.
  EXPECT_EQ(tally().dropped, 2 * (1000 - kHeldInputRoom / 2));
}

TEST_F(ExchangeWaitTest, ShortcutPressedDuringTheWaitActsAfterIt) {
  start_and_settle();
  // Brings the tab with the search entry to the front, since a widget on a hidden page cannot hold
  // the focus.
  click(find<FlatButton>("btn_tab_movies"));
  testing::Gate gate;
  service.handle("forgot_password", gate.answer({{"status", "ok"}, {"message", "Wysłano"}}));
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  // Starts as true, so the check fails if the step inside the wait never ran.
  bool focused_during = true;
  during_the_wait(gate, {{{}, [&] {
                            // Sent to the main window and not to the entry, so the entry can gain
                            // the focus only through the shortcut.
                            QTest::keyClick(root.get(), Qt::Key_F, Qt::ControlModifier);
                            focused_during = find<QLineEdit>("search_entry")->hasFocus();
                          }}});
  press_action(find<FlatButton>("lbl_forgot_password"));

  EXPECT_FALSE(focused_during);
  ASSERT_TRUE(wait_until([&] { return find<QLineEdit>("search_entry")->hasFocus(); }));
}

// Checks at the level of windows that repeated presses on one control count once: without that,
// the second tile's button would be pressed again for each held click.
TEST_F(ExchangeWaitTest, ManyClicksOnATilesDetailsDuringTheWaitOpenOneWindow) {
  service.reply_json("movies", catalogue_page(1, 1, {movie_record(1), movie_record(2)}));
  start_and_settle();
  click(find<FlatButton>("btn_tab_movies"));
  // Both tiles have to be in place first, because the clicks are aimed at the second.
  ASSERT_TRUE(wait_until([&] { return catalogue_idle() && grid().tile_count() == 2; }));
  testing::Gate gate;
  service.handle("forgot_password", gate.answer({{"status", "ok"}, {"message", "Wysłano"}}));
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  during_the_wait(gate, {{{}, [&] {
                            const QPoint details = grid().parts_at(1).details_button.center();
                            // Two hundred clicks are 400 presses and releases, more than the room
                            // would take if each were kept.
                            for (int i = 0; i < 200; ++i) testing::click_at(&grid(), details);
                          }}});
  press_action(find<FlatButton>("lbl_forgot_password"));

  ASSERT_TRUE(wait_until([&] { return all_delivered(); }));
  // Leaves time for another window to open before they are counted.
  pump(100ms);
  const auto windows = details_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->movie_id(), Json(2));
}

// A held click must act on the control the user saw, not on whatever stands at that spot later.
// Here the rebuild after the wait moves the tiles from under the point that was clicked.
TEST_F(ExchangeWaitTest, ClickOnATileRebuiltDuringTheWaitActsOnNothing) {
  std::vector<Json> records;
  for (int id = 1; id <= 10; ++id) records.push_back(movie_record(id));
  service.reply_json("movies", catalogue_page(1, 1, records));
  start_and_settle();
  log_in_quickly();
  click(find<FlatButton>("btn_tab_movies"));
  ASSERT_TRUE(wait_until([&] { return catalogue_idle() && grid().tile_count() == 10; }));
  const int columns_before = grid().weighted_columns();
  // Without fewer than five columns at the start, the widening would bring no rebuild and the test
  // would prove nothing.
  ASSERT_LT(columns_before, 5);
  testing::Gate gate;
  service.handle("stream", gate.answer({{"status", "error"}, {"message", "Nie"}}));
  service.clear_requests();

  // The window is widened while the stream is asked for, and the third
  // film's "SZCZEGÓŁY" clicked where it is drawn.
  const int grid_width = grid().width();
  QPoint aimed;
  std::optional<ShownControl> aimed_at;
  during_the_wait(gate, {{{}, [&] { root->resize(1300, root->height()); }},
                         {[&] { return grid().width() > grid_width; },
                          [&] {
                            aimed = grid().parts_at(2).details_button.center();
                            // Remembers which control stood under the point when it was clicked,
                            // for comparison after the rebuild.
                            aimed_at = grid().shown_control_at(aimed);
                            testing::click_at(&grid(), aimed);
                          }}});
  // This click on the first tile starts the stream, and the two steps above run inside its wait.
  // Everything they need must be set up before it.
  testing::click_at(&grid(), grid().parts_at(0).open_button.center());

  ASSERT_TRUE(wait_until([&] { return all_delivered() && grid().weighted_columns() == 5; }));
  ASSERT_TRUE(wait_until([&] { return catalogue_idle(); }));
  pump(100ms);
  // The rebuild put another control there: the click goes nowhere.
  ASSERT_TRUE(aimed_at.has_value());
  // Confirms that the situation did arise: another control, or none, stands at the point now.
  EXPECT_NE(grid().shown_control_at(aimed), aimed_at);
  const auto streams = service.requests_for("stream");
  ASSERT_EQ(streams.size(), 1u);
  // The only stream asked for is the first film's, from the click that began the wait. The held
  // click added none of its own.
  EXPECT_EQ(streams[0].json_body().at("movie_id"), Json(1));
  EXPECT_TRUE(details_windows().empty());
  // Just one refusal is counted for the whole click, because its release goes along with the
  // press.
  EXPECT_EQ(tally().refused, 1u);
}

// Should anything still ask for an exchange while one runs, it is refused
// with a console line rather than run beside it.
TEST(ServiceGatewayTest, RefusesAnExchangeWhileOneIsInProgress) {
  // Uses a gateway of its own without the application's window, because the rule tested is the
  // gateway's own and must hold for whoever calls it.
  FakeService service;
  FakeService::Reply slow;
  slow.body = Json{{"status", "ok"}}.dump();
  slow.delay = 500ms;
  service.reply("forgot_password", slow);
  Session session;
  ServiceOptions options;
  options.base_url = service.base_url();
  options.console = true;
  ServiceGateway gateway(options, session);
  QStringList lines;
  QObject::connect(&gateway, &ServiceGateway::console_line,
                   [&](const QString& line) { lines << line; });
  // Filled beforehand so that the empty value checked below can only come from the refused call,
  // not from a timer that never fired.
  std::optional<Json> direct = Json("unset");
  QObject timers;
  // Fires 200 ms into the outer call, which takes 500 ms and runs timers while it waits, so this
  // second call is made from within the first.
  QTimer::singleShot(200ms, &timers, [&] { direct = gateway.call("profile"); });
  const std::optional<Json> reply = gateway.call("forgot_password", Json{{"email", "a@b.pl"}});
  // The refusal must not disturb the exchange already running: that one still gets its reply.
  EXPECT_TRUE(reply.has_value());
  EXPECT_EQ(direct, std::nullopt);
  EXPECT_TRUE(lines.join(QLatin1Char('\n'))
                  .contains(QStringLiteral("BŁĄD: wymiana z API już trwa; [profile] nie wysłano")));
  EXPECT_TRUE(service.requests_for("profile").empty());
  service.stop();
}

using ExchangeWaitDeathTest = ExchangeWaitTest;

// Here the window is closed while no reply can come. The test passes only if the process leaves
// with code 0 by itself; should the main loop end in the ordinary way, the statement exits with 3
// and the test fails.
TEST_F(ExchangeWaitDeathTest, ClosingTheWindowDuringAnExchangeEndsTheProgramAtOnce) {
  // In this style googletest starts the test program afresh for the child process instead of only
  // forking it, which matters where other threads may be running, since a fork copies just the
  // calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeService::Reply never;
        never.stall = FakeService::Stall::Silent;
        service.reply("forgot_password", never);
        dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
        start([](AppOptions& options) {
          // The service stays silent and both timeouts are 60 s, far beyond the 300 ms after which
          // the window is closed, so neither a reply nor a timeout can end the exchange first.
          options.api_connect_timeout = 60s;
          options.api_read_timeout = 60s;
        });
        QTimer::singleShot(0, app, [this] { ask_for_a_reset(); });
        QTimer::singleShot(300ms, root.get(), [this] { root->close(); });
        QApplication::exec();
        std::fprintf(stderr, "the main loop ended\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nuvelta
