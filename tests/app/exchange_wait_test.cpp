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

#include "catalogue/movie_grid.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "support/app_fixture.h"
#include "support/ui.h"
#include "title/details_window.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::front_tab;
using testing::catalogue_page;
using testing::click;
using testing::FakeService;
using testing::movie_record;
using testing::pump;
using testing::wait_until;

// Long enough for the test's timers to act well inside the wait.
constexpr auto kReplyDelay = 900ms;

// Builds a reply that the service sends only after `delay`. The call that waits for it stays in
// progress meanwhile, which gives the timers set with at() their time to act.
FakeService::Reply delayed(const Json& body, std::chrono::milliseconds delay = kReplyDelay) {
  FakeService::Reply reply;
  reply.body = body.dump();
  reply.delay = delay;
  return reply;
}

// Keeps the order of arrival and drops requests to other paths, so a test can compare the whole
// sequence of API calls exactly.
std::vector<std::string> endpoints(const std::vector<FakeService::Request>& requests) {
  std::vector<std::string> names;
  for (const auto& request : requests) {
    if (request.path == "/api.php") names.push_back(request.endpoint());
  }
  return names;
}

// The tests share one pattern: at() schedules actions and probes, then the test body starts an
// exchange that returns only when the reply has been handled. The probes write to locals of the
// test during that call, and the expectations after it read them. Times given to at() therefore
// have to lie inside the reply delay, 900 ms by default.
class ExchangeWaitTest : public AppTest {
 protected:
  // Runs `work` on a timer of the test `after` from now, whatever the
  // program is doing then; a timer that has not fired when the test ends
  // never does.
  void at(std::chrono::milliseconds after, std::function<void()> work) {
    QTimer::singleShot(after, &timers_, std::move(work));
  }
  // A catalogue of 50 pages of five records each, every page as asked.
  void serve_long_catalogue() {
    // A request without a page counts as page 1. Ids run on across pages: page 3 gives (3 - 1) * 5
    // + 1 = 11 up to 15, so no record appears twice.
    service.handle("movies", [](const FakeService::Request& request) {
      const int page = std::stoi(request.query_value("page").value_or("1"));
      std::vector<Json> records;
      for (int i = 1; i <= 5; ++i) records.push_back(movie_record((page - 1) * 5 + i));
      FakeService::Reply reply;
      reply.body = catalogue_page(page, 50, records).dump();
      return reply;
    });
  }
  // A password reset that the service answers after the delay.
  void slow_reset() {
    // The reset first asks for an address through the dialogs, so an answer is queued along with
    // the reply. One call of this helper provides for one reset.
    service.reply("forgot_password", delayed({{"status", "ok"}, {"message", "Wysłano"}}));
    dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  }
  // A login sets off further requests of its own. Both the exchange and the load flag have to be
  // clear before the recorded requests are dropped, or late ones would be counted by the test. A
  // failed ASSERT leaves this helper only, not the test that called it.
  void log_in_quickly() {
    log_in({{"status", "ok"}, {"token", "t0k3n"}, {"user", {{"username", "ola"}, {"credits", 50}}}});
    ASSERT_TRUE(wait_until([this] { return !app->exchange_in_progress() && !app->is_loading; }));
    pump(50ms);
    service.clear_requests();
  }
  // Reads what is on the screen. QWidget::grab would render the window afresh and so hide that it
  // had not been painted during the wait.
  QImage window_pixels() const {
    return root->screen()->grabWindow(root->winId()).toImage();
  }

 private:
  // Context object of the timers set by at(): Qt drops a pending single shot when its context is
  // destroyed. As a member of the derived class it goes before the members of AppTest.
  QObject timers_;
};

TEST(ExchangeWaitLimits, WaitCursorShowsAfterThreeHundredMilliseconds) {
  EXPECT_EQ(kWaitCursorDelay, 300ms);
  EXPECT_EQ(AppOptions{}.wait_cursor_delay, kWaitCursorDelay);
}

