#pragma once

#include <cstddef>
#include <vector>

namespace nuvelta {

// Posters are asked for while they are near the view and let go when they
// are far from it, measured along the direction a strip scrolls (down the
// grid, along a hot row) in lengths of the view itself ("screens"). Between
// the two distances a poster is kept as it is, so that scrolling to and fro
// does not ask again and again.
inline constexpr int kPosterRequestScreens = 2;
inline constexpr int kPosterReleaseScreens = 4;

enum class PosterNeed {
  Request,  // within two screens of the view: ask for it if not asked yet
  Keep,     // farther, but within four screens: leave it as it is
  Release,  // more than four screens away: let the picture go
};

// How far the span [begin, end) lies from the view [view_begin, view_end):
// 0 when they overlap or touch.
int distance_from_view(int begin, int end, int view_begin, int view_end);

// What a poster spanning [begin, end) needs while the view spans
// [view_begin, view_end). A view without length (not laid out yet) decides
// nothing: every poster is kept as it is.
PosterNeed poster_need(int begin, int end, int view_begin, int view_end);

struct PosterSpan {
  int begin = 0;
  int end = 0;
  bool requested = false;  // asked for and not let go since
};

// What to do about a strip of posters: which to ask for, the visible ones
// first and then the nearer before the farther (in strip order where they
// are equally near), and which to let go.
struct PosterPlan {
  std::vector<std::size_t> request;
  std::vector<std::size_t> release;
};

PosterPlan plan_posters(const std::vector<PosterSpan>& spans, int view_begin, int view_end);

}  // namespace nuvelta
