#include <QImage>

#include <cstring>
#include <memory>
#include <utility>

#include "app/nuvelta_app.h"
#include "catalogue/poster_download.h"
#include "catalogue/poster_pixels.h"
#include "catalogue/poster_queue.h"
#include "catalogue/poster_target.h"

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

void NuveltaApp::load_custom_thumbnail_async(const QString& image_url, PosterTarget* target_label,
                                             const Json& movie_id, int width, int height) {
  if (target_label == nullptr) return;
  if (poster_inbox_ == nullptr) poster_inbox_ = new PosterInbox(this);  // owned by this

  // The request holds only the label's token, never the label itself; the
  // label turns it off when it is destroyed or lets its poster go.
  std::shared_ptr<const std::atomic<bool>> alive = target_label->new_poster_token();
  const PosterPixels pixels = poster_pixels(width, height, target_label->poster_pixel_ratio());

  PosterJob job;
  job.url = image_url.toStdString();
  job.width = pixels.width;
  job.height = pixels.height;
  job.image_limits.max_pixels = options_.poster_max_pixels;
  job.max_decode_bytes = options_.poster_max_decode_bytes;
  job.urgent = target_label->poster_urgent();
  job.wanted = alive;
  HttpLimits limits = poster_http_limits(
      options_.poster_timeout, options_.poster_total_timeout, options_.poster_max_body_bytes,
      options_.poster_min_rate_bytes, options_.poster_min_rate_time);
  limits.wanted = alive;  // a download nobody waits for stops at once
  job.download = [limits = std::move(limits)](const std::string& url) {
    return download_poster(url, limits);
  };
  // Runs on the worker; the task it posts runs here, on the UI thread, and
  // only while the inbox, a child of this object, lives.
  job.deliver = [this, mailbox = poster_inbox_->mailbox(), target_label, alive, id = movie_id,
                 ratio = pixels.ratio](PosterImageResult result) {
    auto outcome = std::make_shared<PosterImageResult>(std::move(result));
    mailbox->post([this, target_label, alive, id, outcome, ratio] {
      std::string error = outcome->error;
      if (outcome->ok()) {
        if (!alive->load()) return;
        QImage image = to_qimage(outcome->picture);
        if (!image.isNull()) {
          // Drawn at its logical size, one image pixel to each device pixel.
          image.setDevicePixelRatio(ratio);
          target_label->show_poster(image);
          return;
        }
        error = "the image of " + std::to_string(outcome->picture.width) + " x " +
                std::to_string(outcome->picture.height) + " pixels could not be created";
      }
      if (alive->load()) target_label->show_poster_text(kPosterUnavailable);
      log(QStringLiteral("Błąd plakatu dla filmu %1: %2")
              .arg(json_text(id), QString::fromStdString(error)));
    });
  };
  PosterQueue::shared().submit(std::move(job));
}

}  // namespace nuvelta
