#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QLineEdit>
#include <QMenu>
#include <QStackedLayout>
#include <QTest>
#include <QAccessible>

#include <gtest/gtest.h>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "catalogue/tile_layout.h"
#include "tiles/tile_paint.h"
#include "catalogue/poster_loader.h"
#include "catalogue_fixture.h"
#include "kit/buttons.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "support/fsi_pdi.h"
#include "tiles/near_posters.h"
#include "tiles/tile_view.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::catalogue_record;
using testing::CatalogueTest;
using testing::pump;
using testing::wait_until;

class GridTest : public CatalogueTest {
 protected:
  PaintedTile* tile(int index) const { return grid().tile(index); }
  TileParts parts(int index) const { return grid().parts_at(index); }
  QString title_text(int index) const { return tile(index)->movie()->tile_texts().title; }
  QString info_text(int index) const { return tile(index)->movie()->tile_texts().info; }
  // Logs in with a profile whose purchases are the titles `owned`.
  void log_in_owning(const Json& owned) {
    Json profile = Json::parse(R"({"status": "ok", "user": {"username": "ola"}})");
    profile["my_movies"] = Json::array();
    for (const Json& id : owned) profile["my_movies"].push_back({{"id", id}});
    service.reply_json("profile", profile);
    log_in(testing::kWelcome);
    settle();
  }

  void resize_window(int width) {
    root->resize(width, root->height());
    pump(30ms);
  }

  std::vector<Json> records(int count) {
    std::vector<Json> list;
    for (int id = 1; id <= count; ++id) list.push_back(catalogue_record(id));
    return list;
  }
};

struct WidthCase {
  int window_width;
  int columns;
};

class ColumnThresholdTest : public GridTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(ColumnThresholdTest, ColumnCountFollowsTheWindowWidth) {
  show_records({catalogue_record(1)});
  resize_window(GetParam().window_width);
  EXPECT_EQ(find<TileView>("movies_canvas")->width(), GetParam().window_width - 60);
  EXPECT_EQ(grid().weighted_columns(), GetParam().columns) << GetParam().window_width;
}

// The borders fit one column per 226 pixels of canvas: 512 - 60 = 452 is twice 226, while 511
// leaves 451 and one column; 964 - 60 = 904 is four times 226. At 3000 that would be 13 columns,
// but the count stops at 8.
INSTANTIATE_TEST_SUITE_P(Widths, ColumnThresholdTest,
                         ::testing::Values(WidthCase{834, 3}, WidthCase{511, 1}, WidthCase{512, 2},
                                           WidthCase{737, 2}, WidthCase{738, 3}, WidthCase{963, 3},
                                           WidthCase{964, 4}, WidthCase{1641, 6},
                                           WidthCase{1642, 7}, WidthCase{3000, 8}));

TEST_F(GridTest, SevenRecordsInThreeColumns) {
  show_records(records(7));
  ASSERT_EQ(grid().tile_count(), 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(grid().row_of(i), i / 3);
    EXPECT_EQ(grid().column_of(i), i % 3);
  }
  // Columns share the width equally; tiles fill their cells; rows are as high
  // as their tallest tile.
  const QRect first = parts(0).frame;
  const QRect second = parts(1).frame;
  const QRect seventh = parts(6).frame;
  EXPECT_EQ(first.width(), second.width());
  EXPECT_EQ(first.x(), 8);
  EXPECT_EQ(second.x() - first.right() - 1, 16);
  EXPECT_EQ(seventh.x(), first.x());
  EXPECT_GT(seventh.y(), parts(3).frame.bottom());
  EXPECT_EQ(grid().height(), seventh.bottom() + 1 + 8);
}

TEST_F(GridTest, RowsTakeTheHeightOfTheirTallestTile) {
  Json tall = catalogue_record(2);
  tall["title"] = "Tytuł tak długi, że zawija się na kilka linii w kafelku siatki filmów";
  show_records({catalogue_record(1), tall, catalogue_record(3)});
  EXPECT_EQ(parts(0).frame.height(), parts(1).frame.height());
  EXPECT_GT(parts(1).title.height(), parts(0).title.height());
  // Texts wrap at 210 pixels and start at the left edge of the tile's inside.
  EXPECT_EQ(parts(1).title.x(), parts(1).frame.x() + 11);
}

