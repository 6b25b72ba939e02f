/*
 * Filters movies by search text and genre. CatalogueIndex joins the search texts and the genres
 * into two long strings, with the end offset of each piece, and filter walks them in step with the
 * movie list; sync must therefore have run with the same list first. The search key is prepared
 * once per pass by SearchPattern.
 */
#include "catalogue/filters.h"

#include <algorithm>
#include <set>
#include <string>

#include "service/shown_text.h"

namespace nuvelta {

QString shown_genre(const QString& genre) {
  return genre == kAllGenres ? genre : isolated(genre);
}

std::string search_key(const QString& search_text) {
  std::string key = search_text.trimmed().toLower().toStdString();
  std::erase(key, '\0');
  return key;
}

// searcher_ keeps pointers into key_, so key_ must stay declared before it and must not change
// afterwards. A copy's searcher would still point into the first object, hence the deleted
// copying.
SearchPattern::SearchPattern(const QString& search_text)
    : key_(search_key(search_text)), searcher_(key_.data(), key_.data() + key_.size()) {}

bool SearchPattern::found_in(std::string_view text) const {
  // An empty key would be found in any text but an empty one, so callers test empty() first.
  const char* end = text.data() + text.size();
  return std::search(text.data(), end, searcher_) != end;
}

bool movie_passes(const MovieData& movie, const SearchPattern& search, const QString& genre) {
  if (genre != kAllGenres && movie.genre() != genre) return false;
  if (search.empty()) return true;
  return search.found_in(movie.search_text());
}

void CatalogueIndex::add(const MovieData& movie) {
  records_.push_back(movie.serial());
  texts_ += movie.search_text();
  // Texts of 5 and 3 bytes give the ends 5 and 8: the second text is bytes 5 up to 8.
  text_ends_.push_back(texts_.size());
  genres_ += movie.genre().toStdString();
  genre_ends_.push_back(genres_.size());
}

void CatalogueIndex::sync(const std::vector<MovieRef>& movies) {
  // With serials 1, 2, 3 indexed, a list 1, 2, 3, 4 only adds the last; a list 1, 3 clears
  // everything and adds both again.
  bool prefix = records_.size() <= movies.size();
  for (std::size_t i = 0; prefix && i < records_.size(); ++i) {
    prefix = records_[i] == movies[i]->serial();
  }
  if (!prefix) {
    records_.clear();
    texts_.clear();
    text_ends_.clear();
    genres_.clear();
    genre_ends_.clear();
  }
  for (std::size_t i = records_.size(); i < movies.size(); ++i) add(*movies[i]);
}

std::vector<MovieRef> CatalogueIndex::filter(const std::vector<MovieRef>& movies,
                                             const QString& search_text,
                                             const QString& chosen_genre) const {
  const SearchPattern search(search_text);
  const QString genre = chosen_genre.trimmed();
  const bool any_genre = genre == kAllGenres;
  const std::string genre_key = genre.toStdString();
  std::vector<MovieRef> passing;
  passing.reserve(movies.size());
  std::size_t text_start = 0;
  std::size_t genre_start = 0;
  const std::size_t count = std::min(movies.size(), records_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text(texts_.data() + text_start, text_ends_[i] - text_start);
    const std::string_view genre_text(genres_.data() + genre_start, genre_ends_[i] - genre_start);
    // Moved on before the checks below, since a skipped record would otherwise shift the pieces of
    // all later ones.
    text_start = text_ends_[i];
    genre_start = genre_ends_[i];
    if (!any_genre && genre_text != genre_key) continue;
    if (!search.empty() && !search.found_in(text)) continue;
    passing.push_back(movies[i]);
  }
  return passing;
}

std::vector<MovieRef> filter_movies(const std::vector<MovieRef>& movies, const QString& search_text,
                                    const QString& chosen_genre) {
  CatalogueIndex index;
  index.sync(movies);
  return index.filter(movies, search_text, chosen_genre);
}

QStringList genre_options_for(const std::vector<MovieRef>& movies) {
  // UTF-8 bytes sort in code-point order, which UTF-16 units do not.
  std::set<std::string> genres;
  for (const auto& movie : movies) {
    if (!movie->genre().isEmpty()) genres.insert(movie->genre().toStdString());
  }
  QStringList options{kAllGenres};
  for (const auto& genre : genres) options.append(QString::fromStdString(genre));
  return options;
}

}  // namespace nuvelta
