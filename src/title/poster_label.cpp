#include "title/poster_label.h"

#include <QPixmap>

namespace nuvelta {

PosterLabel::PosterLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setAutoFillBackground(true);
  // The poster never makes its holder grow: the holder has a fixed size.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  setText(text);
}

void PosterLabel::show_poster(const QImage& image) {
  setPixmap(QPixmap::fromImage(image));  // the label holds the image while it shows it
  QLabel::setText(QString());
}

void PosterLabel::show_poster_text(const QString& text) {
  clear();  // releases any image
  setText(text);
}

}  // namespace nuvelta
