#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tiles/movie.h"

namespace nuvelta {

// The genre option that lets every genre through; always the first option.
inline const QString kAllGenres = QStringLiteral("Wszystkie");

// A genre as the genre button, its menu and their tooltips show it: the
// service's genres isolated (`isolated`), "Wszystkie" as it is.
QString shown_genre(const QString& genre);

// The search text as it is compared: blanks trimmed, lower-cased, in UTF-8
// (without NUL characters, which separate the texts searched).
std::string search_key(const QString& search_text);

// A search key prepared once for a whole pass over the catalogue.
class SearchPattern {
 public:
  explicit SearchPattern(const QString& search_text);
  SearchPattern(const SearchPattern&) = delete;
  SearchPattern& operator=(const SearchPattern&) = delete;

  bool empty() const { return key_.empty(); }
  // True when `text` holds the key as one contiguous piece.
  bool found_in(std::string_view text) const;

 private:
  std::string key_;
  std::boyer_moore_horspool_searcher<const char*> searcher_;
};

// True when the record's title or description holds the search key that
// `search` looks for as one piece, or the key is empty; and its genre equals
// `genre` exactly, or `genre` is "Wszystkie".
bool movie_passes(const MovieData& movie, const SearchPattern& search, const QString& genre);

// The filter keys of a catalogue laid out one after another in memory, so
// that a pass over thousands of records reads memory in order.
class CatalogueIndex {
 public:
  // Brings the index up to date with `movies`: records appended since the
  // last call are added; any other change rebuilds it. Records are
  // recognised by their serial numbers, never by where they lie in memory.
  void sync(const std::vector<MovieRef>& movies);
  // The records of `movies` (which the index is in sync with) that pass.
  std::vector<MovieRef> filter(const std::vector<MovieRef>& movies, const QString& search_text,
                               const QString& chosen_genre) const;

 private:
  void add(const MovieData& movie);

  std::vector<std::uint64_t> records_;  // serial numbers
  std::string texts_;                   // every record's search text
  std::vector<std::size_t> text_ends_;
  std::string genres_;  // every record's genre in UTF-8
  std::vector<std::size_t> genre_ends_;
};

// The records that pass, in their order.
std::vector<MovieRef> filter_movies(const std::vector<MovieRef>& movies, const QString& search_text,
                                    const QString& chosen_genre);

// "Wszystkie", then every distinct non-blank genre once, in code-point order.
QStringList genre_options_for(const std::vector<MovieRef>& movies);

}  // namespace nuvelta
