#pragma once

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

class QObject;

namespace nuvelta {

// A place that shows a poster: a label of a window, or the poster area of a
// grid tile or a hot tile. It owns the liveness token of its current poster
// request: the token reads true while the request is wanted, and turns
// false when the place is destroyed or lets its poster go, so that the
// request's download stops and its result is dropped. Everything here runs
// on the UI thread; only the token is read on other threads.
class PosterTarget {
 public:
  PosterTarget() = default;
  PosterTarget(const PosterTarget&) = delete;
  PosterTarget& operator=(const PosterTarget&) = delete;
  virtual ~PosterTarget() { withdraw_poster(); }

  virtual QObject* poster_owner() = 0;
  // Shows the image in place of any text.
  virtual void show_poster(const QImage& image) = 0;
  // Shows the text and releases any image.
  virtual void show_poster_text(const QString& text) = 0;
  // Device pixels per logical pixel where the poster is drawn; the picture
  // is made at its logical size times this.
  virtual qreal poster_pixel_ratio() const { return 1.0; }
  // A request that a person is waiting for right now (a window just
  // opened) goes ahead of the backlog of the grid's requests.
  virtual bool poster_urgent() const { return false; }

  // The token of a new request; a request still wanted is withdrawn first.
  std::shared_ptr<const std::atomic<bool>> new_poster_token() {
    withdraw_poster();
    token_ = std::make_shared<std::atomic<bool>>(true);
    return token_;
  }
  // Where the poster of a place that asks for it when it comes near the
  // view is fetched from; empty for a place that asks at once or never.
  void set_poster_url(const QString& url) { poster_url_ = url; }
  const QString& poster_url() const { return poster_url_; }

  // True from a request until the place lets its poster go.
  bool poster_requested() const { return token_ != nullptr; }
  // Withdraws the current request, if any: its download is abandoned and
  // its result dropped. What the place shows is left as it is.
  void withdraw_poster() {
    if (token_) token_->store(false);
    token_.reset();
  }

 private:
  std::shared_ptr<std::atomic<bool>> token_;
  QString poster_url_;
};

}  // namespace nuvelta