TEST_F(GridTest, TileTextsAndPosterPlaceholders) {
  Json with_poster = catalogue_record(1);
  with_poster["poster_url"] = "posters/1.jpg";
  Json blank_poster = catalogue_record(2);
  blank_poster["poster_url"] = "   ";
  Json bare = Json::object();
  bare["title"] = "";
  // The poster is still on its way while the tiles are looked at.
  testing::FakeService::Reply slow_poster;
  slow_poster.delay = 30s;
  service.serve("/posters/1.jpg", slow_poster);
  show_records({with_poster, blank_poster, bare});
  EXPECT_EQ(tile(0)->poster_text(), "Ładowanie plakatu...");
  EXPECT_EQ(tile(1)->poster_text(), "Brak plakatu");
  EXPECT_EQ(tile(2)->poster_text(), "Brak plakatu");
  EXPECT_EQ(title_text(0), fsi_pdi("Film numer 1"));
  EXPECT_EQ(info_text(0), with_isolates("<Komedia> • <10> PKT • Odtworzenia: <1>"));
  EXPECT_EQ(title_text(2), "");
  EXPECT_EQ(info_text(2), "Brak gatunku • 0 PKT • Odtworzenia: 0");
}

TEST_F(GridTest, OwnedBadgeComparesIdsAsJsonValues) {
  Json as_float = catalogue_record(0);
  as_float["id"] = 7.0;
  Json as_text = catalogue_record(0);
  as_text["id"] = "7";
  show_records({as_float, as_text, catalogue_record(8)});
  log_in_owning(Json::array({7}));
  EXPECT_TRUE(grid().owned_at(0));
  EXPECT_FALSE(grid().owned_at(1));
  EXPECT_FALSE(grid().owned_at(2));
  // The badge sits 8 pixels in from the poster's top-left corner.
  EXPECT_EQ(parts(0).badge.topLeft(), parts(0).poster.topLeft() + QPoint(8, 8));
}

class ClickTest : public GridTest {
 protected:
  void SetUp() override {
    Json no_id = catalogue_record(0);
    no_id.erase("id");
    show_records({catalogue_record(5), no_id});
    service.reply_json("stream", Json::parse(R"({"status": "error", "message": "Nie"})"));
    log_in_owning(Json::array({5}));
    // What the grid asks for, as the title actions hear it.
    QObject::connect(&grid(), &MovieGrid::details_requested, app,
                     [this](const MovieRef& movie) { details.push_back(movie); });
    QObject::connect(&grid(), &MovieGrid::stream_requested, app,
                     [this](const Json& id) { streamed.push_back(id); });
  }

  void click(QPoint point) { testing::click_at(&grid(), point); }

  std::vector<MovieRef> details;
  std::vector<Json> streamed;
};

TEST_F(ClickTest, FramePosterAndDetailsButtonOpenTheDetails) {
  const TileParts parts = grid().parts_at(0);
  for (const QPoint point :
       {parts.frame.topLeft() + QPoint(2, 2), parts.poster.center(),
        parts.poster.bottomLeft() + QPoint(3, -3), parts.details_button.center(),
        QPoint(parts.frame.center().x(), parts.frame.bottom() - 2)}) {
    click(point);
  }
  ASSERT_EQ(details.size(), 5u);
  for (const auto& movie : details) EXPECT_EQ(movie->id(), Json(5));
  EXPECT_TRUE(streamed.empty());
}

TEST_F(ClickTest, TextsBadgeAndButtonRowDoNothing) {
  const TileParts parts = grid().parts_at(0);
  ASSERT_TRUE(grid().owned_at(0));
  for (const QPoint point :
       {parts.title.center(), parts.info.center(), parts.description.center(), parts.badge.center(),
        QPoint(parts.details_button.right() + 3, parts.button_row.center().y()), QPoint(3, 3)}) {
    click(point);
  }
  EXPECT_TRUE(details.empty());
  EXPECT_TRUE(streamed.empty());
}

