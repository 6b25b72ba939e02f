/*
 * Checks the texts of a title's window and the state of its buy button, as functions of a JSON
 * record and, for the button, a set of owned ids. Tables of records cover the meta line, the title
 * and the description; single tests cover length limits, ownership and ids. In the expected meta
 * lines and headings, "<" and ">" stand for the direction marks around a value, which
 * with_isolates puts in.
 */
#include <gtest/gtest.h>

#include "support/fsi_pdi.h"
#include "support/printers.h"
#include "title/title_texts.h"

namespace nuvelta {
namespace {

// A value taken from the record is written in marks and a default is not, so the table tells a
// cost of 0 in the record, "<0> PKT", from a missing one, "0 PKT".
struct MetaCase {
  const char* movie;
  const char* meta;
};

class MetaLineTest : public ::testing::TestWithParam<MetaCase> {};

TEST_P(MetaLineTest, EmptyPartsAreLeftOutAndDefaultsOnlyStandForAbsentMembers) {
  EXPECT_EQ(details_meta_line(Json::parse(GetParam().movie)), with_isolates(GetParam().meta))
      << GetParam().movie;
}

// An absent genre gives "Brak gatunku", while an empty or null one drops its part together with
// the separator. An absent or null cost gives the unmarked 0, and an empty one leaves " PKT" with
// nothing before it. Plays and views vanish for 0, 0.0, false, "" and [], yet the string "0" is
// shown. A fraction stays as written, so 12.0 does not become 12, and a record that is not an
// object gets the defaults.
INSTANTIATE_TEST_SUITE_P(
    Records, MetaLineTest,
    ::testing::Values(
        MetaCase{R"({})", "Brak gatunku • 0 PKT"},
        MetaCase{R"({"genre": "Dramat", "cost": 12, "plays": 3, "views": 40})",
                 "<Dramat> • <12> PKT • Odtworzenia: <3> • Wyświetlenia: <40>"},
        // Members in another order still give the parts in theirs.
        MetaCase{R"({"views": 40, "plays": 3, "cost": 12, "genre": "Dramat"})",
                 "<Dramat> • <12> PKT • Odtworzenia: <3> • Wyświetlenia: <40>"},
        MetaCase{R"({"genre": "", "cost": 5})", "<5> PKT"}, MetaCase{R"({"genre": null})", "0 PKT"},
        MetaCase{R"({"genre": "  "})", "<  > • 0 PKT"}, MetaCase{R"({"genre": 7})", "<7> • 0 PKT"},
        // An override of the service stays inside its own value.
        MetaCase{R"({"genre": "\u202eDramat", "cost": 12})", "<\u202eDramat> • <12> PKT"},
        MetaCase{R"({"plays": 0, "views": 0})", "Brak gatunku • 0 PKT"},
        MetaCase{R"({"plays": 0.0, "views": false})", "Brak gatunku • 0 PKT"},
        MetaCase{R"({"plays": "", "views": []})", "Brak gatunku • 0 PKT"},
        MetaCase{R"({"plays": "0"})", "Brak gatunku • 0 PKT • Odtworzenia: <0>"},
        MetaCase{R"({"views": "0"})", "Brak gatunku • 0 PKT • Wyświetlenia: <0>"},
        MetaCase{R"({"genre": "Akcja", "views": 7})", "<Akcja> • 0 PKT • Wyświetlenia: <7>"},
        MetaCase{R"({"cost": 12.0})", "Brak gatunku • <12.0> PKT"},
        MetaCase{R"({"cost": 1e22})", "Brak gatunku • <10000000000000000000000.0> PKT"},
        MetaCase{R"({"cost": 4.5, "plays": 2.5})", "Brak gatunku • <4.5> PKT • Odtworzenia: <2.5>"},
        MetaCase{R"({"cost": 0})", "Brak gatunku • <0> PKT"},
        MetaCase{R"({"cost": ""})", "Brak gatunku •  PKT"},
        MetaCase{R"({"cost": null})", "Brak gatunku • 0 PKT"},
        MetaCase{R"([1, 2])", "Brak gatunku • 0 PKT"}));

// The two texts differ in their marks: window_title is compared as it stands, heading after
// with_isolates.
struct TitleCase {
  const char* movie;
  const char* window_title;
  const char* heading;
};

class TitleTextTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleTextTest, DefaultsOnlyForAnAbsentTitle) {
  const DetailsTexts texts = details_texts(Json::parse(GetParam().movie));
  EXPECT_EQ(texts.window_title, QString::fromUtf8(GetParam().window_title)) << GetParam().movie;
  EXPECT_EQ(texts.heading, with_isolates(GetParam().heading)) << GetParam().movie;
}

// A null title counts as absent and takes both defaults, but an empty one stays empty in both
// texts. Blanks are not trimmed here, unlike in the description.
INSTANTIATE_TEST_SUITE_P(
    Records, TitleTextTest,
    ::testing::Values(TitleCase{R"({})", "Szczegóły filmu", "Brak tytułu"},
                      TitleCase{R"({"title": ""})", "", ""},
                      TitleCase{R"({"title": null})", "Szczegóły filmu", "Brak tytułu"},
                      TitleCase{R"({"title": "Łódź nocą"})", "Łódź nocą", "<Łódź nocą>"},
                      TitleCase{R"({"title": "  "})", "  ", "<  >"},
                      TitleCase{R"({"title": 1984})", "1984", "<1984>"},
                      // The window system gets no direction controls at all.
                      TitleCase{R"({"title": "\u202eNoc"})", "Noc", "<\u202eNoc>"}));

TEST(TitleText, AnAbsurdlyLongTitleIsCutWithAnEllipsis) {
  // 299 characters of the title and the ellipsis; characters, not bytes.
  const QString title = QString(500, QChar(0x017c));  // "ż"
  Json movie = Json::object();
  movie["title"] = title.toStdString();
  // At 400 characters the genre alone passes the limit, so the separator and the cost after it
  // fall away too.
  movie["genre"] = QString(400, QLatin1Char('g')).toStdString();
  const DetailsTexts texts = details_texts(movie);
  EXPECT_EQ(texts.heading, fsi_pdi(title.left(299) + QStringLiteral("…")));
  EXPECT_EQ(texts.window_title, title.left(299) + QStringLiteral("…"));
  // The marks do not count; the cut closes the isolate it goes through.
  EXPECT_EQ(texts.meta, fsi_pdi(QString(299, QLatin1Char('g'))) + QStringLiteral("…"));

  // Characters beyond the basic plane count once.
  const QString faces = QString::fromUtf8("😀").repeated(300);
  // Each face takes two QChars, so 300 of them have a size() of 600 and still fit. One more
  // character makes 301, and the cut then keeps 299 and the ellipsis.
  EXPECT_EQ(bounded_text(faces, kDetailsLineMaxLength), faces);
  EXPECT_EQ(bounded_text(faces + QStringLiteral("x"), kDetailsLineMaxLength),
            QString::fromUtf8("😀").repeated(299) + QStringLiteral("…"));
}

struct DescriptionCase {
  const char* movie;
  const char* description;
};

class DescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

// The expected text is not passed through with_isolates: a description carries no added marks, and
// a direction control inside it stays. Only the ends are trimmed; the blank line between
// paragraphs is kept.
TEST_P(DescriptionTest, TrimmedOrThePlaceholder) {
  EXPECT_EQ(details_description(Json::parse(GetParam().movie)),
            QString::fromUtf8(GetParam().description))
      << GetParam().movie;
}

// The test of huge descriptions knows this text by its first word, "Opis", so the two have to
// change together.
constexpr const char* kNoDescription = "Opis nie został jeszcze załadowany dla tego filmu.";

INSTANTIATE_TEST_SUITE_P(
    Records, DescriptionTest,
    ::testing::Values(DescriptionCase{R"({})", kNoDescription},
                      DescriptionCase{R"({"description": ""})", kNoDescription},
                      DescriptionCase{R"({"description": " \n\t \r\n "})", kNoDescription},
                      DescriptionCase{R"({"description": null})", kNoDescription},
                      DescriptionCase{R"({"description": "  Pierwsza.\n\nDruga.  \n"})",
                                      "Pierwsza.\n\nDruga."},
                      DescriptionCase{R"({"description": "\u202eRaz\nDwa"})", "\u202eRaz\nDwa"},
                      DescriptionCase{R"({"description": 42})", "42"}));

TEST(Description, AHugeOneIsCutBeforeItIsLaidOut) {
  // Megabytes of one word, and of words with blanks and an indent: only
  // kDescriptionMaxLength characters are kept, the last of them "…".
  for (const std::string& text :
       {std::string(1'000'000, 'x'), "   " + std::string(10'000'000, 'y'),
        std::string(200'000, ' ') + "z"}) {
    // Only bounds are checked in this loop, since the inputs may end differently: either a cut
    // text with its ellipsis or the placeholder. The exact place of the cut is checked after it.
    Json movie = Json::object();
    movie["description"] = text;
    const QString shown = details_description(movie);
    EXPECT_LE(code_point_count(shown), kDescriptionMaxLength);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…")) || shown.startsWith(QStringLiteral("Opis")))
        << shown.left(20).toStdString();
  }
  Json movie = Json::object();
  movie["description"] = std::string(1'000'000, 'x');
  // The ellipsis counts towards the limit, so one character less of the text is kept and the
  // result is exactly kDescriptionMaxLength long.
  EXPECT_EQ(details_description(movie),
            QString(kDescriptionMaxLength - 1, QLatin1Char('x')) + QStringLiteral("…"));
  // Characters of several bytes count once, and a cut never splits one.
  const QString faces = QString::fromUtf8("😀").repeated(kDescriptionMaxLength + 500);
  movie["description"] = faces.toStdString();
  EXPECT_EQ(details_description(movie),
            QString::fromUtf8("😀").repeated(kDescriptionMaxLength - 1) + QStringLiteral("…"));
  // One that fits stays whole.
  const QString fits = QString::fromUtf8("ż").repeated(kDescriptionMaxLength);
  // Exactly at the limit nothing is cut, although each "ż" takes two bytes in the record.
  movie["description"] = fits.toStdString();
  EXPECT_EQ(details_description(movie), fits);
}

// Ids are matched by JSON value and type: 7.0 finds the owned 7 because the numbers are equal, but
// the string "7" does not. Strings are compared with their case, so "A" is not the owned "a".
TEST(BuyButton, OwnedWhenTheIdIsInTheOwnedSetAsAJsonValue) {
  IdSet owned;
  owned.insert(Json(7));
  owned.insert(Json("a"));
  EXPECT_EQ(buy_button_state(Json(7), owned).text, "POSIADASZ");
  EXPECT_TRUE(buy_button_state(Json(7.0), owned).owned);
  EXPECT_TRUE(buy_button_state(Json("a"), owned).owned);

  for (const Json& id : {Json("7"), Json(8), Json(""), Json("A")}) {
    const BuyButtonState state = buy_button_state(id, owned);
    EXPECT_FALSE(state.owned) << id.dump();
    EXPECT_EQ(state.text, "KUP");
  }
}

// A null id is handed on as null, unlike a null title, which gets the default. The empty string
// stands for a missing id and for a record that is not an object, even an array that holds a
// record with an id.
TEST(MovieId, TheIdAsItCameOrTheEmptyString) {
  EXPECT_EQ(movie_id_of(Json::parse(R"({"id": 0})")), Json(0));
  EXPECT_EQ(movie_id_of(Json::parse(R"({"id": "0"})")), Json("0"));
  EXPECT_EQ(movie_id_of(Json::parse(R"({"id": null})")), Json(nullptr));
  EXPECT_EQ(movie_id_of(Json::parse(R"({"title": "x"})")), Json(""));
  EXPECT_EQ(movie_id_of(Json::parse(R"([{"id": 3}])")), Json(""));
}

}  // namespace
}  // namespace nuvelta
