#include "tiles/near_posters.h"

#include <QTimer>

#include <vector>

#include "tiles/poster_loader.h"
#include "tiles/poster_nearness.h"
#include "tiles/tile_strip.h"
#include "tiles/tile_view.h"

namespace nuvelta {

NearPosters::NearPosters(PosterLoader& loader, QObject* parent)
    : QObject(parent), loader_(loader) {}

void NearPosters::watch(TileView* view, TileStrip* strip) {
  watched_.push_back({view, strip});
  connect(view, &TileView::view_changed, this, &NearPosters::queue);
  connect(view, &TileView::configured, this, &NearPosters::queue);
  connect(strip, &TileStrip::resized, this, &NearPosters::queue);
}

void NearPosters::queue() {
  if (queued_) return;
  queued_ = true;
  QTimer::singleShot(0, this, [this] {
    queued_ = false;
    update();
  });
}

void NearPosters::update() {
  for (const Watched& watched : watched_) {
    if (watched.view.isNull() || watched.strip.isNull()) continue;
    TileStrip& strip = *watched.strip;
    strip.prepare_geometry();
    // A view that was never laid out on the screen has no length yet.
    const int begin = watched.view->view_start();
    const int end = begin + (watched.view->isVisible() ? watched.view->view_length() : 0);

    // Only tiles with a poster address take part.
    std::vector<PaintedTile*> tiles;
    std::vector<PosterSpan> spans;
    for (PaintedTile* tile : strip.tiles()) {
      if (tile->poster_url().isEmpty()) continue;
      const auto [span_begin, span_end] = strip.poster_span(tile->position());
      tiles.push_back(tile);
      spans.push_back({span_begin, span_end, tile->poster_requested()});
    }
    const PosterPlan plan = plan_posters(spans, begin, end);
    const QString waiting = strip.poster_waiting_text();
    for (const std::size_t i : plan.release) {
      tiles[i]->withdraw_poster();
      tiles[i]->show_poster_text(waiting);  // releases the picture
    }
    const QSize size = strip.poster_size();
    for (const std::size_t i : plan.request) {
      PaintedTile& tile = *tiles[i];
      loader_.load_poster(tile.poster_url(), tile, tile.movie()->id(), size);
    }
  }
}

}  // namespace nuvelta
