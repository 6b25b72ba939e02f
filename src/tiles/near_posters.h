#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

namespace nuvelta {

class PosterLoader;
class TileStrip;
class TileView;

// Asks for the posters of the tiles near the view, the visible ones first,
// and lets go those far from it (poster_nearness.h), for every strip it
// watches, in the order they were watched. A tile takes part once it has a
// poster address (PosterTarget::set_poster_url).
class NearPosters : public QObject {
  Q_OBJECT

 public:
  NearPosters(PosterLoader& loader, QObject* parent = nullptr);

  // Watches `strip` in `view`: scrolling and resizing queue a run.
  void watch(TileView* view, TileStrip* strip);
  // Queues one run for when the event loop is free.
  void queue();
  // Runs now.
  void update();

 private:
  struct Watched {
    QPointer<TileView> view;
    QPointer<TileStrip> strip;
  };

  PosterLoader& loader_;
  std::vector<Watched> watched_;
  // A run is queued.
  bool queued_ = false;
};

}  // namespace nuvelta
