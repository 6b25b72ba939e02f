/*
 * Feeds hand-written JSON to read_profile_reply and compares the texts, purchase rows and owned
 * ids it returns; avatar_initials, capped_profile_text and the PurchaseRows container are also
 * tried on their own. A reply goes in as parsed JSON, with no session, window or network behind
 * it. An absent member falls back to a default, while a `user` of the wrong type makes the whole
 * reading empty. Texts taken from the reply are expected between isolate marks (fsi_pdi) where the
 * reading itself builds a shown text, but bare in the rows.
 */
#include <gtest/gtest.h>

#include "account/profile_reply.h"
#include "service/shown_text.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// PurchaseRows is read by index, so its rows are copied out in order. A whole list can then be
// compared in one expectation, which also catches a missing or an extra row.
std::vector<PurchaseRow> rows_of(const PurchaseRows& rows) {
  std::vector<PurchaseRow> all;
  for (std::size_t i = 0; i < rows.size(); ++i) all.push_back(rows.row(i));
  return all;
}


struct InitialsCase {
  QString name;
  QString initials;
};

class InitialsTest : public ::testing::TestWithParam<InitialsCase> {};

// The initials come back bare here. It is read_profile_reply that puts marks around those made
// from a name in the reply.
TEST_P(InitialsTest, TakeTwoCodePointsUpperCased) {
  EXPECT_EQ(avatar_initials(GetParam().name), GetParam().initials);
}

INSTANTIATE_TEST_SUITE_P(
    Names, InitialsTest,
    ::testing::Values(InitialsCase{QStringLiteral("ola"), QStringLiteral("OL")},
                      InitialsCase{QStringLiteral("łucja"), QStringLiteral("ŁU")},
                      InitialsCase{QStringLiteral("x"), QStringLiteral("X")},
                      InitialsCase{QString(), QStringLiteral("?")},
                      InitialsCase{QStringLiteral("Brak danych"), QStringLiteral("BR")},
                      // A leading blank is one of the two.
                      InitialsCase{QStringLiteral(" ola"), QStringLiteral(" O")},
                      // The full mapping: one letter may become two.
                      InitialsCase{QStringLiteral("ßa"), QStringLiteral("SSA")},
                      // Code points, not UTF-16 units.
                      InitialsCase{QStringLiteral("😀ola"), QStringLiteral("😀O")}));

TEST(ProfileReply, UserDefaultsAndTextForms) {
  // A missing `user` is read as an empty record, not as a failure, so value() has something to
  // give. The defaults carry no marks, and "BR" is made from the default name "Brak danych".
  const ProfileReading absent = read_profile_reply(Json::parse(R"({"status": "ok"})")).value();
  EXPECT_EQ(absent.user, Json::object());
  EXPECT_EQ(absent.username, "Brak danych");
  EXPECT_EQ(absent.initials, "BR");
  EXPECT_EQ(absent.balance, "0 pkt");
  EXPECT_TRUE(absent.rows.empty());
  EXPECT_TRUE(absent.owned.empty());

  // The record is kept with members that no text is made from, such as `role`.
  const ProfileReading named =
      read_profile_reply(
          Json::parse(
              R"({"status": "ok", "user": {"username": "ola", "credits": 120, "role": "vip"}})"))
          .value();
  EXPECT_EQ(named.user, Json::parse(R"({"username": "ola", "credits": 120, "role": "vip"})"));
  EXPECT_EQ(named.username, fsi_pdi("ola"));
  EXPECT_EQ(named.initials, fsi_pdi("OL"));
  EXPECT_EQ(named.balance, fsi_pdi("120") + " pkt");

  // An empty name is present, so the default does not replace it, and its initials become "?". The
  // balance 12.0 keeps its ".0". The reply has no `status` and is read all the same: the reader
  // does not ask for one.
  const ProfileReading empty_name =
      read_profile_reply(Json::parse(R"({"user": {"username": "", "credits": 12.0}})")).value();
  EXPECT_EQ(empty_name.username, "");
  EXPECT_EQ(empty_name.initials, "?");
  EXPECT_EQ(empty_name.balance, fsi_pdi("12.0") + " pkt");

  // A name that is a number is shown in its text form, and the initials are taken from that text:
  // 42 gives "42" for both.
  const ProfileReading odd =
      read_profile_reply(Json::parse(R"({"user": {"username": 42, "credits": null}})")).value();
  EXPECT_EQ(odd.username, fsi_pdi("42"));
  EXPECT_EQ(odd.initials, fsi_pdi("42"));
  // A balance that is neither a number nor a string is no balance.
  EXPECT_EQ(odd.balance, "");
}

