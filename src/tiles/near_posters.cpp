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
    // A view that was never laid out on the screen has no length yet. The
    // strip may lie below (or beside) other content of the view.
    const QWidget* content = watched.view->widget();
    const QPoint origin =
        content != nullptr && content != &strip ? strip.mapTo(content, QPoint(0, 0)) : QPoint();
    const int offset = watched.view->orientation() == Qt::Vertical ? origin.y() : origin.x();
    const int begin = watched.view->view_start() - offset;
    const int length = watched.view->isVisible() ? watched.view->view_length() : 0;
    const int end = begin + length;

    // The tiles near enough to be asked for, made now, and those made
    // before whose posters may have to be let go; only tiles with a poster
    // address take part.
    const auto [first, last] = strip.positions_near(begin - kPosterRequestScreens * length,
                                                    end + kPosterRequestScreens * length);
    std::vector<PaintedTile*> tiles;
    std::vector<PosterSpan> spans;
    const auto take_part = [&](PaintedTile* tile) {
      if (tile->poster_url().isEmpty()) return;
      const auto [span_begin, span_end] = strip.poster_span(tile->position());
      tiles.push_back(tile);
      spans.push_back({span_begin, span_end, tile->poster_requested()});
    };
    for (int position = first; position < last; ++position) take_part(strip.tile(position));
    for (PaintedTile* tile : strip.made_tiles()) {
      if (tile->poster_requested() && (tile->position() < first || tile->position() >= last)) {
        take_part(tile);
      }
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
    // Tiles far from the view are made again when they come back.
    if (length > 0) {
      const auto [keep_first, keep_last] = strip.positions_near(
          begin - kPosterReleaseScreens * length, end + kPosterReleaseScreens * length);
      strip.forget_tiles_outside(keep_first, keep_last);
    }
  }
}

}  // namespace nuvelta
