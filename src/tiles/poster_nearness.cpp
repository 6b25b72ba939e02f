/*
 * Sorts the posters of a strip by their distance from the view into those to ask for, those to let
 * go and those left alone. plan_posters puts each span through poster_need, which measures it with
 * distance_from_view, and answers with indexes into the caller's spans. Nothing is kept between
 * calls.
 */
#include "tiles/poster_nearness.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace nuvelta {

int distance_from_view(int begin, int end, int view_begin, int view_end) {
  if (end < view_begin) return view_begin - end;
  if (begin > view_end) return begin - view_end;
  return 0;
}

PosterNeed poster_need(int begin, int end, int view_begin, int view_end) {
  // Widened to 64 bits before subtracting, so that neither the length nor its multiples overflow.
  // With a view from 0 to 100, a span beginning at 300 is asked for, at 301 kept and at 501
  // released.
  const std::int64_t screen = std::int64_t{view_end} - view_begin;
  if (screen <= 0) return PosterNeed::Keep;
  const std::int64_t distance = distance_from_view(begin, end, view_begin, view_end);
  if (distance <= kPosterRequestScreens * screen) return PosterNeed::Request;
  if (distance <= kPosterReleaseScreens * screen) return PosterNeed::Keep;
  return PosterNeed::Release;
}

PosterPlan plan_posters(const std::vector<PosterSpan>& spans, int view_begin, int view_end) {
  PosterPlan plan;
  std::vector<std::pair<int, std::size_t>> wanted;  // distance, place in the strip
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const PosterSpan& span = spans[i];
    switch (poster_need(span.begin, span.end, view_begin, view_end)) {
      case PosterNeed::Request:
        if (!span.requested) {
          wanted.emplace_back(distance_from_view(span.begin, span.end, view_begin, view_end), i);
        }
        break;
      case PosterNeed::Release:
        if (span.requested) plan.release.push_back(i);
        break;
      case PosterNeed::Keep: break;
    }
  }
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  plan.request.reserve(wanted.size());
  for (const auto& entry : wanted) plan.request.push_back(entry.second);
  return plan;
}

}  // namespace nuvelta
