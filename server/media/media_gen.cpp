// nuvelta_media_gen OUTPUT_DIR: draws the posters of the demo catalogue and
// the demo clip that nuvelta_server hands out. Run by the build; its output
// depends only on this code and the catalogue.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/catalogue.h"
#include "media/vp8_encoder.h"
#include "media/webm_writer.h"

namespace {

using namespace nuvelta::server;

const QString kFontFamily = QStringLiteral("DejaVu Sans");

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A fixed hue for each genre, from its name.
int genre_hue(std::string_view genre) {
  std::uint32_t hash = 2166136261u;
  for (const char c : genre) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<int>(hash % 360);
}

// Small deterministic generator for the decorations of one poster.
class Sequence {
 public:
  explicit Sequence(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  double next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<double>(state_ >> 8) / static_cast<double>(1u << 24);
  }

 private:
  std::uint32_t state_;
};

// The largest bold font, down to a floor, in which `text` wraps into `box`.
QFont fitting_font(const QString& text, const QRect& box, int largest) {
  QFont font(kFontFamily);
  font.setBold(true);
  for (int size = largest; size > 8; size -= 2) {
    font.setPixelSize(size);
    const QRect needed =
        QFontMetrics(font).boundingRect(box, Qt::TextWordWrap | Qt::AlignCenter, text);
    if (needed.width() <= box.width() && needed.height() <= box.height()) return font;
  }
  font.setPixelSize(8);
  return font;
}

QImage draw_poster(const SeedTitle& title, const PosterFile& poster) {
  const int w = poster.width;
  const int h = poster.height;
  const int hue = genre_hue(title.genre);
  QImage image(w, h, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  QLinearGradient background(0, 0, w * 0.3, h);
  background.setColorAt(0, QColor::fromHsv(hue, 170, 120));
  background.setColorAt(1, QColor::fromHsv((hue + 50) % 360, 210, 28));
  painter.fillRect(image.rect(), background);

  Sequence sequence(static_cast<std::uint32_t>(title.id));
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 7; ++i) {
    const double x = sequence.next() * w;
    const double y = sequence.next() * h;
    const double r = (0.15 + sequence.next() * 0.45) * std::min(w, h);
    QRadialGradient glow(x, y, r);
    glow.setColorAt(0, QColor::fromHsv((hue + 20 * i) % 360, 120, 255, 90));
    glow.setColorAt(1, QColor::fromHsv((hue + 20 * i) % 360, 120, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(x, y), r, r);
  }

  const int margin = std::max(8, std::min(w, h) / 14);
  painter.setPen(QPen(QColor(255, 255, 255, 140), std::max(1, margin / 6)));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRect(margin / 2, margin / 2, w - margin, h - margin));

  const int small = std::max(9, std::min(w, h) / 18);
  QFont label(kFontFamily);
  label.setPixelSize(small);
  label.setLetterSpacing(QFont::PercentageSpacing, 115);
  painter.setFont(label);
  painter.setPen(QColor(255, 255, 255, 220));
  const QRect top(margin, margin, w - 2 * margin, small * 2);
  painter.drawText(top, Qt::AlignHCenter | Qt::AlignVCenter, to_qstring(title.genre).toUpper());

  const QRect bottom(margin, h - margin - small * 2, w - 2 * margin, small * 2);
  const QString price =
      title.cost == 0 ? QStringLiteral("Za darmo") : QStringLiteral("%1 pkt").arg(title.cost);
  painter.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("NUVELTA"));
  painter.drawText(bottom, Qt::AlignRight | Qt::AlignVCenter, price);

  const QRect middle(margin, top.bottom() + margin, w - 2 * margin,
                     bottom.top() - top.bottom() - 2 * margin);
  const QString text = to_qstring(title.title);
  painter.setFont(fitting_font(text, middle, std::min(w, h) / 7));
  painter.setPen(QColor(0, 0, 0, 120));
  painter.drawText(middle.translated(2, 2), Qt::TextWordWrap | Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.drawText(middle, Qt::TextWordWrap | Qt::AlignCenter, text);
  painter.end();
  return image;
}

media::RgbPicture to_rgb(const QImage& image) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  media::RgbPicture picture;
  picture.width = rgb.width();
  picture.height = rgb.height();
  const auto row_bytes = static_cast<std::size_t>(rgb.width()) * 3;
  picture.pixels.resize(row_bytes * static_cast<std::size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* row = rgb.constScanLine(y);
    std::copy(row, row + row_bytes,
              picture.pixels.begin() + static_cast<std::ptrdiff_t>(row_bytes * y));
  }
  return picture;
}

