#pragma once

#include <QString>

#include "service/json.h"
#include "service/json_text.h"

namespace nuvelta {

// The details window's poster size.
inline constexpr int kDetailsPosterWidth = 280;
inline constexpr int kDetailsPosterHeight = 420;

// The most characters that the window title, the heading and the meta line
// show of a record: a text of thousands of characters from the service would
// otherwise push the description out of the window.
inline constexpr qsizetype kDetailsLineMaxLength = 300;

// The most characters of a description that the details window lays out:
// however long the service's text, the window opens at once; a longer one
// is cut and ends in "…".
inline constexpr qsizetype kDescriptionMaxLength = 20000;

// What the details window shows of a movie record. A default applies only
// when a member is absent; a present member is shown as it comes, even when
// it is empty. A `title`, `cost` or `description` of null counts as absent.
// Every text from the service that is painted among others is isolated
// (`isolated`), each value on its own in the meta line; the defaults are
// not. The description fills its box alone, whose lines are set left to
// right whatever it holds: it needs no marks. The window title goes to the
// window system, which paints it in a line of its own: it carries no
// direction controls at all.
struct DetailsTexts {
  QString window_title;  // `title` without direction controls, or "Szczegóły filmu"
  QString heading;       // `title`, or "Brak tytułu"
  QString meta;          // genre • price • plays • views
  QString description;   // trimmed and cut, or a placeholder when nothing is left
};

DetailsTexts details_texts(const Json& movie);

// The parts joined by " • ": the genre unless it is empty ("Brak gatunku"
// when absent), "{cost} PKT" always, "Odtworzenia: {plays}" and
// "Wyświetlenia: {views}" unless they are empty.
QString details_meta_line(const Json& movie);

// The description as text with white space trimmed at both ends and cut to
// kDescriptionMaxLength characters, or "Opis nie został jeszcze załadowany
// dla tego filmu." when nothing is left.
QString details_description(const Json& movie);

// The record's `id` as it came, or the empty string when it has none.
Json movie_id_of(const Json& movie);

// The buy button: "POSIADASZ" for a title in the owned set, which does
// nothing when clicked; "KUP" otherwise.
struct BuyButtonState {
  bool owned = false;
  QString text;
};

BuyButtonState buy_button_state(const Json& movie_id, const IdSet& owned_movie_ids);

// `text`, cut to `max_length` code points with "…" as the last of them.
QString bounded_text(const QString& text, qsizetype max_length);

}  // namespace nuvelta
