// Which posters are asked for and which let go as the view moves, and the
// size a poster is made at on a high-density screen.
#include <gtest/gtest.h>

#include <vector>

#include "tiles/poster_nearness.h"
#include "catalogue/poster_pixels.h"

namespace nuvelta {
namespace {

TEST(PosterNearness, AsksWithinTwoScreensAndLetsGoBeyondFour) {
  // The view is [1000, 1500): a screen is 500 long.
  struct Case {
    int begin;
    int end;
    PosterNeed need;
  };
  const Case cases[] = {
      {1100, 1400, PosterNeed::Request},  // inside
      {900, 1100, PosterNeed::Request},   // across the top edge
      {1400, 1800, PosterNeed::Request},  // across the bottom edge
      {0, 3000, PosterNeed::Request},     // larger than the view
      {1500, 1800, PosterNeed::Request},  // just below
      {2500, 2800, PosterNeed::Request},  // two screens below, exactly
      {2501, 2800, PosterNeed::Keep},     // just beyond two
      {0, 0, PosterNeed::Request},        // two screens above, exactly
      {3500, 3800, PosterNeed::Keep},     // four screens below, exactly
      {3501, 3800, PosterNeed::Release},  // just beyond four
      {-2000, -1000, PosterNeed::Keep},   // four screens above, exactly
      {-2000, -1001, PosterNeed::Release}, {1'000'000, 1'000'300, PosterNeed::Release},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(poster_need(c.begin, c.end, 1000, 1500), c.need) << c.begin << ".." << c.end;
  }
}

TEST(PosterNearness, AViewWithoutLengthDecidesNothing) {
  EXPECT_EQ(poster_need(0, 100, 0, 0), PosterNeed::Keep);
  EXPECT_EQ(poster_need(1'000'000, 1'000'100, 0, 0), PosterNeed::Keep);
  EXPECT_EQ(poster_need(0, 100, 50, 10), PosterNeed::Keep);
}

TEST(PosterNearness, DistanceFromTheView) {
  EXPECT_EQ(distance_from_view(0, 10, 20, 30), 10);
  EXPECT_EQ(distance_from_view(40, 50, 20, 30), 10);
  EXPECT_EQ(distance_from_view(25, 50, 20, 30), 0);
  EXPECT_EQ(distance_from_view(0, 20, 20, 30), 0);
}

TEST(PosterNearness, PlansTheVisibleFirstThenTheNearerAndLetsGoTheFar) {
  // A strip of posters 100 long, one after another; the view shows the
  // fifth and sixth, [400, 600).
  std::vector<PosterSpan> spans;
  for (int i = 0; i < 20; ++i) spans.push_back({i * 100, i * 100 + 100, false});
  spans[1].requested = true;   // asked before, still near: not asked again
  spans[15].requested = true;  // far beyond four screens: let go
  spans[12].requested = true;  // between two and four: kept
  const PosterPlan plan = plan_posters(spans, 400, 600);
  // Within 400 of the view: [0, 1000]; nearest first, in strip order among
  // the equally near.
  EXPECT_EQ(plan.request, (std::vector<std::size_t>{3, 4, 5, 6, 2, 7, 8, 0, 9, 10}));
  EXPECT_EQ(plan.release, (std::vector<std::size_t>{15}));
}

TEST(PosterNearness, AStripOfThousandsAsksOnlyForWhatIsNear) {
  std::vector<PosterSpan> spans;
  for (int i = 0; i < 50'000; ++i) spans.push_back({i * 106, i * 106 + 106, false});
  const PosterPlan plan = plan_posters(spans, 0, 754);
  // The view and two more views' worth: 3 x 754 / 106, give or take one.
  EXPECT_GE(plan.request.size(), 21u);
  EXPECT_LE(plan.request.size(), 23u);
  EXPECT_TRUE(plan.release.empty());
}

TEST(PosterPixels, TheLogicalSizeTimesTheRatio) {
  struct Case {
    double ratio;
    int width;
    int height;
    double drawn_at;
  };
  const Case cases[] = {
      {1.0, 210, 298, 1.0}, {1.5, 315, 447, 1.5}, {2.0, 420, 596, 2.0},  {1.25, 263, 373, 1.25},
      {0.5, 210, 298, 1.0}, {0.0, 210, 298, 1.0}, {8.0, 840, 1192, 4.0},
  };
  for (const Case& c : cases) {
    const PosterPixels pixels = poster_pixels(210, 298, c.ratio);
    EXPECT_EQ(pixels.width, c.width) << c.ratio;
    EXPECT_EQ(pixels.height, c.height) << c.ratio;
    EXPECT_EQ(pixels.ratio, c.drawn_at) << c.ratio;
  }
  EXPECT_EQ(poster_pixels(84, 118, 2.0).width, 168);
  EXPECT_EQ(poster_pixels(280, 420, 1.5).height, 630);
}

}  // namespace
}  // namespace nuvelta
