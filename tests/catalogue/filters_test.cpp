/*
 * Checks the filtering rules on movies made from JSON, with no window or service. filter_movies
 * gets list, search and genre in one call, while CatalogueIndex has to be given the list through
 * sync before filter is asked, and again after the list changes. A record's serial sets it apart
 * where content or address can repeat.
 */
#include <gtest/gtest.h>

#include "catalogue/filters.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

struct PassCase {
  const char* record;
  const char* search;
  const char* genre;
  bool passes;
};

class MoviePassesTest : public ::testing::TestWithParam<PassCase> {};

TEST_P(MoviePassesTest, SearchesTitleAndDescriptionAndMatchesTheGenreExactly) {
  const MovieRef movie = make_movie(Json::parse(GetParam().record));
  const bool passes = !filter_movies({movie}, QString::fromUtf8(GetParam().search),
                                     QString::fromUtf8(GetParam().genre))
                           .empty();
  EXPECT_EQ(passes, GetParam().passes) << GetParam().record << " / " << GetParam().search;
}

// The sought word is at the very end, so a search through a shortened description would miss it.
const char* const kLongDescription =
    R"({"title": "Film", "genre": "Dramat", "description": "Bardzo długi opis filmu, który ciągnie się i ciągnie, aż wreszcie po wielu słowach pojawia się ukryteslowo na końcu."})";

// Outer spaces of the search are dropped but inner ones count: two spaces between the words miss a
// title with one. The genre is trimmed on both sides yet keeps its case, so " Dramat " equals
// "Dramat" and "dramat" does not. A numeric title is searched as its text, and in the last case
// the search matches but the genre rules the movie out.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoviePassesTest,
    ::testing::Values(PassCase{R"({"title": "ŻÓŁW ŚWIĘTY"})", "żółw", "Wszystkie", true},
                      PassCase{R"({"title": "łąka"})", "ŁĄKA", "Wszystkie", true},
                      PassCase{R"({"title": "Ćma", "description": "ŹRÓDŁO"})", "źródło",
                               "Wszystkie", true},
                      PassCase{R"({"title": "Jedna dwie"})", "jedna  dwie", "Wszystkie", false},
                      PassCase{R"({"title": "Jedna dwie"})", "  JEDNA DWIE ", "Wszystkie", true},
                      PassCase{R"({"title": "X"})", "   ", "Wszystkie", true},
                      PassCase{kLongDescription, "ukryteslowo", "Wszystkie", true},
                      PassCase{R"({"title": "X"})", "", "Wszystkie", true},
                      PassCase{R"({"title": "X", "genre": " Dramat "})", "", "Dramat", true},
                      PassCase{R"({"title": "X", "genre": "dramat"})", "", "Dramat", false},
                      PassCase{R"({"title": "X", "genre": "Dramat"})", "", " Dramat ", true},
                      PassCase{R"({"title": "X"})", "", "Dramat", false},
                      PassCase{R"({"title": 12, "description": null})", "12", "Wszystkie", true},
                      PassCase{R"({"title": "X", "genre": "Komedia"})", "x", "Dramat", false}));

TEST(FilterMovies, KeepsTheOrderOfTheCatalogue) {
  std::vector<MovieRef> movies;
  for (const char* title : {"Alfa", "Beta", "Alfa 2", "Gamma"}) {
    Json record = Json::object();
    record["title"] = title;
    movies.push_back(make_movie(record));
  }
  const auto passing = filter_movies(movies, "alfa", kAllGenres);
  ASSERT_EQ(passing.size(), 2u);
  EXPECT_EQ(passing[0], movies[0]);
  EXPECT_EQ(passing[1], movies[2]);
}

// Title and genre are the same text, so one record can expose a stale entry in the search and in
// the genre match.
MovieRef titled(const char* title) {
  Json record = Json::object();
  record["title"] = title;
  record["genre"] = title;
  return make_movie(record);
}

// When the catalogue starts over its records are freed, and a new record may
// be made where an old one lay. The index must not take it for the old one.
TEST(CatalogueIndex, RecordMadeWhereAFreedOneLayIsIndexedAnew) {
  CatalogueIndex index;
  std::vector<MovieRef> movies{titled("Alpha")};
  // Kept for comparing addresses and never read through; a second MovieRef here would keep the
  // record alive.
  const void* freed_place = movies[0].get();
  index.sync(movies);
  ASSERT_EQ(index.filter(movies, "alpha", kAllGenres).size(), 1u);

  movies.clear();  // the start over frees the old record
  std::vector<MovieRef> elsewhere;
  MovieRef beta = titled("Beta");
  for (int attempt = 0; attempt < 64 && beta.get() != freed_place; ++attempt) {
    // Holding the misses keeps their places taken, so the next record has to land somewhere else.
    elsewhere.push_back(beta);
    beta = titled("Beta");
  }
  // Sanitizers hold freed memory back, so the place may not be reused there;
  // the index must be right either way.
  if (beta.get() != freed_place) RecordProperty("place_reused", "no");
  movies.push_back(beta);
  // One record again, perhaps at the same address, so neither size nor address shows sync that the
  // list changed.
  index.sync(movies);
  EXPECT_EQ(index.filter(movies, "beta", kAllGenres).size(), 1u);
  EXPECT_TRUE(index.filter(movies, "alpha", kAllGenres).empty());
  EXPECT_EQ(index.filter(movies, "", "Beta").size(), 1u);
  EXPECT_TRUE(index.filter(movies, "", "Alpha").empty());
}

TEST(MovieData, EveryRecordHasASerialOfItsOwn) {
  const MovieRef first = titled("A");
  const MovieRef second = titled("A");
  EXPECT_NE(first->serial(), second->serial());
}

TEST(GenreOptions, DistinctTrimmedInCodePointOrder) {
  std::vector<MovieRef> movies;
  // Eleven genres and a record without one give eight options after the entry for all: Dramat with
  // and without spaces merges, blanks vanish, and dramat stays apart. Sorting by UTF-16 units
  // would put 𝔉antasy, which starts with 0xD835, before U+FF21; by code point it is U+1D509 and
  // comes last.
  for (const char* genre : {"dramat", "Średniowiecze", " Dramat ", "Akcja", "Dramat", "", "  ",
                            "Żart", "𝔉antasy", "\uFF21nime", "\u00c9poka"}) {
    Json record = Json::object();
    record["genre"] = genre;
    movies.push_back(make_movie(record));
  }
  movies.push_back(make_movie(Json::object()));
  // Capitals first, then small letters, then letters with diacritics; a
  // character beyond U+FFFF comes after every one below it.
  EXPECT_EQ(genre_options_for(movies),
            (QStringList{"Wszystkie", "Akcja", "Dramat", "dramat", "\u00c9poka", "Średniowiecze",
                         "Żart", "\uFF21nime", "𝔉antasy"}));
}

}  // namespace
}  // namespace nuvelta
