/*
 * Drives the client against a fake service and checks the hot section that sits above the film
 * grid: placement, pixel layout, tiles, wheel scrolling, and what becomes of its rows after a
 * logout, a failed fetch or a malformed answer. Logging in is what fetches the lists, so a case
 * sets the get_hot reply first, then logs in, then pumps events until the delayed layout pass has
 * run, and only then measures. Widgets are looked up by object name, and the derived fixtures add
 * a film catalogue for scrolling or a malformed reply as parameter.
 */
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "hot/hot_row.h"
#include "hot/hot_section.h"
#include "tiles/tile_view.h"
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
using testing::pump;
using testing::wheel;

// The token makes the client count as logged in, and it comes back as "Bearer abc" in the request
// headers checked at the end.
const Json kWelcome =
    Json::parse(R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 120}})");

// Both counters derive from the id but differ: id 3 has 30 plays and 300 views.
Json hot_record(int id) {
  Json record = Json::object();
  record["id"] = id;
  record["title"] = "Hit " + std::to_string(id);
  record["description"] = "Opis " + std::to_string(id);
  record["cost"] = 5;
  record["plays"] = id * 10;
  record["views"] = id * 100;
  return record;
}

// Ids run on from first, so (30, 3) gives "Hit 30", "Hit 31" and "Hit 32".
std::vector<Json> hot_records(int first, int count) {
  std::vector<Json> records;
  for (int id = first; id < first + count; ++id) records.push_back(hot_record(id));
  return records;
}

// A nullptr argument becomes a JSON null, which the client takes as an empty list and not as a
// fault.
Json hot_reply(const Json& most_watched, const Json& trending) {
  return Json{{"status", "ok"}, {"data", {{"most_watched", most_watched}, {"trending", trending}}}};
}

// The direction isolates around each title are stripped, so that expected titles can be written as
// plain text.
std::vector<QString> titles(const HotRow* row) {
  std::vector<QString> texts;
  for (int i = 0; i < row->tile_count(); ++i) {
    texts.push_back(without_isolates(row->texts_at(i).title));
  }
  return texts;
}

// Call settle_layout after any step that schedules a layout pass and before reading sizes, or the
// old geometry is measured.
class HotTest : public AppTest {
 protected:
  // Starts, logs in with `hot` as the reply of get_hot and lets the layout
  // pass run.
  void log_in_with(const Json& hot) {
    start_and_settle();
    // The reply must be in place before the login, which sends the get_hot request itself.
    service.reply_json("get_hot", hot);
    log_in(kWelcome);
    settle_layout();
  }

  void settle_layout() {
    pump(150ms);  // the layout pass after drawing
    QApplication::processEvents();
  }

  // The movies tab's rows, as its layout holds them.
  const QBoxLayout* tab_rows() const { return qobject_cast<QBoxLayout*>(movies().layout()); }
  // An index in the tab's layout, which can be compared even while the window is hidden.
  int packed(const QWidget* widget) const { return packed_index(tab_rows(), widget); }
  bool placed() const { return movies().section_above_grid_placed(); }
  const HotData& lists() const { return hot().lists(); }
  HotRow* row(const char* name) const { return find<HotRow>(name); }
};

