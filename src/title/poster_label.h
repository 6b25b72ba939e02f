#pragma once

#include <QLabel>

#include "tiles/poster_target.h"

namespace nuvelta {

// A label that shows a poster: its placeholder text until the poster comes,
// then the image in place of the text, centred; or a text again on failure.
class PosterLabel : public QLabel, public PosterTarget {
  Q_OBJECT

 public:
  explicit PosterLabel(const QString& text = QString(), QWidget* parent = nullptr);

  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override;
  void show_poster_text(const QString& text) override;
  qreal poster_pixel_ratio() const override { return devicePixelRatioF(); }
  // The label of a window that was just opened: somebody waits for it.
  bool poster_urgent() const override { return true; }
};

}  // namespace nuvelta