TEST_F(ClickTest, OpenStreamsTheIdOrTheEmptyStringWithoutOne) {
  click(parts(0).open_button.center());
  click(parts(1).open_button.center());
  ASSERT_EQ(streamed.size(), 2u);
  EXPECT_EQ(streamed[0], Json(5));
  EXPECT_EQ(streamed[1], Json(""));
}

TEST_F(ClickTest, HandCursorOverTheButtonsOnly) {
  const auto move_to = [this](QPoint point) {
    QMouseEvent move(QEvent::MouseMove, point, grid().mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&grid(), &move);
    return grid().cursor().shape();
  };
  EXPECT_EQ(move_to(parts(0).details_button.center()), Qt::PointingHandCursor);
  EXPECT_EQ(move_to(parts(0).open_button.center()), Qt::PointingHandCursor);
  EXPECT_EQ(move_to(parts(0).title.center()), Qt::ArrowCursor);
  EXPECT_EQ(move_to(parts(0).poster.center()), Qt::ArrowCursor);
}

TEST_F(GridTest, ResizeWithinAThresholdKeepsTheTiles) {
  show_records(records(4));
  QPointer<PaintedTile> first = tile(0);
  resize_window(850);
  pump(50ms);
  EXPECT_FALSE(first.isNull()) << "no rebuild while the count stays 3";
  EXPECT_EQ(grid().width(), 850 - 60);
  resize_window(964);
  EXPECT_TRUE(first.isNull()) << "4 columns rebuild the grid";
  EXPECT_EQ(grid().weighted_columns(), 4);
  EXPECT_EQ(grid().row_of(3), 0);
}

TEST_F(GridTest, RebuildKeepsTheScrollPosition) {
  show_records(records(30), [](AppOptions& options) { options.search_delay = 0ms; });
  auto* view = find<TileView>("movies_canvas");
  testing::wheel(view, -600);  // five units down
  const int top = view->view_start();
  ASSERT_GT(top, 0);
  // Choosing "Wszystkie" again applies the filters, whose result is the
  // same list: the tiles stay where they are.
  QPointer<PaintedTile> first = tile(0);
  find<QMenu>("genre_menu_widget")->actions().front()->trigger();
  EXPECT_FALSE(first.isNull());
  EXPECT_EQ(view->view_start(), top);
  // A genre rebuilds the grid, and so does "Wszystkie" after it; the view
  // stays where it was.
  for (QAction* action : find<QMenu>("genre_menu_widget")->actions()) {
    if (action->text().contains(QStringLiteral("Dramat"))) action->trigger();
  }
  ASSERT_EQ(grid().tile_count(), 10);
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(view->view_start(), top);
  find<QMenu>("genre_menu_widget")->actions().front()->trigger();
  ASSERT_EQ(grid().tile_count(), 30);
  EXPECT_EQ(view->view_start(), top);
  // A shorter content pulls the view back to stay within it.
  testing::type_into(find<QLineEdit>("search_entry"), QStringLiteral("numer 30"));
  ASSERT_TRUE(wait_until([this] { return grid().tile_count() == 1; }));
  EXPECT_EQ(view->view_start(), 0);
}

// A key released in the search field whose text stays as it was (a Tab or
// a shortcut that lands there) applies the filters to the same list: the
// tiles, the focus mark and what a screen reader knows of them stay.
TEST_F(GridTest, ASearchThatKeepsTheListKeepsTheTiles) {
  show_records(records(12), [](AppOptions& options) { options.search_delay = 0ms; });
  QPointer<PaintedTile> fifth = tile(4);
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid());
  QAccessibleInterface* child = list->child(4);
  auto* search = find<QLineEdit>("search_entry");
  search->setFocus(Qt::TabFocusReason);
  QTest::keyClick(search, Qt::Key_Control);
  QTest::keyClick(search, Qt::Key_Shift);
  // "film" lets every record through.
  testing::type_into(search, QStringLiteral("film"));
  pump(100ms);
  ASSERT_EQ(grid().tile_count(), 12);
  EXPECT_FALSE(fifth.isNull());
  EXPECT_EQ(list->child(4), child);
}