QImage draw_clip_frame(const media::ClipFormat& format, int frame) {
  const int w = format.width;
  const int h = format.height;
  const double t = static_cast<double>(frame) / format.frames_per_second;
  const double progress = static_cast<double>(frame) / std::max(1, format.frame_count - 1);
  QImage image(w, h, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const int hue = static_cast<int>(200 + 90 * progress) % 360;
  QLinearGradient background(0, 0, w, h);
  background.setColorAt(0, QColor::fromHsv(hue, 180, 110));
  background.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 35));
  painter.fillRect(image.rect(), background);

  // A ball on a figure-eight path, so that motion shows at a glance.
  const double x = w / 2.0 + w * 0.35 * std::sin(t * 1.7);
  const double y = h / 2.0 + h * 0.25 * std::sin(t * 3.4);
  QRadialGradient ball(x - 10, y - 10, 46);
  ball.setColorAt(0, QColor(255, 240, 200));
  ball.setColorAt(1, QColor(240, 120, 40));
  painter.setPen(Qt::NoPen);
  painter.setBrush(ball);
  painter.drawEllipse(QPointF(x, y), 40, 40);

  QFont title(kFontFamily);
  title.setBold(true);
  title.setPixelSize(h / 6);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, h / 6, w, h / 4), Qt::AlignCenter, QStringLiteral("Nuvelta"));

  QFont caption(kFontFamily);
  caption.setPixelSize(h / 16);
  painter.setFont(caption);
  painter.drawText(QRect(0, h / 6 + h / 4, w, h / 10), Qt::AlignCenter,
                   QStringLiteral("Klip demonstracyjny — miłego oglądania!"));
  const int centiseconds = frame * 100 / format.frames_per_second;
  painter.drawText(QRect(0, h - h / 5, w - 20, h / 10), Qt::AlignRight | Qt::AlignVCenter,
                   QString::asprintf("%02d:%02d.%02d", centiseconds / 6000, centiseconds / 100 % 60,
                                     centiseconds % 100));

  painter.fillRect(QRectF(0, h - 8, w, 8), QColor(0, 0, 0, 120));
  painter.fillRect(QRectF(0, h - 8, w * progress, 8), QColor(240, 120, 40));
  painter.end();
  return image;
}

// Writes next to the target and renames, so that an interrupted run leaves
// no half-written file behind.
void write_file(const std::filesystem::path& file, const std::string& bytes) {
  const std::filesystem::path temporary = file.string() + ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

void save_image(const QImage& image, const std::filesystem::path& file, ImageFormat format) {
  const std::filesystem::path temporary = file.string() + ".part";
  const bool saved = format == ImageFormat::Png
                         ? image.save(QString::fromStdString(temporary.string()), "PNG")
                         : image.save(QString::fromStdString(temporary.string()), "JPEG", 85);
  if (!saved) throw std::runtime_error("cannot write " + file.string());
  std::filesystem::rename(temporary, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: nuvelta_media_gen OUTPUT_DIR\n";
    return 2;
  }
  // Drawing needs fonts, hence an application, but never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);

  try {
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output / "posters");
    int posters = 0;
    for (const SeedTitle& title : seed_catalogue()) {
      const std::optional<PosterFile> poster = poster_for(title.id);
      if (!poster) continue;
      save_image(draw_poster(title, *poster), output / "posters" / poster->file_name,
                 poster->format);
      ++posters;
    }

    const media::ClipFormat format;
    const std::vector<media::EncodedFrame> frames = media::encode_vp8(
        format, [&](int frame) { return to_rgb(draw_clip_frame(format, frame)); });
    media::VideoTrack track;
    track.codec_id = "V_VP8";
    track.width = format.width;
    track.height = format.height;
    track.frame_duration_ns = 1'000'000'000LL / format.frames_per_second;
    track.duration_ms = 1000LL * format.frame_count / format.frames_per_second;
    write_file(output / kClipFileName, media::write_webm(track, frames, "nuvelta_media_gen"));
    std::cout << "nuvelta_media_gen: " << posters << " posters and " << kClipFileName << " ("
              << frames.size() << " frames) in " << output.string() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "nuvelta_media_gen: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
