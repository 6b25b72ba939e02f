/*
 * Shows chosen records in the grid and checks the columns, the geometry and texts of the tiles,
 * the clicks they take and what survives a rebuild. The window's width decides the column count,
 * and each tile's parts() give rectangles in the grid's coordinates, which serve both as
 * measurements and as points to click. A change of columns or a new filter run can replace the
 * tiles, so tile(index) is looked up afresh after such a step.
 */
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedLayout>

#include <gtest/gtest.h>

#include "catalogue/movie_grid.h"
#include "catalogue_fixture.h"
#include "support/fsi_pdi.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::catalogue_record;
using testing::CatalogueTest;
using testing::pump;
using testing::wait_until;

class GridTest : public CatalogueTest {
 protected:
  void SetUp() override { start_and_settle(); }

  // Throws on an index past the last tile. The pointer goes stale when the grid is rebuilt.
  MovieTile* tile(std::size_t index) const { return app->scrollable_frame->tiles().at(index); }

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
  resize_window(GetParam().window_width);
  EXPECT_EQ(app->movies_canvas->width(), GetParam().window_width - 60);
  EXPECT_EQ(app->current_cols, GetParam().columns) << GetParam().window_width;
  EXPECT_EQ(app->get_movie_grid_columns(), GetParam().columns);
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
  ASSERT_EQ(app->scrollable_frame->tiles().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    // Filled row by row: index 6 falls in row 6 / 3 = 2, column 0.
    EXPECT_EQ(tile(i)->row(), static_cast<int>(i / 3));
    EXPECT_EQ(tile(i)->column(), static_cast<int>(i % 3));
  }
  // Columns share the width equally; tiles fill their cells; rows are as high
  // as their tallest tile.
  const QRect first = tile(0)->parts().frame;
  const QRect second = tile(1)->parts().frame;
  const QRect seventh = tile(6)->parts().frame;
  EXPECT_EQ(first.width(), second.width());
  EXPECT_EQ(first.x(), 8);
  // QRect::right() is the last pixel inside, hence the - 1; bottom() below needs its + 1 for the
  // same reason. The 16 are twice the 8 at the outer edge.
  EXPECT_EQ(second.x() - first.right() - 1, 16);
  EXPECT_EQ(seventh.x(), first.x());
  EXPECT_GT(seventh.y(), tile(3)->parts().frame.bottom());
  EXPECT_EQ(app->scrollable_frame->height(), seventh.bottom() + 1 + 8);
}

TEST_F(GridTest, RowsTakeTheHeightOfTheirTallestTile) {
  Json tall = catalogue_record(2);
  tall["title"] = "Tytuł tak długi, że zawija się na kilka linii w kafelku siatki filmów";
  show_records({catalogue_record(1), tall, catalogue_record(3)});
  EXPECT_EQ(tile(0)->parts().frame.height(), tile(1)->parts().frame.height());
  EXPECT_GT(tile(1)->parts().title.height(), tile(0)->parts().title.height());
  // Texts wrap at 210 pixels and start at the left edge of the tile's inside.
  EXPECT_EQ(tile(1)->parts().title.x(), tile(1)->parts().frame.x() + 11);
}

TEST_F(GridTest, TileTextsAndPosterPlaceholders) {
  Json with_poster = catalogue_record(1);
  with_poster["poster_url"] = "posters/1.jpg";
  Json blank_poster = catalogue_record(2);
  blank_poster["poster_url"] = "   ";
  Json bare = Json::object();
  bare["title"] = "";
  // A poster address that is blank after trimming counts as none, just as a missing one does, so
  // the first tile alone announces a load.
  show_records({with_poster, blank_poster, bare});
  EXPECT_EQ(tile(0)->poster_text(), "Ładowanie plakatu...");
  EXPECT_EQ(tile(1)->poster_text(), "Brak plakatu");
  EXPECT_EQ(tile(2)->poster_text(), "Brak plakatu");
  EXPECT_EQ(tile(0)->title_text(), fsi_pdi("Film numer 1"));
  // Each value taken from the record is isolated on its own, so its writing direction cannot
  // disturb the separators; the fallback texts of the bare record carry no isolates.
  EXPECT_EQ(tile(0)->info_text(), with_isolates("<Komedia> • <10> PKT • Odtworzenia: <1>"));
  EXPECT_EQ(tile(2)->title_text(), "");
  EXPECT_EQ(tile(2)->info_text(), "Brak gatunku • 0 PKT • Odtworzenia: 0");
}

TEST_F(GridTest, OwnedBadgeComparesIdsAsJsonValues) {
  app->owned_movie_ids.insert(Json(7));
  Json as_float = catalogue_record(0);
  // Numbers compare by value, so 7.0 is the same id as 7, whereas the text "7" is another id.
  as_float["id"] = 7.0;
  Json as_text = catalogue_record(0);
  as_text["id"] = "7";
  show_records({as_float, as_text, catalogue_record(8)});
  EXPECT_TRUE(tile(0)->owned());
  EXPECT_FALSE(tile(1)->owned());
  EXPECT_FALSE(tile(2)->owned());
  // The badge sits 8 pixels in from the poster's top-left corner.
  EXPECT_EQ(tile(0)->parts().badge.topLeft(), tile(0)->parts().poster.topLeft() + QPoint(8, 8));
}