// A movies tab that was never put on the screen fetches its catalogue when
// told to and lays it out in one column: an unlaid view counts as one pixel
// wide.
TEST_F(GridTest, GridOfAWindowNotYetShownHasOneColumn) {
  service.reply_json("movies", testing::catalogue_page(1, 1, {catalogue_record(1)}));
  Session session;
  ServiceOptions service_options;
  service_options.base_url = service.base_url();
  ServiceGateway gateway(service_options, session);
  QueuedPosterLoader posters({}, gateway);
  NearPosters near(posters);
  MoviesTab unshown({}, gateway, session, *dialogs, near);
  unshown.start_over();
  const auto* unshown_grid = unshown.findChild<MovieGrid*>(QStringLiteral("scrollable_frame"));
  ASSERT_NE(unshown_grid, nullptr);
  EXPECT_EQ(unshown.feed().records().size(), 1u);
  EXPECT_EQ(unshown_grid->tile_count(), 1);
  EXPECT_EQ(unshown_grid->weighted_columns(), 1);
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

// A word wider than a tile is broken at the tile's width: it neither widens
// its column nor squeezes the others.
TEST_F(GridTest, LongUnbrokenWordsAreBrokenAtTheTileWidth) {
  Json long_word = catalogue_record(2);
  long_word["title"] = std::string(300, 'W');
  long_word["description"] = "https://example.test/" + std::string(200, 'x');
  Json huge_word = catalogue_record(3);
  huge_word["title"] = std::string(200'000, 'M');
  show_records({catalogue_record(1), long_word, huge_word});
  ASSERT_EQ(grid().tile_count(), 3);
  const int width = parts(0).frame.width();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(parts(i).frame.width(), width) << i;
  // A title takes two lines at most, however long it is.
  EXPECT_EQ(parts(1).title.height(), 2 * parts(0).title.height());
  EXPECT_EQ(parts(2).title.height(), 2 * parts(0).title.height());
  EXPECT_EQ(parts(1).frame.x() - parts(0).frame.right() - 1, 16);
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

// Every tile has the same size, so that where each lies is arithmetic: a
// text longer than its lines ends in "…", and rows are alike.
TEST_F(GridTest, EveryTileHasOneSizeAndLongTextsEndInAnEllipsis) {
  Json long_texts = catalogue_record(2);
  long_texts["title"] = "Tytuł tak długi, że nie mieści się w dwóch liniach kafelka siatki filmów, "
                        "choć mógłby";
  long_texts["genre"] = "Gatunek o nazwie dłuższej niż jedna linia kafelka";
  show_records({catalogue_record(1), long_texts, catalogue_record(3), catalogue_record(4)});
  ASSERT_EQ(grid().tile_count(), 4);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(parts(i).frame.size(), parts(0).frame.size()) << i;
  EXPECT_EQ(parts(3).frame.top() - parts(0).frame.top(), grid().row_height());
  EXPECT_EQ(grid().height(), 2 * grid().row_height());
  // The long title takes its two lines and the info line its one; their
  // ends are cut, and what they say is whole for a screen reader.
  EXPECT_EQ(parts(1).title.height(), 2 * parts(0).title.height());
  EXPECT_EQ(parts(1).info.height(), parts(0).info.height());
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&grid());
  EXPECT_TRUE(list->child(1)->text(QAccessible::Name).startsWith(
      QStringLiteral("Tytuł tak długi, że nie mieści się w dwóch liniach kafelka siatki filmów, "
                     "choć mógłby")));
  // A block of text cut to its lines is as high as those lines.
  const QFont font = tile_fonts().title;
  const TextBlock cut(QString(400, QLatin1Char('W')), font, kTileWidth, kTileTitleLines);
  EXPECT_EQ(cut.size().height(), text_lines_height(font, kTileTitleLines));
  const TextBlock whole(QStringLiteral("Krótki"), font, kTileWidth, kTileTitleLines);
  EXPECT_EQ(whole.size().height(), text_lines_height(font, 1));
}

}  // namespace
}  // namespace nuvelta