// The resize comes at 150 ms and the probe at 400 ms, both well inside the 900 ms of the reply.
// What the layout does at once is told apart from what the resize merely sets off, such as
// regrouping tiles and loading pages.
TEST_F(ExchangeWaitTest, ResizeDuringTheWaitLaysOutAndStartsNoExchangeUntilItEnds) {
  serve_long_catalogue();
  start_and_settle();
  ASSERT_TRUE(app->has_more_movies);
  const int columns_before = *app->current_cols;
  const std::size_t pages_before = service.requests_for("movies").size();
  const std::size_t tiles_before = app->scrollable_frame->tiles().size();
  slow_reset();

  const QSize larger(1400, 2100);
  // Starts as false, so a probe that never ran, or ran outside the exchange, stops the test at the
  // assertion below instead of letting it compare unset values.
  bool in_wait = false;
  QSize canvas_during;
  QColor new_area_during;
  std::size_t pages_during = 0;
  int columns_of_tiles_during = 0;
  at(150ms, [&] { root->resize(larger); });
  at(400ms, [&] {
    in_wait = app->exchange_in_progress();
    canvas_during = app->movies_canvas->size();
    const QImage pixels = window_pixels();
    // Samples a point 6 pixels from the new right edge, x = 1394. If the grab does not have the
    // new size yet, the colour stays invalid and the comparison with BG_MAIN fails.
    if (pixels.size() == larger) new_area_during = pixels.pixelColor(larger.width() - 6, 1500);
    pages_during = service.requests_for("movies").size();
    for (const MovieTile* tile : app->scrollable_frame->tiles()) {
      // Columns count from zero, so the highest one plus one is the number of columns in use:
      // tiles in columns 0 to 3 give 4.
      columns_of_tiles_during = std::max(columns_of_tiles_during, tile->column() + 1);
    }
  });
  // Blocks until the reset is answered. The two timers above fire inside this call.
  app->do_forgot_password();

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
  // A page that has arrived may leave room for another, so both the running load and the pending
  // one have to be over before the tiles are counted.
  ASSERT_TRUE(wait_until([&] { return !app->is_loading && !app->pending_load_more; }));
  EXPECT_GT(*app->current_cols, columns_before);
  int columns_after = 0;
  for (const MovieTile* tile : app->scrollable_frame->tiles()) {
    columns_after = std::max(columns_after, tile->column() + 1);
  }
  EXPECT_EQ(columns_after, *app->current_cols);
  EXPECT_GT(app->scrollable_frame->tiles().size(), tiles_before);
  // The service counts API requests that were under way at the same time. Zero means that the
  // postponed load did not run beside another exchange.
  EXPECT_EQ(service.api_overlaps(), 0);
}

// Input is sent at 200 ms and its effect is looked for at 500 ms, while the reply is still due.
// Afterwards the same input has to arrive complete, which shows that it was held and not dropped.
TEST_F(ExchangeWaitTest, ClicksAndKeysDuringTheWaitActOnlyAfterIt) {
  start_and_settle();
  slow_reset();
  // Neither "unset" nor the null tab below is an expected result, so the test also fails if the
  // probe did not run.
  QString text_during = QStringLiteral("unset");
  QWidget* tab_during = nullptr;
  at(200ms, [&] {
    app->search_entry->setFocus();
    QTest::keyClicks(app->search_entry, QStringLiteral("xyz"));
    click(app->btn_tab_movies);
  });
  at(500ms, [&] {
    text_during = app->search_entry->text();
    tab_during = front_tab(*app);
  });
  // The reset starts from a mouse click here, so the wait happens inside the handler of an input
  // event while further input comes in.
  click(app->lbl_forgot_password);

  // Qt treats a null QString and an empty one as equal, so this only says that no key had reached
  // the field.
  EXPECT_EQ(text_during, QString());
  EXPECT_EQ(tab_during, app->tab_login);
  ASSERT_TRUE(wait_until([&] { return app->search_entry->text() == QStringLiteral("xyz"); }));
  ASSERT_TRUE(wait_until([&] { return front_tab(*app) == app->tab_movies; }));
}