TEST_F(HotTest, SectionIsBuiltHiddenAndTheFilterBarLiesOnTheGrid) {
  start_and_settle();
  click(find("btn_tab_movies"));
  pump(150ms);  // the first layout pass finds the section never laid out
  EXPECT_FALSE(placed());
  EXPECT_FALSE(find<PanelFrame>("hot_wrapper")->isVisible());
  // QRect::bottom() is the last row inside the rectangle, so the first free row is one further;
  // the same + 1 recurs in the geometry checks below.
  const int filter_bottom = find<PanelFrame>("filter_bar")->geometry().bottom() + 1;
  EXPECT_EQ(find<PanelFrame>("movies_container")->geometry().top(), filter_bottom + 10);
  // The layout pass may run before the section was ever laid out, and must not log an error then.
  EXPECT_EQ(console().indexOf("Błąd update_hot_responsive_layout"), -1);

  const std::pair<const char*, QObject*> fields[] = {
      {"hot_wrapper", find<PanelFrame>("hot_wrapper")},
      {"hot_outer_canvas", find<HotOuterArea>("hot_outer_canvas")},
      {"hot_outer_frame", find<PanelFrame>("hot_outer_frame")},
      {"hot_col_1", find<HotBlock>("hot_col_1")},
      {"hot_col_2", find<HotBlock>("hot_col_2")},
      {"hot_title_1", find<ClickableLabel>("hot_title_1")},
      {"hot_title_2", find<ClickableLabel>("hot_title_2")},
      {"hot_canvas_1", find<TileView>("hot_canvas_1")},
      {"hot_canvas_2", find<TileView>("hot_canvas_2")},
      {"hot_frame_1", find<HotRow>("hot_frame_1")},
      {"hot_frame_2", find<HotRow>("hot_frame_2")},
  };
  // The typed lookup and the lookup by bare name must reach the same object, so each name belongs
  // to a widget of the expected class within the window.
  for (const auto& [name, field] : fields) {
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(root->findChild<QObject*>(QString::fromLatin1(name)), field) << name;
  }
  EXPECT_EQ(find<ClickableLabel>("hot_title_1")->text(), "🔥 Oglądane");
  EXPECT_EQ(find<ClickableLabel>("hot_title_2")->text(), "📈 Trending");
  EXPECT_EQ(find<ClickableLabel>("hot_title_1")->font(), helvetica(10, true));
  EXPECT_EQ(find<HotOuterArea>("hot_outer_canvas")->height(), 215);
  EXPECT_EQ(find<TileView>("hot_canvas_1")->height(), 170);
  EXPECT_EQ(find<TileView>("hot_canvas_1")->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_TRUE(find<HotRow>("hot_frame_1")->tiles().empty());
  EXPECT_TRUE(lists().most_watched.empty());
  EXPECT_TRUE(lists().trending.empty());
}

// Placing asks for the tab's layout, not for the screen: a hidden window, or
// another tab in front, makes no difference.
TEST_F(HotTest, PlacedImmediatelyBeforeTheGridWhetherOrNotOnScreen) {
  start_and_settle();
  service.reply_json("get_hot", hot_reply(nullptr, nullptr));
  // The window is hidden; the login is made from the keyboard.
  root->hide();
  // Taken before the login, while the section is not yet in the layout: the section must later
  // take exactly this index and push the grid one further.
  const int grid_at = packed(find<PanelFrame>("movies_container"));
  service.reply_json("login", kWelcome);
  const auto log_in_by_keys = [this] {
    testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
    testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
    QTest::keyClick(find<QLineEdit>("entry_password"), Qt::Key_Return);
  };
  log_in_by_keys();
  ASSERT_TRUE(session().is_logged_in());
  EXPECT_TRUE(placed());
  EXPECT_EQ(packed(find<PanelFrame>("hot_wrapper")), grid_at);
  EXPECT_EQ(packed(find<PanelFrame>("movies_container")), grid_at + 1);
  // Placed but not visible, because a widget inside a hidden window never counts as visible.
  EXPECT_FALSE(find<PanelFrame>("hot_wrapper")->isVisible());
  // Counted after the first placement, so a second insertion by the next login would show as one
  // item more.
  const int items = tab_rows()->count();
  log_in_by_keys();  // placed already: nothing happens
  EXPECT_EQ(tab_rows()->count(), items);

  QTest::keyClick(find<FlatButton>("btn_logout_top"), Qt::Key_Return);
  EXPECT_FALSE(placed());
  EXPECT_EQ(packed(find<PanelFrame>("movies_container")), grid_at);
  // Logging out takes the section out of the layout instead of only hiding it, so no empty item or
  // spacing stays behind.
  EXPECT_EQ(tab_rows()->count(), items - 1);
  // A second logout finds the section gone already and must not remove another item in its place.
  QTest::keyClick(find<FlatButton>("btn_logout_top"), Qt::Key_Return);
  EXPECT_EQ(tab_rows()->count(), items - 1);
}

// Placing the section lays it out at once, without waiting for the rows to
// be drawn.
TEST_F(HotTest, FirstPlacementRunsTheLayoutPass) {
  start_and_settle();
  click(find("btn_tab_movies"));
  pump(150ms);  // the pass that the tab scheduled has run
  // The rows stay empty: no pass after drawing them lays the section out.
  service.reply_json("get_hot", Json::parse(R"({"status": "error"})"));
  log_in(kWelcome);
  pump(20ms);
  // The blocks share the 754 pixels less the 20-pixel gap: (754 - 20) / 2 = 367.
  EXPECT_EQ(find<HotOuterArea>("hot_outer_canvas")->width(), 754);
  EXPECT_EQ(find<PanelFrame>("hot_outer_frame")->width(), 754);
  EXPECT_EQ(find<TileView>("hot_canvas_1")->width(), 367);
  EXPECT_EQ(find<TileView>("hot_canvas_2")->width(), 367);
}

TEST_F(HotTest, LoginShowsTheRowsBetweenTheFilterBarAndTheGrid) {
  log_in_with(Json::parse(R"({"status": "ok", "data": {"most_watched": null, "trending": [
        {"id": 1, "title": "Jeden"}, {"id": 2, "title": "Dwa"}, {"id": 3, "title": "Trzy"}]}})"));
  // The login itself brings the movies tab to the front, so nothing has to be clicked before its
  // geometry is read.
  ASSERT_EQ(front_tab(), find("tab_movies"));
  EXPECT_TRUE(placed());
  EXPECT_TRUE(find<PanelFrame>("hot_wrapper")->isVisible());
  const QRect wrapper = find<PanelFrame>("hot_wrapper")->geometry();
  // The section keeps 10 pixels to the filter bar and to the grid; while it is absent, one such
  // gap lies between those two.
  EXPECT_EQ(wrapper.top(), find<PanelFrame>("filter_bar")->geometry().bottom() + 1 + 10);
  EXPECT_EQ(find<PanelFrame>("movies_container")->geometry().top(), wrapper.bottom() + 1 + 10);
  EXPECT_EQ(wrapper.left(), 20);
  EXPECT_EQ(wrapper.right() + 1, find<MoviesTab>("tab_movies")->width() - 20);
  EXPECT_EQ(wrapper.height(), 215);

  EXPECT_TRUE(lists().most_watched.empty());
  EXPECT_TRUE(find<HotRow>("hot_frame_1")->tiles().empty());
  EXPECT_EQ(titles(find<HotRow>("hot_frame_2")), (std::vector<QString>{"Jeden", "Dwa", "Trzy"}));
  ASSERT_EQ(lists().trending.size(), 3u);
  EXPECT_EQ(find<HotRow>("hot_frame_2")->tiles()[2]->movie()->json()["title"], "Trzy");
  // Tiles stand side by side from the left, 8 pixels apart.
  EXPECT_EQ(row("hot_frame_2")->parts_at(1).frame.left(),
            row("hot_frame_2")->parts_at(0).frame.right() + 1 + 8);
  EXPECT_EQ(row("hot_frame_2")->parts_at(0).frame.width(), 98);
}

