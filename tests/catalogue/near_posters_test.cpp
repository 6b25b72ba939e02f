// Tiles ask for their posters as they come near the view and let them go
// far from it: the grid down its length, the hot rows along theirs.
#include <QApplication>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/movie_grid.h"
#include "hot/hot_row.h"
#include "tiles/tile_view.h"
#include "poster_fixtures.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

Json record_with_poster(int id) {
  Json record = catalogue_record(id);
  record["poster_url"] = "posters/" + std::to_string(id) + ".png";
  return record;
}

class NearPostersTest : public CatalogueTest {
 protected:
  QRect poster_of(const PaintedTile* tile) const { return grid().parts_at(tile->position()).poster; }

  // Serves the same picture for the posters of records first..last.
  void serve_posters(int first, int last) {
    FakeService::Reply poster;
    poster.body = poster_fixture("wide.png");
    poster.content_type = "image/png";
    for (int id = first; id <= last; ++id) {
      service.serve("/posters/" + std::to_string(id) + ".png", poster);
    }
  }

  // How often each poster path was fetched.
  std::map<std::string, int> fetches() const {
    std::map<std::string, int> counts;
    for (const auto& request : service.requests()) {
      if (request.path.starts_with("/posters/")) ++counts[request.path];
    }
    return counts;
  }
  int total_fetches() const {
    int total = 0;
    for (const auto& [path, count] : fetches()) total += count;
    return total;
  }

  template <typename Tile>
  static bool shows_poster(const Tile* tile) {
    return !tile->poster_image().isNull();
  }
};

TEST_F(NearPostersTest, TheGridAsksNearTheViewAndAgainWhenATileComesBack) {
  serve_posters(1, 300);
  std::vector<Json> records;
  for (int id = 1; id <= 300; ++id) records.push_back(record_with_poster(id));
  show_records(records);
  ASSERT_EQ(grid().tile_count(), 300);
  // The tiles as they are now: those far from the view are made anew when
  // looked at.
  const auto every_tile = [this](const auto& holds) {
    const std::vector<PaintedTile*> tiles = grid().tiles();
    return std::all_of(tiles.begin(), tiles.end(), holds);
  };
  auto* view = find<TileView>("movies_canvas");
  const int screen = view->viewport()->height();
  ASSERT_GT(screen, 200);
  const auto visible = [&](const PaintedTile* tile) {
    const int top = view->view_start();
    return poster_of(tile).bottom() >= top && poster_of(tile).top() < top + screen;
  };

  // The visible tiles and those within two screens below; no others.
  ASSERT_TRUE(wait_until([&] {
    return every_tile([&](const PaintedTile* tile) { return !visible(tile) || shows_poster(tile); });
  }));
  pump(100ms);
  const int reach = 3 * screen;  // the view and two more screens
  for (const PaintedTile* tile : grid().tiles()) {
    const bool near = poster_of(tile).top() <= reach;
    EXPECT_EQ(tile->poster_requested(), near) << grid().row_of(tile->position());
  }
  const int first_fetches = total_fetches();
  EXPECT_LT(first_fetches, 60);
  EXPECT_GE(first_fetches, 6);

  // Far down the grid: the first tiles let their pictures go; the tiles
  // now in view come.
  scroll_to_end();
  ASSERT_TRUE(wait_until([&] {
    return every_tile([&](const PaintedTile* tile) { return !visible(tile) || shows_poster(tile); });
  }));
  pump(100ms);
  EXPECT_FALSE(grid().tile(0)->poster_requested());
  EXPECT_TRUE(grid().tile(0)->poster_image().isNull());
  EXPECT_EQ(grid().tile(0)->poster_text(), kPosterLoading);
  const std::vector<PaintedTile*> tiles = grid().tiles();
  const auto held = std::count_if(tiles.begin(), tiles.end(), [](const PaintedTile* tile) {
    return tile->poster_requested() || !tile->poster_image().isNull();
  });
  EXPECT_LT(held, 100);
  EXPECT_EQ(fetches()["/posters/1.png"], 1);
  EXPECT_EQ(fetches()["/posters/300.png"], 1);

  // Back at the top: asked for again.
  while (view->view_start() > 0) wheel(view, 1200);
  ASSERT_TRUE(wait_until([&] { return shows_poster(grid().tile(0)); }));
  EXPECT_EQ(fetches()["/posters/1.png"], 2);
  EXPECT_FALSE(grid().tile(299)->poster_requested());
  EXPECT_TRUE(grid().tile(299)->poster_image().isNull());
}

TEST_F(NearPostersTest, TheHotRowsAskAlongTheirLength) {
  start_and_settle();
  const auto records = [](int first) {
    Json list = Json::array();
    for (int id = first; id < first + 400; ++id) list.push_back(record_with_poster(id));
    return list;
  };
  serve_posters(1, 400);
  serve_posters(1001, 1400);
  service.reply_json("get_hot",
                     Json{{"status", "ok"},
                          {"data", {{"most_watched", records(1)}, {"trending", records(1001)}}}});
  log_in(Json::parse(
      R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 120}})"));
  pump(200ms);
  auto* view = find<TileView>("hot_canvas_1");
  const auto& row = find<HotRow>("hot_frame_1")->tiles();
  ASSERT_EQ(row.size(), 400u);
  ASSERT_EQ(find<HotRow>("hot_frame_2")->tiles().size(), 400u);
  ASSERT_TRUE(wait_until([&] { return shows_poster(row.front()); }));
  pump(100ms);
  const auto requested = [](const std::vector<PaintedTile*>& tiles) {
    return std::count_if(tiles.begin(), tiles.end(),
                         [](const PaintedTile* tile) { return tile->poster_requested(); });
  };
  // A row area about 367 pixels wide shows three or four tiles; with two
  // more views' worth, a dozen or so are asked for, not 400.
  EXPECT_GE(requested(row), 4);
  EXPECT_LE(requested(row), 20);
  EXPECT_LE(requested(find<HotRow>("hot_frame_2")->tiles()), 20);
  EXPECT_FALSE(row.back()->poster_requested());

  // To the end of the first row by Shift and the wheel, and back.
  QScrollBar* bar = view->horizontalScrollBar();
  while (bar->value() < bar->maximum()) wheel(view, -120, true);
  ASSERT_TRUE(wait_until([&] { return shows_poster(row.back()); }));
  pump(100ms);
  EXPECT_FALSE(row.front()->poster_requested());
  EXPECT_TRUE(row.front()->poster_image().isNull());
  EXPECT_EQ(row.front()->poster_text(), QStringLiteral("..."));
  EXPECT_LE(requested(row), 20);
  while (bar->value() > 0) wheel(view, 120, true);
  ASSERT_TRUE(wait_until([&] { return shows_poster(row.front()); }));
  EXPECT_EQ(fetches()["/posters/1.png"], 2);
  // The second row did not move.
  EXPECT_EQ(fetches()["/posters/1001.png"], 1);
  EXPECT_EQ(fetches()["/posters/1400.png"], 0);
}

}  // namespace
}  // namespace nuvelta::testing