// The fetch timer is set before the exchange and falls due after 100 ms, inside the wait. The
// probe at 500 ms has to find it still armed and no page requested.
TEST_F(ExchangeWaitTest, LoadMoreTimerDueDuringTheWaitFetchesOnceAfterIt) {
  serve_long_catalogue();
  start_and_settle([](AppOptions& options) { options.load_more_delay = 100ms; });
  const long long last_page = app->last_loaded_page;
  service.clear_requests();
  slow_reset();

  std::vector<std::string> seen_during;
  bool armed_during = false;
  at(500ms, [&] {
    seen_during = endpoints(service.requests());
    armed_during = app->pending_load_more && app->delayed_fetch_armed();
  });
  // Arms the timer first. The reset on the next line then keeps the exchange open past the moment
  // when it is due.
  app->request_load_more();
  app->do_forgot_password();

  // Comparing the whole list also rules out any other API call, not just a movies request.
  EXPECT_EQ(seen_during, std::vector<std::string>{"forgot_password"});
  EXPECT_TRUE(armed_during);
  ASSERT_TRUE(wait_until([&] { return service.requests_for("movies").size() == 1; }));
  ASSERT_TRUE(wait_until([&] { return !app->is_loading; }));
  pump(300ms);
  const auto pages = service.requests_for("movies");
  // At least one, because during the 300 ms above a new load check may already have asked for a
  // further page.
  ASSERT_GE(pages.size(), 1u);
  EXPECT_EQ(pages[0].query_value("page"), std::to_string(last_page + 1));
  // One fetch for the one timer; a further page only as a new load check
  // asks for it, never beside another exchange.
  EXPECT_EQ(endpoints(service.requests())[0], "forgot_password");
  EXPECT_EQ(service.api_overlaps(), 0);
  // The pending flag and the armed timer have to agree: a flag without a timer would announce a
  // load that nothing is going to start.
  EXPECT_EQ(app->pending_load_more, app->delayed_fetch_armed());
}

// The keys are typed before the exchange, so they reach the field at once. Only the 50 ms search
// delay runs out during the wait, which leaves all 3 tiles at 400 ms and the one match, "Beta" for
// "bet", afterwards.
TEST_F(ExchangeWaitTest, SearchDelayDueDuringTheWaitAppliesTheFiltersAfterIt) {
  service.reply_json("movies", catalogue_page(1, 1,
                                              {movie_record(1, "Alfa"), movie_record(2, "Beta"),
                                               movie_record(3, "Gamma")}));
  start_and_settle([](AppOptions& options) { options.search_delay = 50ms; });
  ASSERT_EQ(app->scrollable_frame->tiles().size(), 3u);
  slow_reset();

  std::size_t tiles_during = 0;
  at(400ms, [&] { tiles_during = app->scrollable_frame->tiles().size(); });
  app->search_entry->setFocus();
  QTest::keyClicks(app->search_entry, QStringLiteral("bet"));
  app->do_forgot_password();

  EXPECT_EQ(tiles_during, 3u);
  ASSERT_TRUE(wait_until([&] { return app->scrollable_frame->tiles().size() == 1; }));
  EXPECT_EQ(app->scrollable_frame->tiles()[0]->movie()->json().at("title"), "Beta");
}

// Five calls are made from a timer while the login is awaited. Four of them are postponed and run
// later in the order of the calls; the direct api_call is refused instead.
TEST_F(ExchangeWaitTest, ActionsAskedForDuringTheWaitRunAfterItOneAtATime) {
  start_and_settle();
  service.reply("login", delayed({{"status", "ok"},
                                  {"token", "t0k3n"},
                                  {"user", {{"username", "ola"}, {"credits", 50}}}}));
  service.reply_json("purchase", {{"status", "ok"}, {"message", "Kupiono"}, {"new_balance", 40}});
  dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  service.reply_json("forgot_password", {{"status", "ok"}});
  service.clear_requests();

  // Starts with a value, so that nullopt below can only come from api_call and not from a timer
  // that never fired.
  std::optional<Json> direct = Json("unset");
  at(200ms, [&] {
    // What an accessibility action or a queued call might do meanwhile.
    app->open_profile_tab();
    app->do_purchase_by_id(7);
    app->fetch_movies(false, true);
    app->do_forgot_password();
    // api_call has to return its result to the caller, so it is not postponed: it gives nullopt at
    // once and writes the line checked below to the console.
    direct = app->api_call("profile");
  });
  app->entry_login->setText(QStringLiteral("ola"));
  app->entry_password->setText(QStringLiteral("tajne"));
  app->do_login();

  EXPECT_EQ(direct, std::nullopt);
  EXPECT_TRUE(console().contains(QStringLiteral("BŁĄD: wymiana z API już trwa; [profile] nie wysłano")));
  // Among the postponed calls, open_profile_tab gives "profile", the purchase gives "purchase" and
  // a refreshed "profile", fetch_movies gives "movies" and the reset comes last. The profile is
  // asked for although the user was still a guest at the time of the call, because the call runs
  // only after the login.
  const std::vector<std::string> expected = {
      // The login's own flow first ...
      "login", "movies", "profile", "get_hot",
      // ... then what was asked for during its first exchange, in order.
      "profile", "purchase", "profile", "movies", "forgot_password"};
  ASSERT_TRUE(wait_until([&] { return endpoints(service.requests()).size() >= expected.size(); }));
  // The wait above ends as soon as nine requests are there. This pause lets a surplus one arrive,
  // which the exact comparison would then show.
  pump(200ms);
  EXPECT_EQ(endpoints(service.requests()), expected);
  EXPECT_EQ(service.api_overlaps(), 0);
}

