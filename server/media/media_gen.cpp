// nuvelta_media_gen OUTPUT_DIR FRAMES.y4m: draws the posters of the demo
// catalogue into OUTPUT_DIR/posters and the frames of the demo clip as raw
// YUV 4:2:0 (Y4M), which the build then encodes to WebM with vpxenc. Run by
// the build; its output depends only on this code and the catalogue.

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/catalogue.h"

namespace {

using namespace nuvelta::server;

// Qt substitutes another family when this one is not installed, which changes the look and the
// measured size of all text.
const QString kFontFamily = QStringLiteral("DejaVu Sans");

// The demo clip: four seconds of 640×360 at 25 frames a second.
struct ClipFormat {
  // Width and height must be even because to_y4m_frame() takes one U and one V sample from each
  // 2×2 block; an odd last column or row would get none.
  int width = 640;   // even
  int height = 360;  // even
  int frames_per_second = 25;
  int frame_count = 100;
};

// The length is passed along because a string_view need not end in a null character.
QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A fixed hue for each genre, from its name.
int genre_hue(std::string_view genre) {
  // FNV-1a, written out because std::hash may differ between standard libraries and would change
  // the colours. The cast gives non-ASCII bytes the same value whether char is signed or not.
  std::uint32_t hash = 2166136261u;
  for (const char c : genre) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return static_cast<int>(hash % 360);
}

// Small deterministic generator for the decorations of one poster.
class Sequence {
 public:
  // The multiplication, which wraps at 32 bits, sets neighbouring seeds far apart.
  explicit Sequence(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  double next() {
    // A linear congruential step modulo 2^32. Its low bits repeat quickly, so only the upper 24
    // are used; the result is at least 0 and below 1, for example 0.5 for state 0x80000000.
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
  // A `largest` of 42 tries 42, 40 and so on down to 10. Size 8 is then returned unmeasured, so a
  // very long text can still overflow the box.
  for (int size = largest; size > 8; size -= 2) {
    font.setPixelSize(size);
    // Wrapping breaks between words only, so a word wider than the box shows up as excess width
    // and forces a smaller size.
    const QRect needed =
        QFontMetrics(font).boundingRect(box, Qt::TextWordWrap | Qt::AlignCenter, text);
    if (needed.width() <= box.width() && needed.height() <= box.height()) return font;
  }
  font.setPixelSize(8);
  return font;
}

// Paints from back to front: background, glows, frame, small labels, title. Sizes derive from the
// shorter side, so one layout serves posters of different dimensions.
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

  // Seeded by the id alone, so a title keeps its pattern on every run. Each circle draws x, y and
  // radius in that order; one more next() call would shift all the circles after it.
  Sequence sequence(static_cast<std::uint32_t>(title.id));
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 7; ++i) {
    const double x = sequence.next() * w;
    const double y = sequence.next() * h;
    // The radius runs from 15% to just under 60% of the shorter side: 45 to 180 pixels on a
    // 300×450 poster.
    const double r = (0.15 + sequence.next() * 0.45) * std::min(w, h);
    QRadialGradient glow(x, y, r);
    glow.setColorAt(0, QColor::fromHsv((hue + 20 * i) % 360, 120, 255, 90));
    // Same colour with zero alpha, so each glow fades out without a visible rim.
    glow.setColorAt(1, QColor::fromHsv((hue + 20 * i) % 360, 120, 255, 0));
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(x, y), r, r);
  }

  const int margin = std::max(8, std::min(w, h) / 14);
  painter.setPen(QPen(QColor(255, 255, 255, 140), std::max(1, margin / 6)));
  // Without this the rectangle would be filled with the last glow's brush.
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

  // The title gets what lies between the two label strips, less a margin at each end. At 300×450
  // the labels are 16 pixels and their strips 32, so the title spans rows 73 to 375.
  const QRect middle(margin, top.bottom() + margin, w - 2 * margin,
                     bottom.top() - top.bottom() - 2 * margin);
  const QString text = to_qstring(title.title);
  painter.setFont(fitting_font(text, middle, std::min(w, h) / 7));
  painter.setPen(QColor(0, 0, 0, 120));
  // The shadow goes first, two pixels down and right, so that the white text covers it.
  painter.drawText(middle.translated(2, 2), Qt::TextWordWrap | Qt::AlignCenter, text);
  painter.setPen(Qt::white);
  painter.drawText(middle, Qt::TextWordWrap | Qt::AlignCenter, text);
  // The painter must release the image before it is returned; its destructor would run only after
  // the return value is made.
  painter.end();
  return image;
}

