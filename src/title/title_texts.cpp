/*
 * Turns a movie record into the strings the details window shows, and picks the buy button's text
 * and state. details_texts gathers them from the helpers. The title is cut first and isolated
 * afterwards, so the cut counts only its own characters, and defaults are returned plain.
 */
#include "title/title_texts.h"

#include <QStringList>

#include "service/shown_text.h"

namespace nuvelta {

namespace {

// The member's text form, or `fallback` when it is absent or null.
QString text_or(const Json& movie, std::string_view key, const QString& fallback) {
  const Json* member = find_member(movie, key);
  if (member == nullptr || member->is_null()) return fallback;
  return json_text(*member);
}

// The member's text form cut to `max_length` and isolated, or `fallback`
// as it is when the member is absent or null.
QString shown_or(const Json& movie, std::string_view key, const QString& fallback,
                 qsizetype max_length) {
  const Json* member = find_member(movie, key);
  if (member == nullptr || member->is_null()) return fallback;
  return isolated(bounded_text(json_text(*member), max_length));
}

}  // namespace

QString bounded_text(const QString& text, qsizetype max_length) {
  if (text.size() <= max_length) return text;  // fewer units than the cap
  if (code_point_count(text) <= max_length) return text;
  // With a cap of 300, this keeps 299 code points and the "…" is the 300th.
  return left_code_points(text, max_length - 1) + QStringLiteral("…");
}

QString details_meta_line(const Json& movie) {
  QStringList parts;
  const Json* genre = find_member(movie, "genre");
  // An absent genre gets a default, while an empty one adds no part, so the line then begins with
  // the price.
  if (genre == nullptr) {
    parts << QStringLiteral("Brak gatunku");
  } else if (!is_empty_value(*genre)) {
    parts << isolated(json_text(*genre));
  }
  const Json* cost = find_member(movie, "cost");
  parts << (cost == nullptr || cost->is_null() ? QStringLiteral("0") : isolated(json_text(*cost))) +
               QStringLiteral(" PKT");
  // The dereference below relies on is_empty_member being true for an absent member too; the same
  // holds for the views.
  if (!is_empty_member(movie, "plays")) {
    parts << QStringLiteral("Odtworzenia: ") + isolated(json_text(*find_member(movie, "plays")));
  }
  if (!is_empty_member(movie, "views")) {
    parts << QStringLiteral("Wyświetlenia: ") + isolated(json_text(*find_member(movie, "views")));
  }
  return parts.join(QStringLiteral(" • "));
}

QString details_description(const Json& movie) {
  // Trimmed before the test for emptiness, so a description of blanks alone gets the placeholder,
  // as a null one does.
  QString text = text_or(movie, "description", QString()).trimmed();
  if (text.isEmpty()) return QStringLiteral("Opis nie został jeszcze załadowany dla tego filmu.");
  return isolated(text);
}

DetailsTexts details_texts(const Json& movie) {
  DetailsTexts texts;
  texts.window_title =
      shown_or(movie, "title", QStringLiteral("Szczegóły filmu"), kDetailsLineMaxLength);
  texts.heading = shown_or(movie, "title", QStringLiteral("Brak tytułu"), kDetailsLineMaxLength);
  // The parts are isolated already, hence cut_shown here and not bounded_text.
  texts.meta = cut_shown(details_meta_line(movie), kDetailsLineMaxLength, QStringLiteral("…"));
  texts.description = details_description(movie);
  return texts;
}

Json movie_id_of(const Json& movie) {
  const Json* id = find_member(movie, "id");
  return id != nullptr ? *id : Json(std::string());
}

BuyButtonState buy_button_state(const Json& movie_id, const IdSet& owned_movie_ids) {
  // Ids match as JSON values, type included: owning the string "7" does not own the number 7.
  if (owned_movie_ids.contains(movie_id)) return {true, QStringLiteral("POSIADASZ")};
  return {false, QStringLiteral("KUP")};
}

}  // namespace nuvelta
