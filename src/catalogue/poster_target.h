#pragma once

#include <QImage>
#include <QString>

class QObject;

namespace nuvelta {

// A place that shows a poster: a label of a window, or the poster area of a
// grid tile. It lives exactly as long as its `poster_owner`, which a poster
// request watches so that a result for a destroyed place is dropped.
class PosterTarget {
 public:
  virtual ~PosterTarget() = default;

  virtual QObject* poster_owner() = 0;
  // Shows the image in place of any text.
  virtual void show_poster(const QImage& image) = 0;
  // Shows the text and releases any image.
  virtual void show_poster_text(const QString& text) = 0;
};

}  // namespace nuvelta