TEST(ProfileReply, TheLargestBalanceInDecimalDigitsCutInItsMiddleForTheTab) {
  const ProfileReading reading =
      read_profile_reply(
          Json::parse(R"({"status": "ok", "user": {"username": "ola", "credits": 1e308}})"))
          .value();
  // 1 and 308 zeros and ".0": its start and its end around "…".
  const QString kept =
      QString::fromStdString("1" + std::string(149, '0') + "…" + std::string(147, '0') + ".0");
  // The text above is built for a cap of 300: 150 characters, the "…", then 149 more, out of the
  // 311 that 1e308 has in decimal digits. With another cap its two halves have to be counted anew.
  EXPECT_EQ(kBalanceMaxLength, 300);
  EXPECT_EQ(reading.balance, fsi_pdi(kept) + " pkt");
}

class BalanceFormTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

// The angle brackets in the expected texts stand for the isolate marks, which keeps the cases
// readable. An empty expectation means that not even the unit " pkt" is shown.
TEST_P(BalanceFormTest, InDecimalDigitsOrNone) {
  Json reply = Json::parse(R"({"status": "ok", "user": {"username": "ola"}})");
  // The parameter is JSON source, not a value: "\"500\"" becomes a string and "null" a null, so
  // one table covers all the types a balance may come in.
  reply["user"]["credits"] = Json::parse(GetParam().first);
  EXPECT_EQ(read_profile_reply(reply).value().balance, with_isolates(GetParam().second));
}

// Direction controls inside the value are dropped: isolating it keeps them
// from reaching " pkt", but not from turning its own digits.
INSTANTIATE_TEST_SUITE_P(
    Values, BalanceFormTest,
    ::testing::Values(std::pair{"1.2345678901234568e+22", "<12345678901234568000000.0> pkt"},
                      std::pair{"\"500\"", "<500> pkt"}, std::pair{"\"\u202e500\"", "<500> pkt"},
                      std::pair{"\"\u2067\u200f5\u202d0\u20690\u061c\"", "<500> pkt"},
                      std::pair{"null", ""}, std::pair{"[1, 2]", ""}, std::pair{"{\"a\": 1}", ""},
                      std::pair{"true", ""}));

// The session stays as it was: a user that is no record is no user record.
class UserNotObjectTest : public ::testing::TestWithParam<const char*> {};

// The purchase list in the reply is well formed and still does not save it. Only an absent `user`
// is forgiven; one that is present must be an object, and a record inside a list is not taken out
// of it.
TEST_P(UserNotObjectTest, IsAFailedFetch) {
  Json reply = Json::parse(R"({"status": "ok", "my_movies": [{"id": 3}]})");
  reply["user"] = Json::parse(GetParam());
  EXPECT_FALSE(read_profile_reply(reply).has_value()) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Values, UserNotObjectTest,
                         ::testing::Values("null", "\"ola\"", "[{\"username\": \"ola\"}]", "7",
                                           "true"));

TEST(ProfileReply, OwnedIdsAreJsonValuesAndEveryEntryGivesARow) {
  // Six entries give six rows but only three owned ids. An entry without an id, with a null one,
  // or that is no object at all still has its row, filled with defaults.
  const ProfileReading reading = read_profile_reply(Json::parse(R"({
    "status": "ok",
    "my_movies": [
      {"id": 3, "title": "Trzy", "purchase_date": "2024-05-01 12:00:00"},
      {"id": "7", "title": "Siedem"},
      {"title": "Bez id", "purchase_date": ""},
      {"id": null, "title": "Pusty id"},
      {"id": 12.5, "purchase_date": 20240501},
      "nie obiekt"
    ]})"))
                                     .value();
  // Ids are compared as JSON values: 3 and 3.0 are the same number, while the string "7" and the
  // number 7 are two different ids.
  EXPECT_TRUE(reading.owned.contains(Json(3)));
  EXPECT_TRUE(reading.owned.contains(Json(3.0)));
  EXPECT_TRUE(reading.owned.contains(Json("7")));
  EXPECT_FALSE(reading.owned.contains(Json(7)));
  EXPECT_FALSE(reading.owned.contains(Json("3")));
  EXPECT_TRUE(reading.owned.contains(Json(12.5)));
  // Neither a null id nor a missing one may get into the set. movie_id_of gives the empty string
  // for a record without an id, so an owned "" would make the details window of each such title
  // say "POSIADASZ".
  EXPECT_FALSE(reading.owned.contains(Json(nullptr)));
  EXPECT_FALSE(reading.owned.contains(Json("")));
  EXPECT_EQ(reading.owned.size(), 3u);

  // The cells as the service sent them; the table isolates them where it
  // paints them.
  const std::vector<PurchaseRow> rows = {
      {"3", "Trzy", "2024-05-01 12:00:00"},
      {"7", "Siedem", ""},
      {"", "Bez id", ""},
      {"null", "Pusty id", ""},
      {"12.5", "Brak tytułu", "20240501"},
      {"", "Brak tytułu", ""},
  };
  // An absent id gives an empty cell, but a null one gives the text "null", and a date sent as a
  // number is shown by its digits.
  EXPECT_EQ(rows_of(reading.rows), rows);
}

