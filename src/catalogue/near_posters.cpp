/*
 * Loads posters for tiles near the visible area and releases those that have moved away, for the
 * movie grid vertically and the two hot rows horizontally. Scrolling and resizing signals queue a
 * pass, and signals that arrive before it runs share it. The pass turns each tile into a span
 * along its strip, lets the planner choose what to request and release, and applies the result to
 * the tiles.
 */
#include <QScrollBar>
#include <QTimer>

#include <vector>

#include "app/nuvelta_app.h"
#include "catalogue/movie_grid.h"
#include "catalogue/poster_nearness.h"
#include "catalogue/tile_layout.h"
#include "hot/hot_layout.h"
#include "hot/hot_row.h"

namespace nuvelta {

namespace {

// Put back on a tile when its poster is let go; the hot rows use the shorter text.
const QString kGridPosterWaiting = QStringLiteral("Ładowanie plakatu...");
const QString kHotPosterWaiting = QStringLiteral("...");

// Asks for and lets go the posters of one strip of tiles. `span_of` gives a
// tile's poster along the strip; only tiles with a poster URL take part.
template <typename Tile, typename SpanOf, typename Request>
void update_strip(const std::vector<Tile*>& tiles, int view_begin, int view_end,
                  const QString& waiting_text, SpanOf span_of, Request request) {
  // These two lists grow together, so an index in the plan fits both. It does not fit `tiles`: if
  // the second of three tiles has no URL, the third has index 1 here.
  std::vector<Tile*> strip;
  std::vector<PosterSpan> spans;
  for (Tile* tile : tiles) {
    if (tile->poster_url().isEmpty()) continue;
    PosterSpan span = span_of(*tile);
    // The span callbacks leave this flag false; the tile's real state is filled in here for the
    // planner.
    span.requested = tile->poster_requested();
    strip.push_back(tile);
    spans.push_back(span);
  }
  const PosterPlan plan = plan_posters(spans, view_begin, view_end);
  // Releases come before requests, so pictures left behind are dropped before new loads begin.
  // Withdrawing first also ends the tile's claim on its poster before the waiting text appears.
  for (const std::size_t i : plan.release) {
    strip[i]->withdraw_poster();
    strip[i]->show_poster_text(waiting_text);  // releases the picture
  }
  for (const std::size_t i : plan.request) request(*strip[i]);
}

}  // namespace

// Meant to run once, after the widgets exist; a second call would connect every signal again.
void NuveltaApp::watch_near_posters() {
  const auto queue = [this] { queue_near_posters(); };
  if (movies_canvas != nullptr) {
    connect(movies_canvas, &MoviesCanvas::view_changed, this, queue);
    connect(movies_canvas, &MoviesCanvas::configured, this, queue);
  }
  if (scrollable_frame != nullptr) {
    connect(scrollable_frame, &MovieGridFrame::configured, this, queue);
  }
  for (HotRowCanvas* canvas : {hot_canvas_1, hot_canvas_2}) {
    if (canvas == nullptr) continue;
    connect(canvas->horizontalScrollBar(), &QScrollBar::valueChanged, this, queue);
    // The range changes when the row's content or width does, which can expose other tiles without
    // moving the scroll value.
    connect(canvas->horizontalScrollBar(), &QScrollBar::rangeChanged, this, queue);
  }
  if (hot_outer_canvas != nullptr) {
    connect(hot_outer_canvas, &HotOuterCanvas::configured, this, queue);
  }
}

void NuveltaApp::queue_near_posters() {
  if (near_posters_queued_) return;
  near_posters_queued_ = true;
  // A zero timer runs once control returns to the event loop, so a burst of signals ends in one
  // pass that sees the final geometry.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the pass, so a change raised during it can queue another instead of being
    // lost.
    near_posters_queued_ = false;
    update_near_posters();
  });
}

void NuveltaApp::update_near_posters() {
  if (scrollable_frame != nullptr && movies_canvas != nullptr) {
    scrollable_frame->ensure_layout();
    const int top = movies_canvas->view_top();
    const int poster_height = poster_height_for(tile_width);
    update_strip(
        scrollable_frame->tiles(), top, top + movies_canvas->viewport()->height(),
        kGridPosterWaiting,
        [](const MovieTile& tile) {
          const QRect poster = tile.parts().poster;
          // The end is exclusive: a poster at 100 with height 200 ends at 300, whereas
          // QRect::bottom() would give 299.
          return PosterSpan{poster.top(), poster.top() + poster.height(), false};
        },
        [&](MovieTile& tile) {
          // The movie id goes along with the tile and the target size. The captured height is a
          // local, which is fine because the callback runs inside update_strip and is not kept.
          load_custom_thumbnail_async(tile.poster_url(), &tile, tile.movie()->id(), tile_width,
                                      poster_height);
        });
  }
  const int step = hot_tile_step(hot_tile_width);
  const std::pair<HotRowCanvas*, HotRowFrame*> rows[] = {{hot_canvas_1, hot_frame_1},
                                                         {hot_canvas_2, hot_frame_2}};
  for (const auto& [canvas, frame] : rows) {
    if (canvas == nullptr || frame == nullptr) continue;
    // A row that was never laid out on the screen has no view yet.
    const int left = canvas->view_left();
    // A hidden parent also makes isVisible false, so a row on a hidden tab gets an empty view as
    // well.
    const int width = canvas->isVisible() ? canvas->viewport()->width() : 0;
    update_strip(
        frame->tiles(), left, left + width, kHotPosterWaiting,
        [step](const HotTile& tile) {
          // The span comes from the index, not from widget geometry: with a step of 120, tile 3
          // covers 360 to 480, and neighbouring spans touch without a gap.
          const int begin = tile.index() * step;
          return PosterSpan{begin, begin + step, false};
        },
        [&](HotTile& tile) {
          load_custom_thumbnail_async(tile.poster_url(), &tile, tile.movie()->id(), hot_tile_width,
                                      hot_tile_height);
        });
  }
}

}  // namespace nuvelta
