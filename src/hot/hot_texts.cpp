#include "hot/hot_texts.h"

#include "service/json_text.h"
#include "service/shown_text.h"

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
  const Json* title = find_member(movie, "title");
  texts.title = title == nullptr ? QStringLiteral("Brak tytułu")
                                 : isolated(short_hot_title(json_text(*title)));
  texts.description = isolated(short_hot_description(member_text(movie, "description", QString())));
  const auto shown = [&movie](std::string_view key) {
    const Json* member = find_member(movie, key);
    return member == nullptr ? QStringLiteral("0") : isolated(json_text(*member));
  };
  texts.meta = cut_shown(shown("cost") + QStringLiteral(" PKT • ") + shown(stat_key),
                         kMetaMaxLength, QStringLiteral("…"));
  return texts;
}

}  // namespace nuvelta