TEST_F(HotTest, TilesShowShortTextsAndTheRowsStatistic) {
  // The title of 34 characters is shown whole, while the one of 41 is cut to 31 plus three dots,
  // which makes 34 again.
  const std::string title34 = "Trzydzieści cztery znaki w tytule!";  // 34 code points
  const std::string title40 = "Czterdzieści znaków w tytule filmu, o tak";
  // Descriptions work the same way: 58 characters stay whole, and 59 become 55 plus three dots, 58
  // in all.
  const std::string description58(58, 'd');
  const std::string description59(59, 'e');
  // This record goes into both rows with different counters, so the expected 340 and 99 prove that
  // the first row shows plays and the second views.
  Json first = Json{{"id", 1},   {"title", title34}, {"description", description58},
                    {"cost", 5}, {"plays", 340},     {"views", 99}};
  Json second = Json{{"id", 2},
                     {"title", title40},
                     {"description", description59},
                     {"cost", 5},
                     {"poster_url", ""}};
  // The id is a string here, and cost and both counters are absent, which must still give a tile.
  Json third = Json{{"id", "3"}, {"title", "Z plakatem"}, {"poster_url", "posters/3.jpg"}};
  // The poster is still on its way while the tiles are looked at.
  FakeService::Reply slow_poster;
  slow_poster.delay = std::chrono::seconds(30);
  service.serve("/posters/3.jpg", slow_poster);
  ASSERT_EQ(QString::fromStdString(title40).size(), 41);
  log_in_with(hot_reply(Json::array({first, second}), Json::array({first, third})));

  const auto& row1 = find<HotRow>("hot_frame_1")->tiles();
  const auto& row2 = find<HotRow>("hot_frame_2")->tiles();
  ASSERT_EQ(row1.size(), 2u);
  ASSERT_EQ(row2.size(), 2u);
  EXPECT_EQ(row("hot_frame_1")->texts_at(0).title, fsi_pdi(QString::fromStdString(title34)));
  EXPECT_EQ(row("hot_frame_1")->texts_at(0).description, fsi_pdi(QString::fromStdString(description58)));
  EXPECT_EQ(row("hot_frame_1")->texts_at(0).meta, with_isolates("<5> PKT • <340>"));
  EXPECT_EQ(row("hot_frame_1")->texts_at(1).title,
            fsi_pdi(QString::fromStdString(title40).left(31) + QStringLiteral("...")));
  EXPECT_EQ(row("hot_frame_1")->texts_at(1).description,
            fsi_pdi(QString(55, QLatin1Char('e')) + QStringLiteral("...")));
  // A missing counter shows as a bare 0, without the isolates that surround a value taken from the
  // record.
  EXPECT_EQ(row("hot_frame_1")->texts_at(1).meta, with_isolates("<5> PKT • 0"));
  EXPECT_EQ(row("hot_frame_2")->texts_at(0).meta, with_isolates("<5> PKT • <99>"));
  EXPECT_EQ(row("hot_frame_2")->texts_at(1).meta, "0 PKT • 0");

  // No poster address: "Brak" and no download; one that is loading shows "...".
  EXPECT_EQ(row1[0]->poster_text(), "Brak");
  EXPECT_EQ(row1[1]->poster_text(), "Brak");
  EXPECT_EQ(row2[1]->poster_text(), "...");
  EXPECT_EQ(row("hot_frame_2")->parts_at(1).poster.size(), QSize(84, 118));
}

