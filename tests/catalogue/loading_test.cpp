/*
 * Drives the movies tab against a scripted service and checks how catalogue pages are asked for,
 * merged, refused and scrolled. A test first sets the replies for "movies", then starts the
 * application and lets it settle, and reads the outcome from the feed, the status line, the
 * console, the recorded requests and the boxes caught by the fake dialogs. The replies must stand
 * before the start, since the start itself fetches. The wheel tests keep to a single page, so that
 * a turn moves the view without loading more. The tests at the end pace the event loop themselves
 * to look at delayed fetches, open boxes and painting.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "tiles/tile_view.h"
#include "catalogue_fixture.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::catalogue_page;
using testing::click;
using testing::catalogue_record;
using testing::CatalogueTest;
using testing::FakeService;
using testing::pages_asked;
using testing::pump;
using testing::wheel;

// Keeps the order and any repeats of `ids`, so a page can be built that partly or wholly repeats
// an earlier one.
std::vector<Json> records(std::initializer_list<int> ids) {
  std::vector<Json> list;
  for (const int id : ids) list.push_back(catalogue_record(id));
  return list;
}

// With the default status a refusal is told by the body alone: the tests below send {"status":
// "error"} with HTTP 200.
FakeService::Reply json_reply(const Json& body, int status = 200) {
  FakeService::Reply reply;
  reply.status = status;
  reply.body = body.dump();
  return reply;
}

class LoadingTest : public CatalogueTest {};

TEST_F(LoadingTest, GuestStartFetchesPagesUntilTheMarginIsMet) {
  testing::serve_catalogue(service, 100);
  start();
  settle();
  const auto requests = service.requests_for("movies");
  // With a single request the loop below would say nothing about the order of pages, so the test
  // ends here in that case.
  ASSERT_GE(requests.size(), 2u) << "one page does not reach 400 pixels below the view";
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].query_value("page"), std::to_string(i + 1));
    EXPECT_EQ(requests[i].query_value("limit"), "5");
    EXPECT_FALSE(requests[i].header("Authorization").has_value());
  }
  EXPECT_GT(distance_to_end(), 400);
  // Five records for each request: no page was dropped and none was taken in twice. The 100
  // records make the 20 pages of the status line.
  EXPECT_EQ(movies().feed().records().size(), requests.size() * 5);
  EXPECT_EQ(status(),
            QStringLiteral("Strona %1/20 — przewiń niżej po więcej").arg(requests.size()));
  EXPECT_EQ(movies().feed().last_page(), static_cast<long long>(requests.size()));
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(LoadingTest, WheelTowardsTheEndLoadsFurtherPages) {
  testing::serve_catalogue(service, 100);
  start();
  settle();
  click(find("btn_tab_movies"));
  // Counted after the first load has settled, so that only requests brought about by the scrolling
  // can raise the number.
  const std::size_t before = service.requests_for("movies").size();
  scroll_to_end();
  settle();
  EXPECT_GT(service.requests_for("movies").size(), before);
  EXPECT_GT(distance_to_end(), 400);
}

TEST_F(LoadingTest, ReplyWithoutPaginationIsTheOnlyPage) {
  // Without a "pagination" member the reply counts as page 1 of 1, so reaching the end of the view
  // asks for nothing more.
  service.reply_json("movies", Json{{"status", "ok"}, {"data", records({1, 2, 3})}});
  start();
  settle();
  EXPECT_EQ(status(), "Załadowano wszystko — strona 1/1");
  EXPECT_FALSE(movies().feed().has_more());
  scroll_to_end();
  settle();
  EXPECT_EQ(pages_asked(service), std::vector<std::string>{"1"});
}

TEST_F(LoadingTest, PageNumbersAsDigitStringsAreRead) {
  // The numbers come as strings, one of them with spaces around it, and " 1 " is still read as 1.
  // The end is decided by has_next_page, not by the page count: the status says everything is
  // loaded although it shows page 1 of 3.
  Json reply = catalogue_page(1, 1, records({1}));
  reply["pagination"] = Json::parse(
      R"({"current_page": " 1 ", "total_pages": "3", "per_page": "5", "has_next_page": false})");
  service.reply_json("movies", reply);
  start();
  settle();
  EXPECT_EQ(status(), "Załadowano wszystko — strona 1/3");
  EXPECT_NE(console().indexOf("DEBUG PAGINATION -> requested_page=1, api_current_page=1, "
                              "api_per_page=5, total_pages=3, has_next_page=False"),
            -1);
}

// The parameter is JSON text that takes the place of current_page: a null, a word that is no
// number, and a list.
class UnreadablePageTest : public LoadingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadablePageTest, EndsWithADataErrorAndCanLoadAfterwards) {
  Json broken = catalogue_page(1, 2, records({1}));
  broken["pagination"]["current_page"] = Json::parse(GetParam());
  // A queued reply answers one request, in the order of queueing; the standing reply set by
  // reply_json answers those after it. The first load thus meets the broken page and the retry a
  // good one.
  service.queue_json("movies", broken);
  service.reply_json("movies", catalogue_page(1, 1, records({1, 2})));
  start();
  settle();
  EXPECT_EQ(status(), "Błąd danych z API");
  EXPECT_FALSE(movies().feed().loading());
  EXPECT_FALSE(movies().feed().load_more_pending());
  // The broken page carried a readable record, yet nothing of it is kept: a page whose number
  // can't be read is refused as a whole.
  EXPECT_TRUE(movies().feed().records().empty());
  EXPECT_TRUE(dialogs->shown.empty());

  click(find("btn_tab_movies"));
  wheel(find<TileView>("movies_canvas"), -120);  // any wheel turn over the tab checks again
  settle();
  EXPECT_EQ(status(), "Załadowano wszystko — strona 1/1");
  EXPECT_EQ(movies().feed().records().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Numbers, UnreadablePageTest,
                         ::testing::Values("null", "\"pierwsza\"", "[1]"));

// The second request asks for page 2 and is told it got page 1. Records 6 to 10 would be new, but
// the page number is judged first, so they are not taken in: five records stay, the last page
// stays 1, and the scroll ends although nine pages were reported.
TEST_F(LoadingTest, NextPageReportedLowerStopsTheScroll) {
  service.queue_json("movies", catalogue_page(1, 9, records({1, 2, 3, 4, 5})));
  service.reply_json("movies", catalogue_page(1, 9, records({6, 7, 8, 9, 10})));
  start();
  settle();
  EXPECT_EQ(pages_asked(service), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(status(), "Błąd paginacji API");
  EXPECT_NE(console().indexOf("BŁĄD API PAGINACJI: żądano strony 2, ale API zwróciło "
                              "current_page=1. Zatrzymuję dalsze dociąganie."),
            -1);
  EXPECT_EQ(movies().feed().records().size(), 5u);
  EXPECT_EQ(movies().feed().last_page(), 1);
  EXPECT_FALSE(movies().feed().has_more());
  scroll_to_end();
  settle();
  EXPECT_EQ(pages_asked(service).size(), 2u);
}

// The reported number becomes the new position. Page 2 is asked for and page 6 comes, so the next
// request is for 7; its reply says 9 of 9 and ends the load. The records add up to 5 + 5 + 1 = 11.
TEST_F(LoadingTest, NextPageReportedHigherIsTakenIn) {
  service.queue_json("movies", catalogue_page(1, 9, records({1, 2, 3, 4, 5})));
  service.queue_json("movies", catalogue_page(6, 9, records({26, 27, 28, 29, 30})));
  service.reply_json("movies", catalogue_page(9, 9, records({41})));
  start();
  settle();
  click(find("btn_tab_movies"));
  scroll_to_end();
  settle();
  const auto pages = pages_asked(service);
  ASSERT_GE(pages.size(), 3u);
  EXPECT_EQ(pages[1], "2");
  EXPECT_EQ(pages[2], "7");
  EXPECT_EQ(movies().feed().records().size(), 11u);
}

// Here the page number is the one asked for, so only the records show the trouble. None of the
// five ids is new, hence the page does not count: the last page stays 1 and no third request
// follows.
TEST_F(LoadingTest, NextPageOfDuplicatesStopsTheScroll) {
  service.queue_json("movies", catalogue_page(1, 9, records({1, 2, 3, 4, 5})));
  service.reply_json("movies", catalogue_page(2, 9, records({1, 2, 3, 4, 5})));
  start();
  settle();
  EXPECT_EQ(status(), "Brak nowych filmów — problem z paginacją API");
  EXPECT_NE(console().indexOf("API zwróciło sam duplikat danych albo złą stronę. Zatrzymuję "
                              "infinite scroll."),
            -1);
  EXPECT_FALSE(movies().feed().has_more());
  EXPECT_EQ(movies().feed().last_page(), 1);
  EXPECT_EQ(pages_asked(service).size(), 2u);
}

// An empty page after the first is handled like one of duplicates, as it too adds nothing. An
// empty first page is a different case, with its own status text.
TEST_F(LoadingTest, EmptyNextPageStopsTheScroll) {
  service.queue_json("movies", catalogue_page(1, 9, records({1, 2, 3, 4, 5})));
  service.reply_json("movies", catalogue_page(2, 9, {}));
  start();
  settle();
  EXPECT_EQ(status(), "Brak nowych filmów — problem z paginacją API");
  EXPECT_EQ(pages_asked(service).size(), 2u);
}

// From 6, 2, 7, 5, 8 the known 2 and 5 are left out and the rest is appended in the order of the
// reply. The log keeps both counts: five received, three added. One new record is enough for the
// page to count.
TEST_F(LoadingTest, ThreeNewAndTwoRepeatedTakeInTheNewInOrder) {
  service.queue_json("movies", catalogue_page(1, 2, records({1, 2, 3, 4, 5})));
  service.reply_json("movies", catalogue_page(2, 2, records({6, 2, 7, 5, 8})));
  start();
  settle();
  std::vector<Json> ids;
  for (const auto& movie : movies().feed().records()) ids.push_back(movie->id());
  EXPECT_EQ(ids, (std::vector<Json>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_NE(console().indexOf("Załadowano stronę 2/2, rekordów z API: 5, dodano nowych: 3"), -1);
  EXPECT_EQ(status(), "Załadowano wszystko — strona 2/2");
}

// A missing id is compared like any other value, so the second record without one is a duplicate
// of the first, whatever its title. Of three records two remain.
TEST_F(LoadingTest, OfTwoRecordsWithoutIdOnlyTheFirstIsTakenIn) {
  Json first = catalogue_record(1);
  first.erase("id");
  Json second = catalogue_record(2);
  second.erase("id");
  service.reply_json("movies", catalogue_page(1, 1, {first, second, catalogue_record(3)}));
  start();
  settle();
  ASSERT_EQ(movies().feed().records().size(), 2u);
  EXPECT_EQ(movies().feed().records()[0]->json()["title"], "Film numer 1");
  EXPECT_EQ(movies().feed().records()[1]->id(), Json(3));
}

// The last page stays 0 because no record was taken in, while has_more still follows the reported
// page 1 of 3.
TEST_F(LoadingTest, EmptyFirstPageShowsNoFilms) {
  Json empty = catalogue_page(1, 3, {});
  service.reply_json("movies", empty);
  start();
  settle();
  EXPECT_EQ(status(), "Brak filmów");
  EXPECT_TRUE(movies().feed().has_more()) << "as the reply reported it";
  EXPECT_EQ(movies().feed().last_page(), 0);
}

TEST_F(LoadingTest, RefusalAtStartShowsTheBoxInFrontOfTheLoginTab) {
  service.reply("movies", json_reply(Json{{"status", "error"}, {"message", "Tylko dla członków"}}));
  QWidget* front = nullptr;
  // Runs while the box is open. The loading flags must be down by then, not merely after the box
  // is closed, and the front tab is noted at the same moment.
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    front = front_tab();
    EXPECT_FALSE(movies().feed().loading());
    EXPECT_FALSE(movies().feed().load_more_pending());
  };
  start();
  settle();
  ASSERT_EQ(boxes(), std::vector<QString>{"Błąd: Nie udało się pobrać listy filmów z API."});
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Error);
  EXPECT_EQ(front, find<PanelFrame>("tab_login"));
  EXPECT_EQ(status(), "Błąd ładowania filmów");
  EXPECT_TRUE(movies().feed().has_more());
  EXPECT_EQ(pages_asked(service).size(), 1u) << "nothing retries by itself";

  // After a login the first page is asked for again, with the token.
  dialogs->while_open = nullptr;
  // Takes the place of the standing refusal. Three records fit on one page, so the last request
  // recorded below is the one the login set off.
  testing::serve_catalogue(service, 3);
  log_in(Json::parse(R"({"status": "ok", "token": "tok", "user": {"username": "ola"}})"));
  const auto requests = service.requests_for("movies");
  EXPECT_EQ(requests.back().query_value("page"), "1");
  EXPECT_EQ(requests.back().header("Authorization"), "Bearer tok");
  EXPECT_EQ(movies().feed().records().size(), 3u);
}

TEST_F(LoadingTest, LoginEmptiesTheGridAndStartsOverWithTheToken) {
  testing::serve_catalogue(service, 100);
  start();
  settle();
  ASSERT_GE(movies().feed().records().size(), 10u);
  // Forgets the guest's requests, so that the first page number read at the end belongs to the
  // load after the login.
  service.clear_requests();
  std::size_t tiles_during_box = 99;
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    tiles_during_box = find<MovieGrid>("scrollable_frame")->tiles().size();
  };
  // The answer depends on the token: record 500 with it, record 1 without. Finding 500 alone shows
  // both that the new load carried the token and that the guest's records are gone.
  service.handle("movies", [](const FakeService::Request& request) {
    FakeService::Reply reply;
    const bool token = request.header("Authorization").has_value();
    reply.body = catalogue_page(1, 1, records({token ? 500 : 1})).dump();
    return reply;
  });
  log_in(Json::parse(R"({"status": "ok", "token": "tok", "user": {"username": "ola"}})"));
  EXPECT_GT(tiles_during_box, 0u) << "the grid starts over only after the box is closed";
  ASSERT_EQ(movies().feed().records().size(), 1u);
  EXPECT_EQ(movies().feed().records()[0]->id(), Json(500));
  EXPECT_EQ(find<MovieGrid>("scrollable_frame")->tiles().size(), 1u);
  EXPECT_EQ(movies().feed().last_page(), 1);
  EXPECT_EQ(pages_asked(service).front(), "1");
}

// While a page is on its way, wheel turns, scroll keys and resizes start no
// other fetch: each page is asked for once, one after another.
TEST_F(LoadingTest, NoSecondRequestWhileOneIsInProgress) {
  service.handle("movies", [](const FakeService::Request& request) {
    const int page = std::stoi(request.query_value("page").value_or("1"));
    std::vector<Json> page_records;
    // Page n holds the ids 5(n - 1) + 1 to 5n, for example 11 to 15 on page 3, so no page repeats
    // a record and the load is never ended by duplicates.
    for (int id = (page - 1) * 5 + 1; id <= page * 5; ++id) {
      page_records.push_back(catalogue_record(id));
    }
    FakeService::Reply reply;
    reply.body = catalogue_page(page, 20, page_records).dump();
    // Each answer is held back longer than the 60 ms between two of the turns below, so that turns
    // can fall into a fetch that is still under way.
    reply.delay = 150ms;
    return reply;
  });
  start();
  settle();
  click(find("btn_tab_movies"));
  QObject timers;
  int turns = 0;
  for (int i = 1; i <= 8; ++i) {
    // `timers` is the context of the shots: a timer that has not fired by the end of the test is
    // dropped with it and can't touch the captured `turns` afterwards.
    QTimer::singleShot(i * 60ms, &timers, [this, i, &turns] {
      wheel(find<TileView>("movies_canvas"), -1200);
      // The two widths lie on either side of 964, where the grid goes from three columns to four,
      // so going from one to the other also lays the tiles out anew.
      root->resize(i % 2 == 0 ? 1000 : 834, root->height());
      ++turns;
    });
  }
  scroll_to_end();
  ASSERT_TRUE(testing::wait_until([&] { return turns == 8; }));
  settle();
  EXPECT_EQ(service.api_overlaps(), 0);
  std::vector<std::string> expected;
  // The expected list is as long as the real one, so a repeated or skipped page shows as a
  // mismatch: 1, 2, 2, 3 would be compared with 1, 2, 3, 4.
  for (std::size_t page = 1; page <= pages_asked(service).size(); ++page) {
    expected.push_back(std::to_string(page));
  }
  EXPECT_EQ(pages_asked(service), expected) << "every page once, in order";
  EXPECT_GT(expected.size(), 3u);
  EXPECT_FALSE(movies().feed().load_more_pending());
}

TEST_F(LoadingTest, NothingMoreIsAskedAfterTheLastPage) {
  // Twelve records at five a page make three pages, the last with two records.
  testing::serve_catalogue(service, 12);
  start();
  settle();
  click(find("btn_tab_movies"));
  scroll_to_end();
  settle();
  EXPECT_EQ(pages_asked(service), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(status(), "Załadowano wszystko — strona 3/3");
  scroll_to_end();
  settle();
  EXPECT_EQ(pages_asked(service).size(), 3u);
}

// `body` is sent as it stands, and `status` is the UTF-8 text expected in the status line. `name`
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct OddReply {
  const char* name;
  const char* body;
  const char* status;
};

class OddReplyTest : public LoadingTest, public ::testing::WithParamInterface<OddReply> {};

TEST_P(OddReplyTest, LeavesTheClientAbleToLoadAgain) {
  // The lambda is called on the spot; it builds the one queued reply from the raw text. Requests
  // after it get the good page set below.
  service.queue("movies", [] {
    FakeService::Reply reply;
    reply.body = GetParam().body;
    return reply;
  }());
  service.reply_json("movies", catalogue_page(1, 1, records({1})));
  start();
  settle();
  EXPECT_EQ(status(), QString::fromUtf8(GetParam().status));
  EXPECT_FALSE(movies().feed().loading());
  EXPECT_FALSE(movies().feed().load_more_pending());

  // A login starts the catalogue over.
  dialogs->shown.clear();
  log_in(testing::kWelcome);
  settle();
  EXPECT_EQ(status(), "Załadowano wszystko — strona 1/1");
  // The boxes of the first load were cleared before the login, so this also shows that the second
  // load opened none.
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
}

// The cases fall into three groups. A reply that is no object, or whose status is not the text
// "ok", is a failed load; an "ok" reply with unusable data or pagination is a data error. Odd
// members within a record do no harm: the last case loads, and its page numbers true and false are
// read as 1 and 0, hence "1/0".
INSTANTIATE_TEST_SUITE_P(
    Replies, OddReplyTest,
    ::testing::Values(
        OddReply{"Array", "[1, 2]", "Błąd ładowania filmów"},
        OddReply{"Number", "5", "Błąd ładowania filmów"},
        OddReply{"String", "\"ok\"", "Błąd ładowania filmów"},
        OddReply{"StatusNotText", R"({"status": true})", "Błąd ładowania filmów"},
        OddReply{"DataNumber", R"({"status": "ok", "data": 5})", "Błąd danych z API"},
        OddReply{"DataObject", R"({"status": "ok", "data": {"a": 1}})", "Błąd danych z API"},
        OddReply{"ElementsNotObjects", R"({"status": "ok", "data": [1, "x", null]})",
                 "Błąd danych z API"},
        OddReply{"PaginationText", R"({"status": "ok", "data": [], "pagination": "1"})",
                 "Błąd danych z API"},
        OddReply{"HugePage",
                 R"({"status": "ok", "data": [{"id": 1}], "pagination": {"current_page": 1e300}})",
                 "Błąd danych z API"},
        OddReply{"OddMembers",
                 R"({"status": "ok", "data": [{"id": [1, {"a": null}], "title": {"x": [true]},
                     "cost": "drogo", "genre": null, "poster_url": 17}],
                     "pagination": {"current_page": true, "total_pages": false}})",
                 "Załadowano wszystko — strona 1/0"}),
    [](const ::testing::TestParamInfo<OddReply>& reply) { return std::string(reply.param.name); });

TEST_F(LoadingTest, DataThatIsNotAListIsLogged) {
  service.reply_json("movies", Json::parse(R"({"status": "ok", "data": "none"})"));
  start();
  settle();
  // The line break is part of the text looked for, so the message has to end there, with nothing
  // added after it.
  EXPECT_NE(console().indexOf("BŁĄD: pole data nie jest listą\n"), -1);
}

class WheelTest : public CatalogueTest {
 protected:
  void SetUp() override {
    // The list is built in a lambda because records() takes an initializer list, which a loop
    // can't fill. The reply says page 1 of 1, so no turn of the wheel can fetch more and change
    // the height of the content.
    service.reply_json("movies", catalogue_page(1, 1, [] {
                         std::vector<Json> list;
                         for (int id = 1; id <= 30; ++id) list.push_back(catalogue_record(id));
                         return list;
                       }()));
    start_and_settle();
    click(find("btn_tab_movies"));
    pump(20ms);
  }

  int top() const { return find<TileView>("movies_canvas")->view_start(); }
  int unit() const { return find<TileView>("movies_canvas")->scroll_unit(); }
};

// A turn of 120 is one unit, so -360 goes three units down and 120 one back up. A smaller turn
// still moves a whole unit: -30 takes the view from 2 to 3, and 30 returns it to 2.
TEST_F(WheelTest, UnitsAreATenthOfTheVisibleHeight) {
  EXPECT_EQ(unit(), find<TileView>("movies_canvas")->height() / 10);
  wheel(find<TileView>("movies_canvas"), -360);
  EXPECT_EQ(top(), 3 * unit());
  wheel(find<TileView>("movies_canvas"), 120);
  EXPECT_EQ(top(), 2 * unit());
  wheel(find<TileView>("movies_canvas"), -30);
  EXPECT_EQ(top(), 3 * unit());
  wheel(find<TileView>("movies_canvas"), 30);
  EXPECT_EQ(top(), 2 * unit());
}

TEST_F(WheelTest, ViewStaysWithinTheContent) {
  wheel(find<TileView>("movies_canvas"), 1200);
  EXPECT_EQ(top(), 0);
  // Each turn asks for ten units, about one visible height, so a hundred of them go far beyond
  // thirty tiles. The view stops where its lower edge meets the end of the grid.
  for (int i = 0; i < 100; ++i) wheel(find<TileView>("movies_canvas"), -1200);
  EXPECT_EQ(top(), grid().height() - find<TileView>("movies_canvas")->height());
}

// The search field and the status label are not part of the canvas, yet a turn over either moves
// the grid by one unit, and the two turns add up.
TEST_F(WheelTest, OverTheFilterBarTheGridScrolls) {
  wheel(find<QLineEdit>("search_entry"), -120);
  EXPECT_EQ(top(), unit());
  wheel(find<QLabel>("loading_label"), -120);
  EXPECT_EQ(top(), 2 * unit());
}

TEST_F(WheelTest, OverOtherTabsNothingScrolls) {
  click(find("btn_tab_login"));
  wheel(find<PanelFrame>("tab_login"), -360);
  wheel(find<QLineEdit>("entry_login"), -360);
  EXPECT_EQ(top(), 0);
  log_in(testing::kWelcome);
  settle();
  // The login loads the catalogue anew; the view must be at the top before the remaining turns, or
  // the checks after them would not speak of those turns.
  ASSERT_EQ(top(), 0);
  click(find("btn_tab_profile"));
  // Makes sure the profile tab really came to the front, since a turn over a hidden tab would
  // prove nothing.
  ASSERT_EQ(front_tab(), find("tab_profile"));
  wheel(find<PanelFrame>("tab_profile"), -360);
  EXPECT_EQ(top(), 0);
  wheel(find<FlatButton>("btn_tab_movies"), -360);  // the menu lies outside the movies tab
  EXPECT_EQ(top(), 0);
}

TEST_F(WheelTest, ShortContentDoesNotScroll) {
  // Of the titles numbered 1 to 30 only one contains "numer 30". The filter is applied after a
  // delay, so the test waits for the single tile before it turns the wheel.
  testing::type_into(find<QLineEdit>("search_entry"), QStringLiteral("numer 30"));
  ASSERT_TRUE(testing::wait_until([this] { return grid().tile_count() == 1; }));
  wheel(find<TileView>("movies_canvas"), -360);
  EXPECT_EQ(top(), 0);
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

// Serves an endless catalogue: every page brings five new records and
// reports a further page.
void serve_endless_catalogue(FakeService& service) {
  service.handle("movies", [](const FakeService::Request& request) {
    const int page = std::stoi(request.query_value("page").value_or("1"));
    std::vector<Json> page_records;
    for (int id = (page - 1) * 5 + 1; id <= page * 5; ++id) {
      page_records.push_back(catalogue_record(id));
    }
    FakeService::Reply reply;
    // The total is one more than the page served, so page 7 says "7 of 8" and there is always a
    // next one.
    reply.body = catalogue_page(page, page + 1, page_records).dump();
    return reply;
  });
}

// The shortest gap between two successive page requests from `since` on.
std::chrono::milliseconds shortest_gap(const FakeService& service,
                                       std::chrono::steady_clock::time_point since) {
  // Stays at the maximum when fewer than two requests arrived from `since` on, as there is then no
  // gap to measure.
  auto shortest = std::chrono::milliseconds::max();
  std::optional<std::chrono::steady_clock::time_point> previous;
  for (const auto& request : service.requests_for("movies")) {
    // An earlier request is not kept as `previous` either, so a gap that began before `since` is
    // left out.
    if (request.received < since) continue;
    if (previous) {
      shortest = std::min(shortest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        request.received - *previous));
    }
    previous = request.received;
  }
  return shortest;
}

// A search that matches nothing keeps the grid empty, so pages are fetched
// one after another, each a delay after the previous one. Logging in while a
// delayed fetch is pending must not leave a second one running beside the
// one of the new catalogue.
TEST_F(LoadingTest, LoginsWhilePagesLoadLeaveOneDelayedFetch) {
  serve_endless_catalogue(service);
  service.reply_json("login",
                     Json::parse(R"({"status": "ok", "token": "tok", "user": {"username": "o"}})"));
  start();
  click(find("btn_tab_movies"));
  testing::type_into(find<QLineEdit>("search_entry"), QStringLiteral("nic takiego nie ma"));
  click(find("btn_tab_login"));
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  // A round lasts at least 290 ms: a login after 220 ms and a logout 70 ms later. Repeating it
  // restarts the catalogue while the endless, fully filtered load is still running, which gives a
  // leftover fetch several chances to survive.
  for (int round = 0; round < 4; ++round) {
    pump(220ms);
    click(find("btn_login"));
    pump(70ms);
    click(find("btn_logout_top"));
  }
  // Taken after the last logout, so the restarts themselves, which may ask for a page at once, do
  // not count as short gaps.
  const auto since = std::chrono::steady_clock::now();
  pump(1500ms);
  const auto asked = service.requests_for("movies");
  ASSERT_GE(asked.size(), 6u);
  // Two chains of delayed fetches would mix their requests, and some would follow each other
  // sooner than the delay of a single chain allows.
  EXPECT_GE(shortest_gap(service, since), 120ms) << "two delayed fetches run side by side";
}

// While the box of a failed fetch is open its event loop runs: a resize
// across a column boundary, a wheel turn or a load check must not start a
// fetch whose box would open inside the first one.
TEST_F(LoadingTest, NoFetchWhileTheBoxOfAFailedFetchIsOpen) {
  service.reply("movies", json_reply(Json{{"status", "error"}}));
  int open_boxes = 0;
  int deepest = 0;
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    // Counts the boxes open at this moment and keeps the highest number. The counter is lowered on
    // both ways out, so one box after another stays at 1 and only a nested one gives 2.
    deepest = std::max(deepest, ++open_boxes);
    if (open_boxes > 1) {  // a box inside a box: the fault; do not go deeper
      --open_boxes;
      return;
    }
    click(find("btn_tab_movies"));
    // Each step changes the number of columns: 1000 and 1300 lie beyond 964 with four or more, 600
    // gives two and 834 three. The pause after each lets a delayed load check come due while the
    // box is still open.
    for (const int width : {1000, 600, 1300, 834}) {
      root->resize(width, root->height());
      pump(200ms);
    }
    // A wheel turn runs a load check.
    wheel(find<TileView>("movies_canvas"), -120);
    pump(200ms);
    --open_boxes;
  };
  start();
  settle();
  EXPECT_EQ(deepest, 1);
  EXPECT_EQ(dialogs->shown.size(), 1u);
  // The refusal is a standing reply, so any fetch started during the box would have been recorded
  // here as a second request.
  EXPECT_EQ(pages_asked(service).size(), 1u);

  // Once the box is closed the next check fetches again.
  dialogs->while_open = nullptr;
  click(find("btn_tab_movies"));
  wheel(find<TileView>("movies_canvas"), -120);
  settle();
  EXPECT_EQ(pages_asked(service).size(), 2u);
}

// The call for a page holds the UI thread; the status line says so before.
TEST_F(LoadingTest, LoadingStatusIsPaintedBeforeThePageIsAskedFor) {
  testing::serve_catalogue(service, 100);
  start();
  settle();
  click(find("btn_tab_movies"));
  pump(50ms);
  // Pages were already loaded at the start, so the wait below compares with this count rather than
  // with zero.
  const std::size_t pages_before = pages_asked(service).size();
  class PaintWatcher : public QObject {
   public:
    bool eventFilter(QObject* watched, QEvent* event) override {
      // The filter sees the event before the label does, so the text noted is the one about to be
      // painted. The cast holds because the watcher is installed on a QLabel only.
      if (event->type() == QEvent::Paint) painted.push_back(static_cast<QLabel*>(watched)->text());
      // False passes the event on, so the label still paints itself.
      return false;
    }
    std::vector<QString> painted;
  } watcher;
  find<QLabel>("loading_label")->installEventFilter(&watcher);
  // The wheel takes the view to the end, which asks for the next page.
  scroll_to_end();
  ASSERT_TRUE(testing::wait_until([&] { return pages_asked(service).size() > pages_before; }));
  settle();
  find<QLabel>("loading_label")->removeEventFilter(&watcher);
  // Setting the text is not enough for this check. If the label were not painted before the call
  // blocks the thread, the status of the finished page would replace the text and no paint event
  // would ever carry it.
  EXPECT_NE(std::find(watcher.painted.begin(), watcher.painted.end(),
                      QStringLiteral("Ładowanie filmów...")),
            watcher.painted.end());
}

}  // namespace
}  // namespace nuvelta
