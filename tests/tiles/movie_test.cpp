/*
 * Checks how a movie's JSON record becomes the texts of a tile and the keys used for search and
 * filtering. Expected texts put the isolating marks around values taken from the record, while
 * defaults and fixed words stand bare.
 */
#include <gtest/gtest.h>

#include "tiles/movie.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// An empty string counts as present: an empty genre leaves the info line starting with its
// separator, with no marks around nothing. A null title is shown as the word "null", and numbers
// keep their JSON spelling, so 12.0 stays "12.0".
TEST(TileTexts, DefaultsApplyOnlyToAbsentMembers) {
  const TileTexts bare = tile_texts_for(Json::object());
  EXPECT_EQ(bare.title, "Brak tytułu");
  EXPECT_EQ(bare.info, "Brak gatunku • 0 PKT • Odtworzenia: 0");
  EXPECT_EQ(bare.description, "");

  const TileTexts empty =
      tile_texts_for(Json::parse(R"({"title": "", "genre": "", "cost": 4.5, "plays": 12.0})"));
  EXPECT_EQ(empty.title, "");
  EXPECT_EQ(empty.info, " • " + fsi_pdi("4.5") + " PKT • Odtworzenia: " + fsi_pdi("12.0"));

  const TileTexts odd =
      tile_texts_for(Json::parse(R"({"title": null, "cost": "7", "plays": true})"));
  EXPECT_EQ(odd.title, fsi_pdi("null"));
  EXPECT_EQ(odd.info, "Brak gatunku • " + fsi_pdi("7") + " PKT • Odtworzenia: " + fsi_pdi("true"));
}

struct ShortCase {
  QString description;
  QString shown;
};

class ShortDescriptionTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortDescriptionTest, CutsAtNinetyCodePoints) {
  Json movie = Json::object();
  movie["description"] = GetParam().description.toStdString();
  EXPECT_EQ(tile_texts_for(movie).description, fsi_pdi(GetParam().shown));
}

// Exactly 90 code points but 179 bytes of UTF-8, so a limit counted in bytes would wrongly cut it.
const QString k90 = QString(89, QChar(u'ż')) + QStringLiteral("!");
// One over the limit: 87 letters and three dots make 90 again.
const QString k91 = QString(91, QChar(u'a'));
// 91 code points but 94 UTF-16 units, as each emoji is a surrogate pair; the cut falls before the
// first of them.
const QString kEmoji91 = QString(88, QChar(u'a')) + QStringLiteral("😀😀😀");

// In the last two rows each line break character becomes one blank, so "\r\n" gives two, and
// blanks at both ends are dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortDescriptionTest,
    ::testing::Values(ShortCase{k90, k90},
                      ShortCase{k91, QString(87, QChar(u'a')) + QStringLiteral("...")},
                      ShortCase{kEmoji91, QString(87, QChar(u'a')) + QStringLiteral("...")},
                      ShortCase{QStringLiteral("raz\r\ndwa\ntrzy\rcztery"),
                                QStringLiteral("raz  dwa trzy cztery")},
                      ShortCase{QStringLiteral(" \r\n Opis \n "), QStringLiteral("Opis")}));

// A record without an id has an empty string as id() but a null identity(). The search text is the
// title and description in lower case with a zero byte between them, and the genre loses its outer
// blanks.
TEST(MovieData, DerivesIdsAndFilterKeysOnce) {
  const MovieRef without_id = make_movie(Json::parse(R"({"title": "X"})"));
  EXPECT_EQ(without_id->id(), Json(""));
  EXPECT_TRUE(without_id->identity().is_null());

  const MovieRef movie = make_movie(Json::parse(
      R"({"id": 7, "title": "ŻÓŁTA ŁÓDŹ", "description": "Opis", "genre": " Dramat "})"));
  EXPECT_EQ(movie->id(), Json(7));
  EXPECT_EQ(movie->search_text(), std::string("żółta łódź") + '\0' + "opis");
  EXPECT_EQ(movie->genre(), "Dramat");
}

// A tile shows at most 300 characters of its title and of its info line.
TEST(TileTexts, VeryLongTitleAndInfoAreCut) {
  Json record = Json::object();
  record["title"] = std::string(300, 'T');
  EXPECT_EQ(tile_texts_for(record).title, fsi_pdi(QString(300, QLatin1Char('T'))));
  record["title"] = std::string(2'000'000, 'T');
  // Too long by itself: 299 letters stay, and the ellipsis that makes 300 stands after the closing
  // mark, whereas in the title it stands inside.
  record["genre"] = std::string(500, 'g');
  const TileTexts texts = tile_texts_for(record);
  EXPECT_EQ(texts.title, fsi_pdi(QString(299, QLatin1Char('T')) + QStringLiteral("…")));
  // The marks do not count; the cut closes the isolate it goes through.
  EXPECT_EQ(texts.info, fsi_pdi(QString(299, QLatin1Char('g'))) + QStringLiteral("…"));
  record["genre"] = std::string(275, 'g');
  record["cost"] = 5;
  record["plays"] = 7;
  // 275 + " • " + "5" + " PKT • Odtworzenia: " + "7": exactly 300.
  EXPECT_EQ(tile_texts_for(record).info, fsi_pdi(QString(275, QLatin1Char('g'))) + " • " +
                                             fsi_pdi("5") + " PKT • Odtworzenia: " + fsi_pdi("7"));
}

// The override character is kept in the text; the closing mark of the isolate ends its effect, so
// the words that follow keep their direction.
TEST(TileTexts, AnOverrideInATitleStaysInsideIt) {
  const TileTexts texts = tile_texts_for(Json::parse(
      R"({"title": "\u202eNoc", "genre": "\u202eDramat", "cost": "\u202e30", "plays": 4})"));
  EXPECT_EQ(texts.title, fsi_pdi("\u202eNoc"));
  EXPECT_EQ(texts.info, fsi_pdi("\u202eDramat") + " • " + fsi_pdi("\u202e30") +
                            " PKT • Odtworzenia: " + fsi_pdi("4"));
}

}  // namespace
}  // namespace nuvelta
