#include <gtest/gtest.h>

#include "hot/hot_layout.h"
#include "hot/hot_lists.h"
#include "hot/hot_texts.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

QString letters(int count, char16_t letter = u'a') {
  return QString(count, QChar(letter));
}

// A text from the service as the tile holds it; nothing for nothing.
QString held(const QString& text) {
  return text.isEmpty() ? text : fsi_pdi(text);
}

struct HotCutCase {
  QString text;
  QString shown;
};

class HotShortTitleTest : public ::testing::TestWithParam<HotCutCase> {};

// toStdString() gives the UTF-8 that Json strings need. The limit includes the three dots: 34 code
// points stay whole, while 35 become 31 and the dots, again 34.
TEST_P(HotShortTitleTest, KeepsThirtyFourCodePoints) {
  Json movie = Json::object();
  movie["title"] = GetParam().text.toStdString();
  EXPECT_EQ(hot_tile_texts(movie, "plays").title, held(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Titles, HotShortTitleTest,
    ::testing::Values(HotCutCase{letters(34, u'ż'), letters(34, u'ż')},
                      HotCutCase{letters(35), letters(31) + QStringLiteral("...")},
                      HotCutCase{letters(40, u'ł'), letters(31, u'ł') + QStringLiteral("...")},
                      // Code points, not UTF-16 units.
                      HotCutCase{QString(QStringLiteral("😀")).repeated(34),
                              QString(QStringLiteral("😀")).repeated(34)},
                      HotCutCase{QString(QStringLiteral("😀")).repeated(35),
                              QString(QStringLiteral("😀")).repeated(31) + QStringLiteral("...")},
                      // Trimmed first; a blank before the cut stays.
                      HotCutCase{QStringLiteral("  ") + letters(34) + QStringLiteral(" \n"),
                              letters(34)},
                      HotCutCase{letters(30) + QStringLiteral(" ") + letters(10),
                              letters(30) + QStringLiteral(" ...")},
                      HotCutCase{QString(), QString()}));

class HotShortDescriptionTest : public ::testing::TestWithParam<HotCutCase> {};

TEST_P(HotShortDescriptionTest, KeepsFiftyEightCodePoints) {
  Json movie = Json::object();
  movie["description"] = GetParam().text.toStdString();
  EXPECT_EQ(hot_tile_texts(movie, "plays").description, held(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, HotShortDescriptionTest,
    ::testing::Values(
        HotCutCase{letters(58), letters(58)},
        HotCutCase{letters(59), letters(55) + QStringLiteral("...")},
        HotCutCase{QStringLiteral("raz\r\ndwa\ntrzy\rcztery"), QStringLiteral("raz  dwa trzy cztery")},
        HotCutCase{QStringLiteral(" \r\n Opis \n "), QStringLiteral("Opis")},
        // Line breaks become blanks before the cut counts.
        HotCutCase{letters(57) + QStringLiteral("\r\n"), letters(57)},
        HotCutCase{letters(56) + QStringLiteral("\r\nb"), letters(55) + QStringLiteral("...")}));

TEST(HotTileTexts, DefaultsApplyOnlyToAbsentMembers) {
  // Defaults are the tile's own words and carry no marks, unlike values out of the record.
  const HotTileTexts bare = hot_tile_texts(Json::object(), "plays");
  EXPECT_EQ(bare.title, "Brak tytułu");
  EXPECT_EQ(bare.meta, "0 PKT • 0");
  EXPECT_EQ(bare.description, "");

  // A present but empty title suppresses the default. The second argument decides which count
  // follows the cost.
  const Json record =
      Json::parse(R"({"title": "", "cost": 5, "plays": 340, "views": 1200, "description": 7})");
  EXPECT_EQ(hot_tile_texts(record, "plays").meta, fsi_pdi("5") + " PKT • " + fsi_pdi("340"));
  EXPECT_EQ(hot_tile_texts(record, "views").meta, fsi_pdi("5") + " PKT • " + fsi_pdi("1200"));
  EXPECT_EQ(hot_tile_texts(record, "plays").title, "");
  EXPECT_EQ(hot_tile_texts(record, "plays").description, fsi_pdi("7"));

  // Values of unexpected types are shown as their JSON text: null is a present member and reads
  // "null", 12.0 keeps its fraction and an array keeps its brackets.
  const Json odd = Json::parse(R"({"title": null, "cost": 4.5, "plays": 12.0, "views": [1]})");
  EXPECT_EQ(hot_tile_texts(odd, "plays").title, fsi_pdi("null"));
  EXPECT_EQ(hot_tile_texts(odd, "plays").meta, fsi_pdi("4.5") + " PKT • " + fsi_pdi("12.0"));
  EXPECT_EQ(hot_tile_texts(odd, "views").meta, fsi_pdi("4.5") + " PKT • " + fsi_pdi("[1]"));
  // A record without the row's statistic shows 0.
  EXPECT_EQ(hot_tile_texts(Json::parse(R"({"cost": 5, "views": 9})"), "plays").meta,
            fsi_pdi("5") + " PKT • 0");

  // The cut applies to the finished line, so with 100,000 digits in front the unit and the
  // statistic are dropped. The ellipsis stands after the closing mark, which keeps the pair around
  // the digits balanced.
  Json huge = Json::object();
  huge["cost"] = std::string(100'000, '9');
  const QString meta = hot_tile_texts(huge, "plays").meta;
  // 299 digits and the ellipsis, the marks around the digits not counted.
  EXPECT_EQ(meta, fsi_pdi(QString(299, QLatin1Char('9'))) + QStringLiteral("…"));
}

// U+202E turns the text after it right to left. The isolate around each value ends that effect at
// the closing mark, so the separator and the count keep their order.
TEST(HotTileTexts, AnOverrideStaysInsideItsValue) {
  const Json record = Json::parse(R"({"title": "\u202eNoc", "cost": "\u202e30", "plays": 4})");
  EXPECT_EQ(hot_tile_texts(record, "plays").title, fsi_pdi("\u202eNoc"));
  EXPECT_EQ(hot_tile_texts(record, "plays").meta, fsi_pdi("\u202e30") + " PKT • " + fsi_pdi("4"));
}

struct WidthCase {
  int total;
  int block;
};

class BlockWidthTest : public ::testing::TestWithParam<WidthCase> {};

// The expected widths follow (total - 20) / 2 in whole numbers, held at 320 or more: 755 gives 735
// / 2 = 367, 662 gives 321, and 2 gives 320 although the block is then wider than the total.
TEST_P(BlockWidthTest, IsHalfOfWhatTheGapLeavesAtLeast320) {
  EXPECT_EQ(block_width(GetParam().total), GetParam().block) << GetParam().total;
}

INSTANTIATE_TEST_SUITE_P(Widths, BlockWidthTest,
                         ::testing::Values(WidthCase{754, 367}, WidthCase{755, 367},
                                           WidthCase{660, 320}, WidthCase{661, 320},
                                           WidthCase{662, 321}, WidthCase{500, 320},
                                           WidthCase{2, 320}, WidthCase{1940, 960}));

struct StepCase {
  int delta;
  int button;
  int step;
};

class WheelStepTest : public ::testing::TestWithParam<StepCase> {};

// Shift is held in each case and does not stop the step. Only the sign of the delta counts, so
// -960 moves one step just like -120; the button is consulted when the delta is 0, with 4 giving
// -1 and 5 giving 1.
TEST_P(WheelStepTest, FollowsTheDeltaThenTheButton) {
  WheelInput input;
  input.delta = GetParam().delta;
  input.button = GetParam().button;
  input.shift = true;
  EXPECT_EQ(hot_wheel_step(input), GetParam().step);
}

INSTANTIATE_TEST_SUITE_P(Events, WheelStepTest,
                         ::testing::Values(StepCase{120, 0, -1}, StepCase{1, 0, -1},
                                           StepCase{-120, 0, 1}, StepCase{-960, 0, 1},
                                           StepCase{0, 4, -1}, StepCase{0, 5, 1}, StepCase{0, 0, 0},
                                           StepCase{0, 3, 0},
                                           // The delta goes first.
                                           StepCase{-120, 4, 1}));

TEST(HotTileParts, StandSideBySideEightPixelsApart) {
  // The frame adds 7 on each side of the 84 wide poster, giving 98. Going down: poster at 4 + 7 =
  // 11, title at 11 + 118 + 6 = 135, meta at 135 + 13 + 2 = 150, description at 150 + 11 + 3 =
  // 164.
  const HotTileParts first = hot_tile_parts(0, QSize(84, 118), 13, 11, 22);
  EXPECT_EQ(first.frame.topLeft(), QPoint(0, 4));
  EXPECT_EQ(first.frame.width(), 98);
  EXPECT_EQ(first.poster, QRect(7, 11, 84, 118));
  EXPECT_EQ(first.title, QRect(7, 135, 84, 13));
  EXPECT_EQ(first.meta, QRect(7, 150, 84, 11));
  EXPECT_EQ(first.description, QRect(7, 164, 84, 22));
  EXPECT_EQ(first.frame.bottom() + 1, 164 + 22 + 7);

  const HotTileParts third = hot_tile_parts(2, QSize(84, 118), 13, 11, 22);
  EXPECT_EQ(third.frame.left(), 2 * 106);
  EXPECT_EQ(third.poster.left(), 2 * 106 + 7);

  // A column spans 98 + 8 = 106 pixels, gap included. Left of the first tile the answer must be
  // -1; whole-number division alone would turn -1 / 106 into 0.
  EXPECT_EQ(hot_column_at(-1, 84), -1);
  EXPECT_EQ(hot_column_at(0, 84), 0);
  EXPECT_EQ(hot_column_at(105, 84), 0);  // the gap right of the first tile
  EXPECT_EQ(hot_column_at(106, 84), 1);
}

struct HotReplyCase {
  const char* reply;
  HotReading::Fault fault;
  std::size_t most_watched;
  std::size_t trending;
};

class HotReplyTest : public ::testing::TestWithParam<HotReplyCase> {};

TEST_P(HotReplyTest, ReadsBothListsOrRefusesTheReply) {
  const Json reply = Json::parse(GetParam().reply);
  const HotReading reading = read_hot_reply(reply);
  EXPECT_EQ(reading.fault, GetParam().fault) << GetParam().reply;
  // A null list and an empty one both count as 0, so the table does not tell the two forms apart.
  const auto size = [](const Json* list) { return list == nullptr ? 0 : list->size(); };
  EXPECT_EQ(size(reading.most_watched), GetParam().most_watched) << GetParam().reply;
  EXPECT_EQ(size(reading.trending), GetParam().trending) << GetParam().reply;
  EXPECT_EQ(reading.problem.empty(), GetParam().fault == HotReading::Fault::None);
}

using HotFault = HotReading::Fault;

// Empty values of other types (null, false, 0, "", {}) read as no entries, while a non-empty value
// of the wrong type is a fault. Replies without a status are read alike.
INSTANTIATE_TEST_SUITE_P(
    Replies, HotReplyTest,
    ::testing::Values(
        HotReplyCase{R"({"status": "ok"})", HotFault::None, 0, 0},
        HotReplyCase{R"({"status": "ok", "data": null})", HotFault::None, 0, 0},
        HotReplyCase{R"({"status": "ok", "data": []})", HotFault::None, 0, 0},
        HotReplyCase{R"({"status": "ok", "data": {}})", HotFault::None, 0, 0},
        HotReplyCase{R"({"data": {"most_watched": null, "trending": [{}, {"id": 2}, {"id": 3}]}})",
                     HotFault::None, 0, 3},
        HotReplyCase{R"({"data": {"most_watched": [{"id": 1}], "trending": false}})", HotFault::None,
                     1, 0},
        HotReplyCase{R"({"data": {"most_watched": 0, "trending": ""}})", HotFault::None, 0, 0},
        HotReplyCase{R"({"data": {"most_watched": {}, "trending": {}}})", HotFault::None, 0, 0},
        HotReplyCase{R"({"data": "hot"})", HotFault::DataNotObject, 0, 0},
        HotReplyCase{R"({"data": [{"id": 1}]})", HotFault::DataNotObject, 0, 0},
        HotReplyCase{R"({"data": 5})", HotFault::DataNotObject, 0, 0},
        HotReplyCase{R"({"data": {"most_watched": {"id": 1}, "trending": []}})",
                     HotFault::ListNotArray, 0, 0},
        HotReplyCase{R"({"data": {"most_watched": [{"id": 1}], "trending": "x"}})",
                     HotFault::ListNotArray, 0, 0},
        // One bad entry refuses both rows, also the one that was fine.
        HotReplyCase{R"({"data": {"most_watched": [{"id": 1}], "trending": [{"id": 2}, 7]}})",
                     HotFault::EntryNotObject, 0, 0},
        HotReplyCase{R"({"data": {"most_watched": [null]}})", HotFault::EntryNotObject, 0, 0}));

TEST(HotReply, RefusalSaysWhatWasWrong) {
  // Entries are counted from 0, so the 7, second in trending, is reported as element 1.
  const Json reply =
      Json::parse(R"({"data": {"most_watched": [{"id": 1}], "trending": [{"id": 2}, 7]}})");
  EXPECT_EQ(hot_refused_line(read_hot_reply(reply)),
            "Nie udało się pobrać sekcji HOT: element 1 listy trending nie jest obiektem");
}

TEST(HotReply, NeverThrowsOnAnyJson) {
  Json deep = Json::object();
  for (int i = 0; i < 1000; ++i) deep = Json{{"data", deep}};
  const Json replies[] = {
      Json(nullptr),
      Json::array({1}),
      Json("ok"),
      deep,
      Json::parse(R"({"data": {"most_watched": [[]], "trending": [{"title": [1, {"a": 2}]}]}})"),
  };
  for (const Json& reply : replies) {
    EXPECT_NO_THROW(read_hot_reply(reply)) << reply.dump().substr(0, 80);
    const HotReading reading = read_hot_reply(reply);
    for (const Json* list : {reading.most_watched, reading.trending}) {
      if (list == nullptr) continue;
      for (const Json& record : *list) {
        EXPECT_NO_THROW(hot_tile_texts(record, "plays"));
      }
    }
  }
}

}  // namespace
}  // namespace nuvelta