class ClickTest : public GridTest {
 protected:
  void SetUp() override {
    GridTest::SetUp();
    // The signals are caught here, so a click can be judged by what the grid asks for, whatever
    // the app does with it.
    QObject::connect(app->scrollable_frame, &MovieGridFrame::details_requested, app,
                     [this](const MovieRef& movie) { details.push_back(movie); });
    QObject::connect(app->scrollable_frame, &MovieGridFrame::stream_requested, app,
                     [this](const Json& id) { streamed.push_back(id); });
    Json no_id = catalogue_record(0);
    no_id.erase("id");
    show_records({catalogue_record(5), no_id});
    // The id becomes owned after the tiles were made, so apply_filters has to run again before the
    // badge shows.
    app->owned_movie_ids.insert(Json(5));
    app->apply_filters();
  }

  void click(QPoint point) { testing::click_at(app->scrollable_frame, point); }

  std::vector<MovieRef> details;
  std::vector<Json> streamed;
};

TEST_F(ClickTest, FramePosterAndDetailsButtonOpenTheDetails) {
  const TileParts parts = tile(0)->parts();
  // A click on the tile's edge, its poster or the space at its bottom counts the same as one on
  // the details button.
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
  const TileParts parts = tile(0)->parts();
  ASSERT_TRUE(tile(0)->owned());
  // The fifth point is in the gap between the two buttons, and (3, 3) is in the margin outside the
  // tiles, which start at x = 8.
  for (const QPoint point :
       {parts.title.center(), parts.info.center(), parts.description.center(), parts.badge.center(),
        QPoint(parts.details_button.right() + 3, parts.button_row.center().y()), QPoint(3, 3)}) {
    click(point);
  }
  EXPECT_TRUE(details.empty());
  EXPECT_TRUE(streamed.empty());
}

TEST_F(ClickTest, OpenStreamsTheIdOrTheEmptyStringWithoutOne) {
  click(tile(0)->parts().open_button.center());
  // This record has no id; the request still goes out, with an empty string in its place.
  click(tile(1)->parts().open_button.center());
  ASSERT_EQ(streamed.size(), 2u);
  EXPECT_EQ(streamed[0], Json(5));
  EXPECT_EQ(streamed[1], Json(""));
}

TEST_F(ClickTest, HandCursorOverTheButtonsOnly) {
  const auto move_to = [this](QPoint point) {
    QMouseEvent move(QEvent::MouseMove, point, app->scrollable_frame->mapToGlobal(point),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(app->scrollable_frame, &move);
    return app->scrollable_frame->cursor().shape();
  };
  EXPECT_EQ(move_to(tile(0)->parts().details_button.center()), Qt::PointingHandCursor);
  EXPECT_EQ(move_to(tile(0)->parts().open_button.center()), Qt::PointingHandCursor);
  EXPECT_EQ(move_to(tile(0)->parts().title.center()), Qt::ArrowCursor);
  // The poster takes clicks too, yet keeps the arrow cursor.
  EXPECT_EQ(move_to(tile(0)->parts().poster.center()), Qt::ArrowCursor);
}

TEST_F(GridTest, ResizeWithinAThresholdKeepsTheTiles) {
  show_records(records(4));
  // Turns null when the tile is deleted, which shows whether the grid was rebuilt. At 850 the
  // canvas has 790 pixels, room for three times 226; at 964 it has 904, room for four.
  QPointer<MovieTile> first = tile(0);
  resize_window(850);
  pump(50ms);
  EXPECT_FALSE(first.isNull()) << "no rebuild while the count stays 3";
  EXPECT_EQ(app->scrollable_frame->width(), 850 - 60);
  resize_window(964);
  EXPECT_TRUE(first.isNull()) << "4 columns rebuild the grid";
  EXPECT_EQ(app->current_cols, 4);
  EXPECT_EQ(tile(3)->row(), 0);
}

TEST_F(GridTest, RebuildKeepsTheScrollPosition) {
  show_records(records(30));
  app->movies_canvas->scroll_units(5);
  const int top = app->movies_canvas->view_top();
  ASSERT_GT(top, 0);
  app->apply_filters();
  EXPECT_EQ(app->movies_canvas->view_top(), top);
  // A shorter content pulls the view back to stay within it.
  app->search_var = QStringLiteral("numer 30");
  // One tile is left, which fits in the view, so no scroll position but 0 remains.
  app->apply_filters();
  EXPECT_EQ(app->movies_canvas->view_top(), 0);
}

TEST_F(GridTest, GridOfAWindowNotYetShownHasOneColumn) {
  QMainWindow bare;
  AppOptions options;
  options.dialogs = dialogs;
  auto* unshown = new NuveltaApp(&bare, options);  // owned by the window
  unshown->all_movies.push_back(make_movie(catalogue_record(1)));
  // With no layout done there is no real canvas width; the count must still be at least 1 for the
  // grid to place a tile.
  unshown->apply_filters();
  EXPECT_EQ(unshown->scrollable_frame->tiles().size(), 1u);
  EXPECT_EQ(unshown->get_movie_grid_columns(), 1) << "an unlaid canvas counts as one pixel wide";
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
  ASSERT_EQ(app->scrollable_frame->tiles().size(), 3u);
  // The first tile, with ordinary texts, sets the width the other two must keep.
  const int width = tile(0)->parts().frame.width();
  for (std::size_t i = 0; i < 3; ++i) {
    const TileParts& parts = tile(i)->parts();
    EXPECT_EQ(parts.frame.width(), width) << i;
  }
  // The long title grows downwards instead of sideways, to more than twice the height of the
  // ordinary one.
  EXPECT_GT(tile(1)->parts().title.height(), 2 * tile(0)->parts().title.height());
  EXPECT_EQ(tile(1)->parts().frame.x() - tile(0)->parts().frame.right() - 1, 16);
}

}  // namespace
}  // namespace nuvelta
