#include "tiles/movie.h"

#include <atomic>

#include "service/json_text.h"
#include "service/shown_text.h"

namespace nuvelta {

namespace {

constexpr qsizetype kShortDescriptionLength = 90;

// A tile shows at most this much of its title and info line: a text of
// thousands of characters from the service would otherwise take seconds to
// lay out and make its tile taller than any screen.
constexpr qsizetype kTileLineMaxLength = 300;

QString capped_for_tile(const QString& text) {
  if (text.size() <= kTileLineMaxLength) return text;  // fewer units than the cap
  if (code_point_count(text) <= kTileLineMaxLength) return text;
  return left_code_points(text, kTileLineMaxLength - 1) + QStringLiteral("…");
}

// The member's text form isolated, or `fallback` as it is when it is absent.
QString shown_member(const Json& movie, std::string_view key, const QString& fallback) {
  const Json* member = find_member(movie, key);
  return member == nullptr ? fallback : isolated(json_text(*member));
}

std::uint64_t next_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

QString short_description(const QString& description) {
  QString text = description;
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (code_point_count(text) > kShortDescriptionLength) {
    return left_code_points(text, kShortDescriptionLength - 3) + QStringLiteral("...");
  }
  return text;
}

TileTexts tile_texts_for(const Json& movie) {
  TileTexts texts;
  const Json* title = find_member(movie, "title");
  texts.title = title == nullptr ? QStringLiteral("Brak tytułu")
                                 : isolated(capped_for_tile(json_text(*title)));
  const QString genre = shown_member(movie, "genre", QStringLiteral("Brak gatunku"));
  const QString cost = shown_member(movie, "cost", QStringLiteral("0"));
  const QString plays = shown_member(movie, "plays", QStringLiteral("0"));
  texts.info = cut_shown(
      genre + QStringLiteral(" • ") + cost + QStringLiteral(" PKT • Odtworzenia: ") + plays,
      kTileLineMaxLength, QStringLiteral("…"));
  texts.description =
      isolated(short_description(member_text(movie, "description", QString()).trimmed()));
  return texts;
}

MovieData::MovieData(Json record) : serial_(next_serial()), record_(std::move(record)) {
  const Json* id = find_member(record_, "id");
  id_ = id != nullptr ? *id : Json(std::string());
  identity_ = id != nullptr ? *id : Json(nullptr);
  search_text_ = member_text(record_, "title", QString()).toLower().toStdString();
  search_text_ += '\0';
  search_text_ += member_text(record_, "description", QString()).toLower().toStdString();
  genre_ = member_text(record_, "genre", QString()).trimmed();
  tile_texts_ = tile_texts_for(record_);
}

MovieRef make_movie(Json record) {
  return std::make_shared<const MovieData>(std::move(record));
}

}  // namespace nuvelta