TEST(PurchaseRows, KeepTheirCellsWholeInOrder) {
  PurchaseRows rows;
  EXPECT_TRUE(rows.empty());
  // A row of empty cells still counts as a row, and the direction control before "Noc" must come
  // back out: the container changes nothing in what it is given.
  const std::vector<PurchaseRow> added = {
      {"1", "Łódź nocą", "2024-05-01"}, {"", "", ""}, {"😀", "\u202eNoc", "dziś"}};
  for (const PurchaseRow& row : added) rows.append(row);
  EXPECT_EQ(rows_of(rows), added);
  // The row comes first, then the column: 0 is the id, 1 the title, 2 the date. An index past
  // either end gives an empty text.
  EXPECT_EQ(rows.cell(0, 1), "Łódź nocą");
  EXPECT_EQ(rows.cell(3, 0), "") << "past the last row";
  EXPECT_EQ(rows.cell(0, 3), "") << "past the last column";
  rows.clear();
  EXPECT_EQ(rows.size(), 0u);
}

class MoviesNotListTest : public ::testing::TestWithParam<const char*> {};

// Unlike a wrong `user`, a wrong `my_movies` does not fail the reading: it counts as no purchases,
// and the name is still read. A lone {"id": 3} is not taken for a list of one.
TEST_P(MoviesNotListTest, GivesNoRowsAndNoIds) {
  Json reply = Json::parse(R"({"status": "ok", "user": {"username": "ola"}})");
  reply["my_movies"] = Json::parse(GetParam());
  const ProfileReading reading = read_profile_reply(reply).value();
  EXPECT_TRUE(reading.rows.empty());
  EXPECT_TRUE(reading.owned.empty());
  EXPECT_EQ(reading.username, fsi_pdi("ola"));
}

INSTANTIATE_TEST_SUITE_P(Values, MoviesNotListTest,
                         ::testing::Values("null", "[]", "{\"id\": 3}", "3", "\"3\"", "false"));

TEST(ProfileReply, LongTextsAreCutForTheTab) {
  const std::string long_text(5000, 'a');
  Json reply = Json::object();
  reply["user"] = {{"username", long_text}, {"credits", long_text}};
  // Json::array keeps the outer level a list; the two pairs inside it become one object with an id
  // and a title.
  reply["my_movies"] = Json::array({{{"id", long_text}, {"title", long_text}}});
  const ProfileReading reading = read_profile_reply(reply).value();
  // The "…" counts towards the cap, so one character less of the text is kept.
  const QString cut = QString(kProfileTextMaxLength - 1, QLatin1Char('a')) + QStringLiteral("…");
  EXPECT_EQ(reading.username, fsi_pdi(cut));
  // A balance is cut in its middle, and its unit stays.
  EXPECT_EQ(reading.balance, fsi_pdi(QString(150, QLatin1Char('a')) + QStringLiteral("…") +
                                     QString(149, QLatin1Char('a'))) +
                                 QStringLiteral(" pkt"));
  EXPECT_EQ(reading.rows.row(0).id, cut);
  EXPECT_EQ(reading.rows.row(0).title, cut);
  EXPECT_EQ(reading.initials, fsi_pdi("AA"));
  // The record itself is kept whole.
  EXPECT_EQ(reading.user["username"], long_text);
  // A text of exactly the cap stays whole, counted in code points.
  const QString emoji_cap = QString(QStringLiteral("😀")).repeated(kProfileTextMaxLength);
  EXPECT_EQ(capped_profile_text(emoji_cap), emoji_cap);
}

TEST(ProfileReply, NeverThrowsOnAnyJson) {
  Json deep = Json::array();
  // Each round wraps the list so far in one more list, so that any step that walks down the value
  // meets a thousand levels.
  for (int i = 0; i < 1000; ++i) deep = Json::array({deep});
  const Json replies[] = {
      Json(nullptr),
      Json::array({1, 2}),
      Json("ok"),
      Json::parse(R"({"user": [], "my_movies": [[], null, 1, {"id": [1, {"a": null}]}]})"),
      Json::parse(R"({"user": {"username": {"a": [1]}, "credits": [1.5e308]}})"),
      Json{{"user", deep}, {"my_movies", Json::array({deep})}},
  };
  for (const Json& reply : replies) {
    // Whether a profile or nothing comes back is left open; only an exception fails the test. The
    // message is cut to 80 characters because the nested lists would fill the output with
    // brackets.
    EXPECT_NO_THROW(read_profile_reply(reply)) << reply.dump().substr(0, 80);
  }
}

}  // namespace
}  // namespace nuvelta
