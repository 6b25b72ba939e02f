#include "kit/screen_fit.h"

#include <QEvent>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "kit/window_fit.h"

namespace nuvelta {

namespace {

// The window manager's frame around a top-level window, as far as known.
QMargins frame_of(const QWidget& window) {
  const QRect inner = window.geometry();
  const QRect outer = window.frameGeometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

// Fits its window once at once and once more when the frame becomes known;
// it goes away when the user has resized the window or the frame is in.
class ScreenFit : public QObject {
 public:
  ScreenFit(QWidget* window, const QRect& available, const QSize& preferred,
            const QWidget* over = nullptr)
      : QObject(window),
        window_(window),
        available_(available),
        preferred_(preferred),
        over_(over),
        placed_over_(over != nullptr) {
    apply();
    window_->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
    const QMargins frame = frame_of(*window_);
    if (frame == frame_) return false;
    if (window_->size() == fitted_) apply();
    if (!frame_.isNull() || window_->size() != fitted_) {
      window_->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }

 private:
  void apply() {
    frame_ = frame_of(*window_);
    const QSize minimum = window_->minimumSizeHint().expandedTo(window_->minimumSize());
    const WindowPlacement placement =
        placed_over_ ? fit_window_over(available_, frame_, preferred_, minimum,
                                       over_ != nullptr ? over_->frameGeometry() : available_)
                     : fit_window(available_, frame_, preferred_, minimum);
    fitted_ = placement.size;
    window_->resize(placement.size);
    if (placement.frame_top_left) window_->move(*placement.frame_top_left);
  }

  QWidget* window_;
  QRect available_;
  QSize preferred_;
  QPointer<const QWidget> over_;
  bool placed_over_;
  QMargins frame_;
  QSize fitted_;
};

}  // namespace

void fit_to_screen(QWidget* window, const QRect& available, const QSize& preferred) {
  new ScreenFit(window, available, preferred);  // owned by the window
}

void fit_to_screen_over(QWidget* window, const QRect& available, const QSize& preferred,
                        const QWidget* over) {
  new ScreenFit(window, available, preferred, over);  // owned by the window
}

}  // namespace nuvelta
