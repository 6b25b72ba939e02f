#include "catalogue/filters.h"

#include <algorithm>
#include <set>
#include <string>

namespace nuvelta {

QString search_key(const QString& search_text) {
  return search_text.trimmed().toLower();
}

bool movie_passes(const MovieData& movie, const QString& search, const QString& genre) {
  if (genre != ALL_GENRES && movie.genre() != genre) return false;
  if (search.isEmpty()) return true;
  return movie.search_title().contains(search) || movie.search_description().contains(search);
}

std::vector<MovieRef> filter_movies(const std::vector<MovieRef>& movies, const QString& search_text,
                                    const QString& chosen_genre) {
  const QString search = search_key(search_text);
  const QString genre = chosen_genre.trimmed();
  std::vector<MovieRef> passing;
  passing.reserve(movies.size());
  for (const auto& movie : movies) {
    if (movie_passes(*movie, search, genre)) passing.push_back(movie);
  }
  return passing;
}

QStringList genre_options_for(const std::vector<MovieRef>& movies) {
  // UTF-8 bytes sort in code-point order, which UTF-16 units do not.
  std::set<std::string> genres;
  for (const auto& movie : movies) {
    if (!movie->genre().isEmpty()) genres.insert(movie->genre().toStdString());
  }
  QStringList options{ALL_GENRES};
  for (const auto& genre : genres) options.append(QString::fromStdString(genre));
  return options;
}

}  // namespace nuvelta
