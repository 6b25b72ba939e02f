#include "catalogue/poster_loader.h"

#include <QImage>

#include <cstring>
#include <memory>
#include <utility>

#include "catalogue/poster_download.h"
#include "catalogue/poster_pixels.h"
#include "catalogue/poster_queue.h"
#include "service/json_text.h"
#include "service/service_gateway.h"
#include "tiles/poster_target.h"

namespace nuvelta {

namespace {

const QString kPosterUnavailable = QStringLiteral("Plakat niedostępny");

// The toolkit image of a picture; a null image when it cannot be made.
QImage to_qimage(const RgbPicture& picture) {
  QImage image(picture.width, picture.height, QImage::Format_RGB888);
  if (image.isNull()) return image;
  const auto row_bytes = static_cast<std::size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(image.scanLine(y), picture.rgb.data() + row_bytes * static_cast<std::size_t>(y),
                row_bytes);
  }
  return image;
}

}  // namespace

QueuedPosterLoader::QueuedPosterLoader(PosterOptions options, ServiceGateway& service,
                                       QObject* parent)
    : QObject(parent), options_(options), service_(service) {}

void QueuedPosterLoader::load_poster(const QString& url, PosterTarget& target,
                                     const Json& movie_id, QSize logical_size) {
  if (poster_inbox_ == nullptr) poster_inbox_ = new PosterInbox(this);  // owned by this

  // The request holds only the place's token, never the place itself; the
  // place turns it off when it is destroyed or lets its poster go.
  std::shared_ptr<const std::atomic<bool>> alive = target.new_poster_token();
  const PosterPixels pixels =
      poster_pixels(logical_size.width(), logical_size.height(), target.poster_pixel_ratio());

  PosterJob job;
  job.url = url.toStdString();
  job.width = pixels.width;
  job.height = pixels.height;
  job.image_limits.max_pixels = options_.max_pixels;
  job.max_decode_bytes = options_.max_decode_bytes;
  job.urgent = target.poster_urgent();
  job.wanted = alive;
  HttpLimits limits =
      poster_http_limits(options_.timeout, options_.total_timeout, options_.max_body_bytes,
                         options_.min_rate_bytes, options_.min_rate_time);
  limits.wanted = alive;  // a download nobody waits for stops at once
  job.download = [limits = std::move(limits)](const std::string& address) {
    return download_poster(address, limits);
  };
  // Runs on the worker; the task it posts runs here, on the UI thread, and
  // only while the inbox, a child of this object, lives. The place is
  // reached only while its token says that it is there.
  job.deliver = [this, mailbox = poster_inbox_->mailbox(), target_place = &target, alive,
                 id = movie_id, ratio = pixels.ratio](PosterImageResult result) {
    auto outcome = std::make_shared<PosterImageResult>(std::move(result));
    mailbox->post([this, target_place, alive, id, outcome, ratio] {
      std::string error = outcome->error;
      if (outcome->ok()) {
        if (!alive->load()) return;
        QImage image = to_qimage(outcome->picture);
        if (!image.isNull()) {
          // Drawn at its logical size, one image pixel to each device pixel.
          image.setDevicePixelRatio(ratio);
          target_place->show_poster(image);
          return;
        }
        error = "the image of " + std::to_string(outcome->picture.width) + " x " +
                std::to_string(outcome->picture.height) + " pixels could not be created";
      }
      if (alive->load()) target_place->show_poster_text(kPosterUnavailable);
      service_.log(QStringLiteral("Błąd plakatu dla filmu %1: %2")
                       .arg(json_text(id), QString::fromStdString(error)));
    });
  };
  PosterQueue::shared().submit(std::move(job));
}

}  // namespace nuvelta