TEST_F(HotTest, EveryPartOfATileOpensItsRecordAndNothingElseDoes) {
  log_in_with(hot_reply(Json::array({hot_record(1), hot_record(2)}), nullptr));
  std::vector<Json> opened;
  QObject::connect(row("hot_frame_1"), &HotRow::details_requested, app,
                   [&](const MovieRef& movie) { opened.push_back(movie->id()); });
  // The second tile is used so that a row which opened its first record for every click would
  // fail.
  const PaintedTile* tile = row("hot_frame_1")->tiles()[1];
  const HotTileParts& parts = row("hot_frame_1")->parts_at(1);
  const QPoint points[] = {
      parts.frame.topLeft(),                 // the border
      parts.frame.topLeft() + QPoint(3, 3),  // the padding
      parts.poster.center(),                 // the poster
      parts.title.center(),                  // the title
      parts.meta.center(),                   // the meta line
  };
  for (const QPoint& point : points) click_at(find<HotRow>("hot_frame_1"), point);
  // Five points clicked must give five entries of id 2: each click opens the record once, not
  // twice and not never.
  EXPECT_EQ(opened, std::vector<Json>(std::size(points), Json(2)));
  // The description belongs to the tile too, as far as the row shows it.
  EXPECT_EQ(find<HotRow>("hot_frame_1")->tile_at(parts.description.center()), tile);
  // bottomRight() is the last pixel inside the frame, so the far corner still belongs to the tile.
  EXPECT_EQ(find<HotRow>("hot_frame_1")->tile_at(parts.frame.bottomRight()), tile);

  opened.clear();
  // The gap is 8 pixels wide, so 4 pixels left of the second frame is its middle.
  click_at(row("hot_frame_1"), QPoint(parts.frame.left() - 4, 60));    // the gap between tiles
  click_at(row("hot_frame_1"), QPoint(parts.frame.left() + 20, 2));    // above the tiles
  click_at(row("hot_frame_1"), QPoint(parts.frame.right() + 40, 60));  // past the last tile
  EXPECT_TRUE(opened.empty());
  // The last click landed beside the tiles, where the pointer must have its plain shape.
  EXPECT_EQ(find<HotRow>("hot_frame_1")->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(HotTest, LayoutPassGivesEqualBlocksAndTheGap) {
  log_in_with(hot_reply(nullptr, nullptr));
  const auto expect_blocks = [this](int total_width) {
    // ASSERT_EQ returns from this lambda only, so after a wrong width the case still goes on with
    // the next window size.
    ASSERT_EQ(find<HotOuterArea>("hot_outer_canvas")->width(), total_width);
    EXPECT_EQ(find<PanelFrame>("hot_outer_frame")->width(), total_width);
    const QRect first = find<HotBlock>("hot_col_1")->geometry();
    const QRect second = find<HotBlock>("hot_col_2")->geometry();
    EXPECT_EQ(first.left(), 0);
    EXPECT_EQ(second.left(), first.right() + 1 + 20);
    EXPECT_EQ(second.right() + 1, total_width);
    // An odd remainder cannot be halved: at 921 the blocks share 901 pixels, so one is a pixel
    // wider than the other.
    EXPECT_LE(std::abs(first.width() - second.width()), 1);
    EXPECT_EQ(find<TileView>("hot_canvas_1")->width(), first.width());
    EXPECT_EQ(find<TileView>("hot_canvas_2")->width(), second.width());
  };
  // The default window: the content area and the section each keep 20
  // pixels free on both sides.
  expect_blocks(754);
  EXPECT_EQ(find<HotBlock>("hot_col_1")->width(), 367);
  EXPECT_EQ(find<HotBlock>("hot_col_1")->sizeHint().width(), 367);

  // The free margins take 80 pixels in all, 40 on each side, so a window of 1001 leaves 921 for
  // the section.
  root->resize(1001, 1194);
  settle_layout();
  expect_blocks(921);

  // Narrower than 660: the blocks are narrower than 320, still equal, and
  // the section stays within the tab.
  root->resize(500, 1194);
  settle_layout();
  EXPECT_EQ(root->width(), 500);
  expect_blocks(420);
  // (420 - 20) / 2 = 200, below the 320 that the block still reports as its size hint.
  EXPECT_EQ(find<HotBlock>("hot_col_1")->width(), 200);
  EXPECT_EQ(find<HotBlock>("hot_col_1")->sizeHint().width(), 320);
  EXPECT_LE(find<PanelFrame>("hot_wrapper")->geometry().right() + 1,
            find<MoviesTab>("tab_movies")->width());
  // A larger minimum here would keep the window from shrinking to 500 at all.
  EXPECT_LE(find<MoviesTab>("tab_movies")->minimumSizeHint().width(), 500);
}

// Adds a catalogue of 15 films, so that the grid is taller than its view and a wheel turn that
// reaches it can be seen.
class HotWheelTest : public HotTest {
 protected:
  void SetUp() override {
    std::vector<Json> records;
    for (int id = 1; id <= 15; ++id) records.push_back(testing::movie_record(id));
    service.reply_json("movies", testing::catalogue_page(1, 1, records));
  }

  int first_row() const { return find<TileView>("hot_canvas_1")->view_start(); }
  int second_row() const { return find<TileView>("hot_canvas_2")->view_start(); }
  int grid_top() const { return find<TileView>("movies_canvas")->view_start(); }
};

TEST_F(HotWheelTest, ShiftAndTheWheelMoveTheRowUnderThePointerByAFifth) {
  // Twenty tiles of 106 pixels each overflow a view 367 wide, while two take 212 and fit, so only
  // the first row has room to move.
  log_in_with(hot_reply(hot_records(1, 20), hot_records(100, 2)));
  // Integer division turns 367 / 10 into 36; one wheel step is two such units, 72 pixels, about a
  // fifth of the view.
  const int unit = find<TileView>("hot_canvas_1")->viewport()->width() / 10;
  ASSERT_EQ(unit, 36);
  const QPoint on_tile = row("hot_frame_1")->parts_at(1).poster.center();

  wheel(find<HotRow>("hot_frame_1"), on_tile, -120, true);
  EXPECT_EQ(first_row(), 2 * unit);
  // However large the delta, one event moves one step.
  wheel(find<TileView>("hot_canvas_1"), -960, true);
  EXPECT_EQ(first_row(), 4 * unit);
  wheel(find<TileView>("hot_canvas_1"), 120, true);
  EXPECT_EQ(first_row(), 2 * unit);
  EXPECT_EQ(second_row(), 0);
  EXPECT_EQ(grid_top(), 0);

  // The view stops at the first and at the last tile.
  for (int turn = 0; turn < 5; ++turn) wheel(find<TileView>("hot_canvas_1"), 120, true);
  EXPECT_EQ(first_row(), 0);
  // Forty steps of 72 are 2880 pixels, more than the whole row of 20 x 106 = 2120, so the end is
  // certain to be reached.
  for (int turn = 0; turn < 40; ++turn) wheel(find<TileView>("hot_canvas_1"), -120, true);
  EXPECT_EQ(first_row(),
            row("hot_frame_1")->width() - find<TileView>("hot_canvas_1")->viewport()->width());

  // A row whose tiles all fit does not move, on its tiles or beside them.
  wheel(find<HotRow>("hot_frame_2"), row("hot_frame_2")->parts_at(0).poster.center(), -120, true);
  wheel(find<TileView>("hot_canvas_2"), QPoint(find<TileView>("hot_canvas_2")->width() - 10, 60), -120, true);
  EXPECT_EQ(second_row(), 0);
}

TEST_F(HotWheelTest, ShiftAndTheWheelElsewhereMoveNothing) {
  // Both rows overflow, so a row that stays still does so because of where the pointer is and not
  // for lack of room.
  log_in_with(hot_reply(hot_records(1, 20), hot_records(100, 20)));
  // Ten pixels past the first block is the middle of the 20-pixel gap, where neither row may take
  // the event.
  const QPoint gap(find<HotBlock>("hot_col_1")->geometry().right() + 10, 100);
  wheel(find<ClickableLabel>("hot_title_1"), -120, true);
  wheel(find<ClickableLabel>("hot_title_2"), -120, true);
  wheel(find<PanelFrame>("hot_outer_frame"), gap, -120, true);
  wheel(find<TileView>("movies_canvas"), -120, true);
  wheel(find<PanelFrame>("filter_bar"), -120, true);
  EXPECT_EQ(first_row(), 0);
  EXPECT_EQ(second_row(), 0);
  EXPECT_EQ(grid_top(), 0);
}

TEST_F(HotWheelTest, TheWheelWithoutShiftOverTheSectionScrollsTheGrid) {
  log_in_with(hot_reply(hot_records(1, 20), hot_records(100, 20)));
  // Without this the grid could not scroll, and the checks below would say nothing about who
  // received the wheel.
  ASSERT_GT(AppTest::grid().height(), find<TileView>("movies_canvas")->height());
  wheel(find<HotRow>("hot_frame_1"), row("hot_frame_1")->parts_at(0).poster.center(), -120, false);
  EXPECT_GT(grid_top(), 0);
  // Turning back over the other row shows that both rows pass a plain wheel on to the grid.
  wheel(find<HotRow>("hot_frame_2"), row("hot_frame_2")->parts_at(1).title.center(), 120, false);
  EXPECT_EQ(grid_top(), 0);
  EXPECT_EQ(first_row(), 0);
  EXPECT_EQ(second_row(), 0);
}

TEST_F(HotTest, LogoutHidesTheSectionAndTheNextLoginRedrawsOrKeepsTheRows) {
  log_in_with(hot_reply(hot_records(1, 2), hot_records(10, 1)));
  click(find<FlatButton>("btn_logout_top"));
  EXPECT_FALSE(placed());
  EXPECT_FALSE(find<PanelFrame>("hot_wrapper")->isVisible());
  // The tiles and the lists stay.
  EXPECT_EQ(titles(find<HotRow>("hot_frame_1")), (std::vector<QString>{"Hit 1", "Hit 2"}));
  EXPECT_EQ(lists().trending.size(), 1u);

  service.reply_json("get_hot", hot_reply(hot_records(20, 1), hot_records(30, 3)));
  log_in(kWelcome);
  settle_layout();
  EXPECT_TRUE(placed());
  EXPECT_TRUE(find<PanelFrame>("hot_wrapper")->isVisible());
  // The new list replaces the tiles of the last session; "Hit 1" and "Hit 2" must not remain
  // beside it.
  EXPECT_EQ(titles(find<HotRow>("hot_frame_1")), (std::vector<QString>{"Hit 20"}));
  EXPECT_EQ(titles(find<HotRow>("hot_frame_2")), (std::vector<QString>{"Hit 30", "Hit 31", "Hit 32"}));

  click(find<FlatButton>("btn_logout_top"));
  FakeService::Reply failure;
  failure.status = 500;
  service.reply("get_hot", failure);
  // Remembering the length limits the search below to what this login writes to the console.
  const qsizetype console_before = console().size();
  log_in(kWelcome);
  settle_layout();
  // A failed fetch does not stop the placement: the section returns with the rows of the login
  // before.
  EXPECT_TRUE(placed());
  EXPECT_EQ(titles(find<HotRow>("hot_frame_1")), (std::vector<QString>{"Hit 20"}));
  EXPECT_EQ(titles(find<HotRow>("hot_frame_2")).size(), 3u);
  EXPECT_NE(console().mid(console_before).indexOf("Nie udało się pobrać sekcji HOT\n"), -1);
}

TEST_F(HotTest, FailedFetchAtTheFirstLoginShowsTwoEmptyRowsAndAConsoleLine) {
  start_and_settle();
  service.reply_json("get_hot", Json::parse(R"({"status": "error", "message": "nie"})"));
  log_in(kWelcome);
  settle_layout();
  EXPECT_TRUE(find<PanelFrame>("hot_wrapper")->isVisible());
  EXPECT_TRUE(find<ClickableLabel>("hot_title_1")->isVisible());
  EXPECT_TRUE(find<ClickableLabel>("hot_title_2")->isVisible());
  EXPECT_TRUE(find<HotRow>("hot_frame_1")->tiles().empty());
  EXPECT_TRUE(find<HotRow>("hot_frame_2")->tiles().empty());
  // The line ends right after HOT, so the service's message "nie" is not added to it; malformed
  // lists log a colon and a detail instead.
  EXPECT_NE(console().indexOf("Nie udało się pobrać sekcji HOT\n"), -1);
  // The box of the login is the only one: a failed fetch of the lists reports to the console and
  // does not interrupt the user.
  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
}

class MalformedHotTest : public HotTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(MalformedHotTest, LeavesBothRowsAsTheyWere) {
  log_in_with(hot_reply(hot_records(1, 2), hot_records(10, 1)));
  // The tile pointers are copied before the second login, so comparing them later shows that the
  // same tiles were kept and not rebuilt with equal texts.
  const std::vector<PaintedTile*> first(row("hot_frame_1")->tiles());
  const std::vector<PaintedTile*> second(row("hot_frame_2")->tiles());
  click(find<FlatButton>("btn_logout_top"));
  service.reply_json("get_hot", Json::parse(GetParam()));
  const qsizetype console_before = console().size();
  log_in(kWelcome);
  settle_layout();
  EXPECT_EQ(find<HotRow>("hot_frame_1")->tiles(), first);
  EXPECT_EQ(find<HotRow>("hot_frame_2")->tiles(), second);
  EXPECT_EQ(lists().most_watched.size(), 2u);
  EXPECT_EQ(lists().trending.size(), 1u);
  EXPECT_NE(console().mid(console_before).indexOf("Nie udało się pobrać sekcji HOT: "), -1);
}

// The last two replies pair a usable most_watched with a broken trending, so drawing the first
// list before the second is checked would be caught; the first has text where the lists belong.
INSTANTIATE_TEST_SUITE_P(
    Replies, MalformedHotTest,
    ::testing::Values(
        R"({"status": "ok", "data": "hot"})",
        R"({"status": "ok", "data": {"most_watched": [{"id": 5}], "trending": 7}})",
        R"({"status": "ok", "data": {"most_watched": [{"id": 5}], "trending": [1]}})"));

TEST_F(HotTest, ARowOfTenThousandRecordsReachesItsLastTile) {
  log_in_with(hot_reply(hot_records(1, 10'000), nullptr));
  HotRow* first = row("hot_frame_1");
  ASSERT_EQ(first->tile_count(), 10'000);
  // Each tile takes 98 pixels of frame and 8 of gap, 106 in all, so the row is 1,060,000 pixels
  // wide, with a gap counted after the last tile too.
  EXPECT_EQ(first->width(), 10'000 * 106);
  auto* view = find<TileView>("hot_canvas_1");
  QScrollBar* bar = view->horizontalScrollBar();
  EXPECT_EQ(bar->maximum(), first->width() - view->viewport()->width());
  // From the keyboard: the focus mark along the whole row to its last tile.
  first->setFocus(Qt::TabFocusReason);
  // The mark starts on index 0, so 9,999 presses bring it to the last of the 10,000 tiles.
  for (int i = 1; i < 10'000; ++i) QTest::keyClick(first, Qt::Key_Right);
  ASSERT_EQ(first->focus_index(), 9'999);
  const PaintedTile* last = first->tiles().back();
  const QPoint poster = first->parts_at(9'999).poster.center();
  // Tile rectangles are in the row's coordinates, so the point goes through global ones to the
  // viewport; lying inside it proves that the view followed the focus.
  const QPoint in_view = view->viewport()->mapFromGlobal(first->mapToGlobal(poster));
  EXPECT_TRUE(view->viewport()->rect().contains(in_view));
  EXPECT_EQ(first->tile_at(poster), last);
}

// A login whose reply leaves the client counting as logged out still fetches
// the lists and draws them; the section stays hidden.
TEST_F(HotTest, LoginWithoutATokenDrawsTheRowsIntoTheHiddenSection) {
  start_and_settle();
  service.reply_json("get_hot", hot_reply(hot_records(1, 2), nullptr));
  log_in(Json::parse(R"({"status": "ok", "user": {"username": "ola"}})"));
  settle_layout();
  const auto requests = service.requests_for("get_hot");
  // Exactly one request is asserted first, because the next line reads the element at index 0.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0].header("Authorization").has_value());
  EXPECT_FALSE(placed());
  EXPECT_EQ(find<HotRow>("hot_frame_1")->tiles().size(), 2u);
  // The profile is not asked for without a token, unlike the hot lists, which are fetched with no
  // Authorization header.
  EXPECT_TRUE(service.requests_for("profile").empty());
}

// What a person sees on the wire when logging in: the box first, then the
// catalogue from page 1 with the token, the profile, the hot lists, and the
// movies tab last.
TEST_F(HotTest, LoginAsksForCatalogueProfileAndHotListsInOrder) {
  start_and_settle();
  service.reply_json("login", kWelcome);
  service.reply_json("profile", Json::parse(R"({"status": "ok", "user": {"username": "ola"}})"));
  service.reply_json("get_hot", hot_reply(nullptr, nullptr));
  // Drops whatever the start of the client requested, so that index 0 below is the login.
  service.clear_requests();
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));

  std::vector<std::string> during_box;
  // Runs while the success box is open; the 200 ms give a request sent too early time to arrive,
  // and only the login may be there by then.
  dialogs->while_open = [&](const testing::FakeDialogs::Shown&) {
    pump(200ms);
    for (const auto& request : service.requests()) during_box.push_back(request.endpoint());
  };
  std::vector<std::chrono::steady_clock::time_point> movies_in_front;
  auto* stack = qobject_cast<QStackedLayout*>(find("content_container")->layout());
  // Notes the moment the movies tab comes to the front, to be compared with the arrival of the
  // last request.
  QObject::connect(stack, &QStackedLayout::currentChanged, app, [&](int) {
    if (front_tab() == find("tab_movies")) {
      movies_in_front.push_back(std::chrono::steady_clock::now());
    }
  });
  click(find<FlatButton>("btn_login"));
  // The callback refers to local variables of this case, so it is cleared as soon as the login is
  // done.
  dialogs->while_open = nullptr;

  EXPECT_EQ(boxes(), std::vector<QString>{"Sukces: Zalogowano pomyślnie!"});
  EXPECT_EQ(during_box, std::vector<std::string>{"login"});
  const auto requests = service.requests();
  // At least four, since further requests may follow; stopping here keeps the indexing below
  // within the vector.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(requests[0].endpoint(), "login");
  EXPECT_EQ(requests[1].endpoint(), "movies");
  EXPECT_EQ(requests[1].query_value("page"), "1");
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer abc");
  EXPECT_EQ(requests[2].endpoint(), "profile");
  EXPECT_EQ(requests[2].header("Authorization"), "Bearer abc");
  EXPECT_EQ(requests[3].endpoint(), "get_hot");
  EXPECT_EQ(requests[3].header("Authorization"), "Bearer abc");
  ASSERT_EQ(movies_in_front.size(), 1u);
  // The tab may change only after the service has received the get_hot request, which puts the
  // switch last in the sequence.
  EXPECT_GT(movies_in_front[0], requests[3].received);
  EXPECT_EQ(front_tab(), find("tab_movies"));
}

}  // namespace
}  // namespace nuvelta
