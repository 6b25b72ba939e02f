#include "title/title_texts.h"

#include <QStringList>

#include "service/shown_text.h"

namespace nuvelta {

namespace {

// The member's text form cut to `max_length` and isolated, or `fallback`
// as it is when the member is absent or null.
QString shown_or(const Json& movie, std::string_view key, const QString& fallback,
                 qsizetype max_length) {
  const Json* member = find_member(movie, key);
  if (member == nullptr || member->is_null()) return fallback;
  return isolated(bounded_text(json_text(*member), max_length));
}

const QString kNoDescription = QStringLiteral("Opis nie został jeszcze załadowany dla tego filmu.");

// A description sent as UTF-8, trimmed, as far as the cut to
// kDescriptionMaxLength can reach: of a longer text only enough bytes are
// read for one more character than the cut keeps (four bytes at most each),
// so that bounded_text still ends it in "…". Where white space at its start
// leaves no more than the cut keeps of the part read, an "…" says that more
// follows.
QString description_start(const std::string& utf8) {
  constexpr std::size_t kBytesRead = (kDescriptionMaxLength + 1) * 4;
  if (utf8.size() <= kBytesRead) return QString::fromStdString(utf8).trimmed();
  QString start = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(kBytesRead));
  // The bytes read may end inside a character.
  while (!start.isEmpty() && start.back() == QChar::ReplacementCharacter) start.chop(1);
  start = start.trimmed();
  if (!start.isEmpty() && code_point_count(start) <= kDescriptionMaxLength - 1) {
    start += QStringLiteral("…");
  }
  return start;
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
  const Json* member = find_member(movie, "description");
  if (member == nullptr || member->is_null()) return kNoDescription;
  // Only what is laid out is made text: a description of megabytes is cut
  // before it is trimmed.
  const QString text = member->is_string()
                           ? description_start(member->get_ref<const std::string&>())
                           : json_text(*member).trimmed();
  if (text.isEmpty()) return kNoDescription;
  return bounded_text(text, kDescriptionMaxLength);
}

DetailsTexts details_texts(const Json& movie) {
  DetailsTexts texts;
  const Json* title = find_member(movie, "title");
  texts.window_title = title == nullptr || title->is_null()
                           ? QStringLiteral("Szczegóły filmu")
                           : without_bidi_controls(bounded_text(json_text(*title), kDetailsLineMaxLength));
  texts.heading = shown_or(movie, "title", QStringLiteral("Brak tytułu"), kDetailsLineMaxLength);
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
