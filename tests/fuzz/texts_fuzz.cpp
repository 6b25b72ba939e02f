// Texts from the service as the client shortens and shows them.
#include <QString>

#include "account/profile_reply.h"
#include "kit/box_text.h"
#include "tiles/movie.h"
#include "fuzz_target.h"
#include "hot/hot_texts.h"
#include "service/json_text.h"
#include "service/shown_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
  for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, shown / 2, shown, shown + 1}) {
    (void)nuvelta::cut_shown(isolated + QStringLiteral(" pkt"), cut, QStringLiteral("…"));
  }
  const qsizetype count = nuvelta::code_point_count(text);
  for (const qsizetype cut : {qsizetype{0}, qsizetype{1}, count / 2, count, count + 1}) {
    (void)nuvelta::left_code_points(text, cut);
  }
  nuvelta::Json record = nuvelta::Json::object();
  const std::string utf8 = text.toStdString();
  record["title"] = utf8;
  record["description"] = utf8;
  record["genre"] = utf8;
  (void)nuvelta::tile_texts_for(record);
  (void)nuvelta::make_movie(record);
  return 0;
}
