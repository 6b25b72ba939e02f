#pragma once

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "catalogue/catalogue_limits.h"
#include "tiles/poster_loader.h"

namespace nuvelta {

class PosterInbox;
class ServiceGateway;

struct PosterOptions {
  std::chrono::milliseconds timeout = kPosterTimeout;
  std::chrono::milliseconds total_timeout = kPosterTotalTimeout;
  std::size_t max_body_bytes = kPosterMaxBodyBytes;
  long min_rate_bytes = kPosterMinRateBytes;
  std::chrono::seconds min_rate_time = kPosterMinRateTime;
  std::uint64_t max_pixels = kPosterMaxPixels;
  std::uint64_t max_decode_bytes = kPosterMaxDecodeBytes;
};

// Posters through the program's poster queue (poster_queue.h): each is
// downloaded, decoded and scaled on a worker thread, and the picture, or
// "Plakat niedostępny" with a console line, comes back to its place on the
// UI thread.
class QueuedPosterLoader : public QObject, public PosterLoader {
  Q_OBJECT

 public:
  QueuedPosterLoader(PosterOptions options, ServiceGateway& service, QObject* parent = nullptr);

  void load_poster(const QString& url, PosterTarget& target, const Json& movie_id,
                   QSize logical_size) override;

 private:
  PosterOptions options_;
  ServiceGateway& service_;
  // Where poster workers post their results; made with the first request.
  PosterInbox* poster_inbox_ = nullptr;
};

}  // namespace nuvelta