std::uint8_t clamp_byte(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// One picture as a Y4M frame: the Y plane, then U and V at half size, in
// BT.601 limited range, as VP8 decoders assume.
std::string to_y4m_frame(const QImage& image) {
  // RGB888 stores bytes as red, green, blue on any machine, whereas the byte order of RGB32
  // depends on endianness.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  const int width = rgb.width();
  const int height = rgb.height();
  auto pixel = [&](int x, int y, int channel) {
    // Rows may be padded, so each is found through its scan line and not by width * 3.
    return static_cast<int>(rgb.constScanLine(y)[x * 3 + channel]);
  };
  std::string frame = "FRAME\n";
  frame.reserve(frame.size() + static_cast<std::size_t>(width) * height * 3 / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int r = pixel(x, y, 0), g = pixel(x, y, 1), b = pixel(x, y, 2);
      // Fixed-point weights over 256, with 128 added to round. Black gives 16 and white (56100 +
      // 128) / 256 = 219, plus 16 = 235.
      frame += static_cast<char>(clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16));
    }
  }
  // The planes follow one another in the file, so U and V are gathered apart while one pass
  // computes both.
  std::string u, v;
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      int r = 0, g = 0, b = 0;
      for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
          r += pixel(2 * x + dx, 2 * y + dy, 0);
          g += pixel(2 * x + dx, 2 * y + dy, 1);
          b += pixel(2 * x + dx, 2 * y + dy, 2);
        }
      }
      r /= 4, g /= 4, b /= 4;
      // Each row of weights sums to zero, so any grey gives 128. Pure red gives U = 90 and V =
      // 240; the shift rounds negative sums downwards.
      u += static_cast<char>(clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128));
      v += static_cast<char>(clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128));
    }
  }
  return frame + u + v;
}

// Everything follows from the frame number, with no state carried over, so a frame looks the same
// in whatever order it is drawn.
QImage draw_clip_frame(const ClipFormat& format, int frame) {
  const int w = format.width;
  const int h = format.height;
  const double t = static_cast<double>(frame) / format.frames_per_second;
  // Dividing by the last index makes the final frame reach exactly 1; max() avoids dividing by
  // zero for a one-frame clip.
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
  // Twice the horizontal frequency makes the path cross itself in the middle. One round takes 2π /
  // 1.7, about 3.7 seconds, so it fits in the clip.
  const double y = h / 2.0 + h * 0.25 * std::sin(t * 3.4);
  // The bright centre sits up and left of the ball's own, as if lit from there; past radius 46 the
  // outer colour simply continues.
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
  // Whole-number arithmetic: frame 99 gives 9900 / 25 = 396, shown as 00:03.96.
  const int centiseconds = frame * 100 / format.frames_per_second;
  painter.drawText(QRect(0, h - h / 5, w - 20, h / 10), Qt::AlignRight | Qt::AlignVCenter,
                   QString::asprintf("%02d:%02d.%02d", centiseconds / 6000, centiseconds / 100 % 60,
                                     centiseconds % 100));

  painter.fillRect(QRectF(0, h - 8, w, 8), QColor(0, 0, 0, 120));
  // Empty on the first frame and the full width on the last.
  painter.fillRect(QRectF(0, h - 8, w * progress, 8), QColor(240, 120, 40));
  painter.end();
  return image;
}

// Writes the clip's frames next to the target and renames, so that an
// interrupted run leaves no half-written file behind.
void write_y4m(const std::filesystem::path& file, const ClipFormat& format) {
  const std::filesystem::path temporary = file.string() + ".part";
  {
    // The inner block ends the stream, and so closes the file, before the rename.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    // Declares progressive frames, square pixels and 4:2:0 chroma centred in each 2×2 block, which
    // is where to_y4m_frame()'s averages lie.
    out << "YUV4MPEG2 W" << format.width << " H" << format.height << " F"
        << format.frames_per_second << ":1 Ip A1:1 C420jpeg\n";
    for (int frame = 0; frame < format.frame_count; ++frame) {
      const std::string bytes = to_y4m_frame(draw_clip_frame(format, frame));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file);
}

void save_image(const QImage& image, const std::filesystem::path& file, ImageFormat format) {
  const std::filesystem::path temporary = file.string() + ".part";
  // The format is named because Qt would otherwise derive it from the suffix, here ".part".
  const bool saved = format == ImageFormat::Png
                         ? image.save(QString::fromStdString(temporary.string()), "PNG")
                         : image.save(QString::fromStdString(temporary.string()), "JPEG", 85);
  if (!saved) throw std::runtime_error("cannot write " + file.string());
  std::filesystem::rename(temporary, file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: nuvelta_media_gen OUTPUT_DIR FRAMES.y4m\n";
    return 2;
  }
  // Drawing needs fonts, hence an application, but never a display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt sees only the program name, not the two paths. It keeps a reference to this variable, which
  // must therefore outlive `app`.
  int qt_argc = 1;
  QGuiApplication app(qt_argc, argv);

  try {
    const std::filesystem::path output = argv[1];
    std::filesystem::create_directories(output / "posters");
    int posters = 0;
    for (const SeedTitle& title : seed_catalogue()) {
      const std::optional<PosterFile> poster = poster_for(title.id);
      // Titles without a poster are skipped and left out of the count.
      if (!poster) continue;
      save_image(draw_poster(title, *poster), output / "posters" / poster->file_name,
                 poster->format);
      ++posters;
    }

    const ClipFormat format;
    const std::filesystem::path frames = argv[2];
    // Only the posters directory is created above; the directory for the frames file must exist by
    // now.
    write_y4m(frames, format);
    std::cout << "nuvelta_media_gen: " << posters << " posters in " << output.string() << ", "
              << format.frame_count << " frames of the clip in " << frames.string() << '\n';
  } catch (const std::exception& error) {
    std::cerr << "nuvelta_media_gen: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
