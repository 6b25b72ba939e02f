// Texts from the service as the client shortens and shows them.
#include <QString>

#include "account/profile_reply.h"
#include "kit/box_text.h"
#include "tiles/movie.h"
#include "fuzz_target.h"
#include "hot/hot_texts.h"
#include "service/json_text.h"
#include "service/shown_text.h"
#include "title/playback.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // fromUtf8 puts replacement characters in place of invalid sequences, so any bytes become a
  // usable QString.
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  (void)nuvelta::short_description(text);
  (void)nuvelta::box_text(text);
  (void)nuvelta::short_hot_title(text);
  (void)nuvelta::short_hot_description(text);
  (void)nuvelta::avatar_initials(text);
  (void)nuvelta::capped_profile_text(text);
  const QString isolated = nuvelta::isolated(text);
  const qsizetype shown = nuvelta::shown_length(isolated);
  // The cuts are nothing, one, half, the exact length and one beyond; shown is measured before "
  // pkt" is appended, so the last two are not measured on the text being cut.
  for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, shown / 2, shown, shown + 1}) {
    (void)nuvelta::cut_shown(isolated + QStringLiteral(" pkt"), cut, QStringLiteral("…"));
  }
  (void)nuvelta::without_bidi_controls(text);
  (void)nuvelta::player_title(text);
  (void)nuvelta::handed_on_address(text);
  const QString points = nuvelta::points_label(text);
  // A fixed 7.5 per UTF-16 unit stands for font metrics, so an input gives the same result on
  // every machine.
  const auto measure = [](const QString& part) { return 7.5 * static_cast<double>(part.size()); };
  // The third width uses integer division: a label of 9 units gives 4 x 7.5 = 30.0.
  for (const double width : {0.0, 40.0, 7.5 * static_cast<double>(points.size() / 2), 1e6}) {
    (void)nuvelta::cut_middle_to_width(points, QStringLiteral(" pkt"), width, measure);
    (void)nuvelta::cut_middle_to_width(text, QStringLiteral(" pkt"), width, measure);
  }
  const qsizetype count = nuvelta::code_point_count(text);
  // With 5 code points the cuts are 0, 1, 2, 5 and 6; an empty text still tries 0 and 1.
  for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, count / 2, count, count + 1}) {
    (void)nuvelta::cut_middle(text, cut);
  }
  for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, count / 2, count, count + 1}) {
    (void)nuvelta::left_code_points(text, cut);
  }
  nuvelta::Json record = nuvelta::Json::object();
  // Going through the QString makes this valid UTF-8 even where the input bytes were not.
  const std::string utf8 = text.toStdString();
  record["title"] = utf8;
  record["description"] = utf8;
  record["genre"] = utf8;
  (void)nuvelta::tile_texts_for(record);
  (void)nuvelta::make_movie(record);
  return 0;
}
