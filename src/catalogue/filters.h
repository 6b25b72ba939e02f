#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "catalogue/movie.h"

namespace nuvelta {

// The genre option that lets every genre through; always the first option.
inline const QString ALL_GENRES = QStringLiteral("Wszystkie");

// The search text as it is compared: blanks trimmed, lower-cased.
QString search_key(const QString& search_text);

// True when the record's title or description holds `search` (already a
// search key) as one piece, or `search` is empty; and its genre equals
// `genre` exactly, or `genre` is "Wszystkie".
bool movie_passes(const MovieData& movie, const QString& search, const QString& genre);

// The records that pass, in their order.
std::vector<MovieRef> filter_movies(const std::vector<MovieRef>& movies, const QString& search_text,
                                    const QString& chosen_genre);

// "Wszystkie", then every distinct non-blank genre once, in code-point order.
QStringList genre_options_for(const std::vector<MovieRef>& movies);

}  // namespace nuvelta
