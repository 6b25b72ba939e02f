#include "hot/hot_texts.h"

#include "service/json_text.h"

namespace nuvelta {

namespace {

constexpr qsizetype kShortTitleLength = 34;
constexpr qsizetype kShortDescriptionLength = 58;
// The meta line is made of two values from the service; a tile shows at most
// this much of it (it has room for three lines or so).
constexpr qsizetype kMetaMaxLength = 300;

const QString kCut = QStringLiteral("...");

QString cut_to(const QString& text, qsizetype length) {
  if (text.size() <= length) return text;  // fewer units than code points allowed
  if (code_point_count(text) <= length) return text;
  return left_code_points(text, length - kCut.size()) + kCut;
}

}  // namespace

QString short_hot_title(const QString& title) {
  return cut_to(title.trimmed(), kShortTitleLength);
}

QString short_hot_description(const QString& description) {
  QString text = description.trimmed();
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return cut_to(text, kShortDescriptionLength);
}

HotTileTexts hot_tile_texts(const Json& movie, std::string_view stat_key) {
  HotTileTexts texts;
  texts.title = short_hot_title(member_text(movie, "title", QStringLiteral("Brak tytułu")));
  texts.description = short_hot_description(member_text(movie, "description", QString()));
  QString meta = member_text(movie, "cost", QStringLiteral("0")) + QStringLiteral(" PKT • ") +
                 member_text(movie, stat_key, QStringLiteral("0"));
  if (code_point_count(meta) > kMetaMaxLength) {
    meta = left_code_points(meta, kMetaMaxLength - 1) + QStringLiteral("…");
  }
  texts.meta = meta;
  return texts;
}

}  // namespace nuvelta