// Closing hides the window at once, but the object has to outlive the exchange because the code
// that handles the purchase returns into it.
TEST_F(ExchangeWaitTest, WindowClosedDuringAPurchaseGoesOnlyAfterIt) {
  service.reply_json("movies", catalogue_page(1, 1, {movie_record(7)}));
  start_and_settle();
  log_in_quickly();
  service.reply("purchase", delayed({{"status", "ok"}, {"message", "Kupiono"}}));
  app->open_movie_details(app->all_movies[0]->json());
  // A QPointer turns null when its object is deleted, so it can still be asked after the window
  // has gone.
  QPointer<MovieDetailsWindow> window = root->findChildren<MovieDetailsWindow*>().back();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  // Both flags start with the opposite of what is expected, so a probe that did not run fails the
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
  // The result is still reported although the window it was bought from had been closed.
  EXPECT_EQ(boxes().back(), QStringLiteral("Sukces: Kupiono"));
}

// With the delay set to 150 ms, the probe at 50 ms comes before the cursor is due and the one at
// 500 ms after it, both before the reply at 900 ms.
TEST_F(ExchangeWaitTest, WaitCursorShowsAfterItsDelayAndGoesWithTheExchange) {
  start_and_settle([](AppOptions& options) { options.wait_cursor_delay = 150ms; });
  slow_reset();
  // A shape that the program is not expected to set. nullopt after the exchange therefore proves
  // that the early probe ran and found no override.
  std::optional<Qt::CursorShape> early = Qt::BitmapCursor;
  std::optional<Qt::CursorShape> later;
  const auto override_shape = []() -> std::optional<Qt::CursorShape> {
    if (const QCursor* cursor = QApplication::overrideCursor()) return cursor->shape();
    return std::nullopt;
  };
  at(50ms, [&] { early = override_shape(); });
  at(500ms, [&] { later = override_shape(); });
  app->do_forgot_password();

  EXPECT_EQ(early, std::nullopt);
  EXPECT_EQ(later, Qt::WaitCursor);
  // The override has to be taken back once the exchange ends, since it applies to the whole
  // application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// fetch_movies returns when the page is in, so the first text is caught by a timer at 300 ms and
// the second is read right after the call.
TEST_F(ExchangeWaitTest, StatusLineSaysLoadingWhileThePageIsOnItsWay) {
  start_and_settle();
  service.reply("movies", delayed(catalogue_page(1, 1, {movie_record(1)})));
  QString during;
  at(300ms, [&] { during = app->loading_label->text(); });
  app->fetch_movies(false, true);
  EXPECT_EQ(during, QStringLiteral("Ładowanie filmów..."));
  EXPECT_EQ(app->loading_label->text(), QStringLiteral("Załadowano wszystko — strona 1/1"));
}

using ExchangeWaitDeathTest = ExchangeWaitTest;

// Runs in a child process. The service never answers, the reset starts from the main loop and the
// window is closed after 300 ms. Exit code 0 is expected; a main loop that merely returned would
// reach the exit with code 3 and fail the test.
TEST_F(ExchangeWaitDeathTest, ClosingTheWindowDuringAnExchangeEndsTheProgramAtOnce) {
  // The threadsafe style starts the test binary again for the child instead of continuing from a
  // fork of this process, where only the forking thread would survive.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeService::Reply never;
        never.stall = FakeService::Stall::Silent;
        service.reply("forgot_password", never);
        dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
        start([](AppOptions& options) {
          // Both timeouts lie far beyond the 300 ms of the close, so an exchange that timed out
          // cannot be what ends the program.
          options.api_connect_timeout = 60s;
          options.api_read_timeout = 60s;
        });
        QTimer::singleShot(0, app, [this] { app->do_forgot_password(); });
        QTimer::singleShot(300ms, root.get(), [this] { root->close(); });
        QApplication::exec();
        std::fprintf(stderr, "the main loop ended\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nuvelta
