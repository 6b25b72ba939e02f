/*
 * Checks the arithmetic that places a tile: the poster's height, the number of grid columns, the
 * sharing of a row's width among slots, and the rectangles and click targets inside one tile.
 * Column counts and slot edges run from tables of cases. The tile tests start from the same sample
 * sizes, turn them into rectangles for a given frame, and the click test passes those rectangles
 * on to the hit test. All of it works on plain numbers and rectangles, without a widget, so each
 * expected value can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "catalogue/tile_layout.h"

namespace nuvelta {
namespace {

TEST(PosterHeight, IsOnePointFortyTwoTimesTheWidthRoundedDown) {
  // 210 x 1.42 is 298.2 and 84 x 1.42 is 119.28, both cut to whole pixels.
  EXPECT_EQ(poster_height_for(210), 298);
  EXPECT_EQ(poster_height_for(84), 119);
  EXPECT_EQ(poster_height_for(100), 142);
}

struct ColumnCase {
  int width;
  int columns;
};

class ColumnCountTest : public ::testing::TestWithParam<ColumnCase> {};

// A column is added at each full multiple of 226: 451 holds one, 452 two, 1808 eight. The result
// is kept between 1 and 8, so 5000 gives 8, and zero or negative widths give 1.
TEST_P(ColumnCountTest, StepsOf226FromOneToEight) {
  EXPECT_EQ(grid_column_count(GetParam().width, 226), GetParam().columns) << GetParam().width;
}

INSTANTIATE_TEST_SUITE_P(Widths, ColumnCountTest,
                         ::testing::Values(ColumnCase{0, 1}, ColumnCase{1, 1}, ColumnCase{451, 1},
                                           ColumnCase{452, 2}, ColumnCase{677, 2},
                                           ColumnCase{678, 3}, ColumnCase{774, 3},
                                           ColumnCase{904, 4}, ColumnCase{1808, 8},
                                           ColumnCase{5000, 8}, ColumnCase{-5, 1}));

struct SlotCase {
  std::vector<int> requested;
  // How many slots, counted from the first, take part in stretching. With 2 of three 248 slots and
  // 796 available, the 52 spare go 26 each to the first two.
  int weighted;
  int available;
  // Running right edges, not widths. The share is rounded on the running total: 32 spare over
  // three slots adds 10, 21 and 32, giving 258, 517 and 776, so no pixel is lost.
  std::vector<int> edges;
};

class SlotEdgesTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(SlotEdgesTest, SharesSpareWidthEquallyAmongWeightedSlots) {
  const auto& c = GetParam();
  EXPECT_EQ(slot_edges(c.requested, c.weighted, c.available), c.edges);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotEdgesTest,
    ::testing::Values(
        SlotCase{{248, 248, 248}, 3, 774, {258, 516, 774}},  // 30 spare, 10 each
        SlotCase{{248, 248, 248}, 3, 776, {258, 517, 776}},  // 32 spare, rounding spread
        SlotCase{{248, 248, 0}, 3, 774, {340, 681, 774}},    // an empty weighted column shares
        SlotCase{{248, 248, 248}, 3, 700, {234, 467, 700}},  // squeezed: each gives up its share
        SlotCase{{100, 10}, 2, 40, {40, 40}},                // squeezed unevenly, none below zero
        SlotCase{{248, 248, 248}, 2, 796, {274, 548, 796}},  // only weighted slots stretch
        SlotCase{{100, 100}, 0, 500, {100, 200}},            // nothing weighted: no stretching
        SlotCase{{}, 3, 500, {}}));

// Every text and the button row are narrower than the 210 poster, so the poster decides the
// natural width.
TileMetrics sample_metrics() {
  TileMetrics m;
  m.title = {150, 16};
  m.info = {180, 12};
  m.description = {205, 36};
  m.details_button = {90, 30};
  m.open_button = {70, 30};
  m.badge = {80, 20};
  return m;
}

TEST(TileLayout, NaturalSizeAddsPaddingBorderAndGaps) {
  const QSize natural = tile_natural_size(sample_metrics());
  EXPECT_EQ(natural.width(), 210 + 22);
  EXPECT_EQ(natural.height(), 22 + 298 + 8 + 16 + 4 + 12 + 6 + 36 + 10 + 30);
  TileMetrics wide = sample_metrics();
  wide.title = {260, 16};  // a word wider than the wrap width widens the tile
  EXPECT_EQ(tile_natural_size(wide).width(), 260 + 22);
}

TEST(TileLayout, PartsStackTopToBottomAndButtonsShareSpareWidth) {
  // An inset of 11 on each side puts the content at 19 and leaves 250 - 22 = 228 across. The
  // poster widens with it but keeps its height of 298.
  const TileParts parts = tile_parts(sample_metrics(), QRect(8, 8, 250, 500));
  EXPECT_EQ(parts.poster, QRect(19, 19, 228, 298));
  EXPECT_EQ(parts.title, QRect(19, 19 + 298 + 8, 228, 16));
  // `QRect::bottom()` is the last row inside the rectangle, so the 1 steps past it before the gap
  // is added.
  EXPECT_EQ(parts.info.top(), parts.title.bottom() + 1 + 4);
  EXPECT_EQ(parts.description.top(), parts.info.bottom() + 1 + 6);
  EXPECT_EQ(parts.button_row.top(), parts.description.bottom() + 1 + 10);
  // 228 - (90 + 5 + 70) = 63 spare: 31 to the first button, 32 to the second.
  EXPECT_EQ(parts.details_button, QRect(19, parts.button_row.top(), 121, 30));
  // Starts at 145 and is 70 + 32 = 102 wide, ending level with the poster at 19 + 228 = 247.
  EXPECT_EQ(parts.open_button, QRect(19 + 121 + 5, parts.button_row.top(), 102, 30));
  EXPECT_EQ(parts.badge.topLeft(), QPoint(27, 27));
}

TEST(TileLayout, ClickTargets) {
  const TileParts parts = tile_parts(sample_metrics(), QRect(8, 8, 250, 500));
  const auto at = [&](QPoint p, bool owned = false) { return tile_target_at(parts, owned, p); };
  EXPECT_EQ(at({9, 9}), TileTarget::Details);     // the border
  EXPECT_EQ(at({12, 200}), TileTarget::Details);  // the padding
  EXPECT_EQ(at(parts.poster.center()), TileTarget::Details);
  EXPECT_EQ(at(parts.badge.center()), TileTarget::Details) << "no badge on a tile not owned";
  // The same point on an owned tile hits the badge, which takes the click away from the poster
  // beneath.
  EXPECT_EQ(at(parts.badge.center(), true), TileTarget::None);
  EXPECT_EQ(at(parts.title.center()), TileTarget::None);
  EXPECT_EQ(at(parts.info.center()), TileTarget::None);
  EXPECT_EQ(at(parts.description.center()), TileTarget::None);
  EXPECT_EQ(at(parts.details_button.center()), TileTarget::Details);
  EXPECT_EQ(at(parts.open_button.center()), TileTarget::Stream);
  // Three pixels past the first button's last column falls inside the gap of 5.
  EXPECT_EQ(at({parts.details_button.right() + 3, parts.button_row.center().y()}),
            TileTarget::None);              // the row's gap
  EXPECT_EQ(at({3, 3}), TileTarget::None);  // outside the tile
  // Below the button row the tile frame itself shows.
  EXPECT_EQ(at({100, parts.button_row.bottom() + 20}), TileTarget::Details);
}

TEST(TileLayout, SqueezedTileKeepsItsPartsInside) {
  // 150 - 22 leaves 128, but the buttons ask for 90 + 5 + 70 = 165. The first keeps its 90 and the
  // second takes the whole shortfall, ending at 33.
  const TileParts parts = tile_parts(sample_metrics(), QRect(0, 0, 150, 500));
  EXPECT_EQ(parts.poster.width(), 128);
  EXPECT_LE(parts.open_button.right(), parts.frame.right());
  EXPECT_EQ(parts.details_button.width(), 90);
  EXPECT_EQ(parts.open_button.width(), 128 - 90 - 5);
}

}  // namespace
}  // namespace nuvelta
