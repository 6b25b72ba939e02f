#include <gtest/gtest.h>

#include "service/json_text.h"
#include "service/shown_text.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// Marks written out, so that the cases can be read: < is U+2068 (first
// strong isolate), > is U+2069 (pop directional isolate), R is U+202E
// (right-to-left override), L is U+2066 (left-to-right isolate), H is U+05D0
// (a Hebrew letter).
QString marked(const char* text) {
  QString out = QString::fromUtf8(text);
  out.replace(QLatin1Char('<'), QChar(u'\u2068'));
  out.replace(QLatin1Char('>'), QChar(u'\u2069'));
  out.replace(QLatin1Char('R'), QChar(u'\u202e'));
  out.replace(QLatin1Char('L'), QChar(u'\u2066'));
  out.replace(QLatin1Char('H'), QChar(u'\u05d0'));
  return out;
}

struct IsolateCase {
  const char* text;
  const char* isolated;
};

class IsolatedTest : public ::testing::TestWithParam<IsolateCase> {};

TEST_P(IsolatedTest, EachLineBetweenBalancedMarks) {
  EXPECT_EQ(isolated(marked(GetParam().text)), marked(GetParam().isolated)) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IsolatedTest,
    ::testing::Values(IsolateCase{"500", "<500>"}, IsolateCase{"", ""},
                      IsolateCase{"R500", "<R500>"}, IsolateCase{"HHH", "<HHH>"},
                      // Isolates of the text itself stay, balanced.
                      IsolateCase{"aLbc>d", "<aLbc>d>"}, IsolateCase{"aLbc", "<aLbc>>"},
                      IsolateCase{"<<x", "<<<x>>>"},
                      // A stray closing mark would end ours early.
                      IsolateCase{">R500", "<R500>"}, IsolateCase{"a>>b", "<ab>"},
                      // Direction marks end with a line; so does each isolate.
                      IsolateCase{"Ra\nb", "<Ra>\n<b>"}, IsolateCase{"a\r\nb", "<a>\r\n<b>"},
                      IsolateCase{"La\n\nb>", "<La>>\n\n<b>"},
                      IsolateCase{"a\u2029b", "<a>\u2029<b>"}, IsolateCase{"\n", "\n"}));

TEST(Isolated, AnOverrideInsideCannotReachWhatFollows) {
  // "500 pkt" with the override of the service: only its own digits turn.
  const QString label = isolated(marked("R500")) + QStringLiteral(" pkt");
  EXPECT_EQ(label, marked("<R500> pkt"));
}

struct CutCase {
  const char* text;
  qsizetype max_length;
  const char* cut;
};

class CutShownTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShownTest, CountsCharactersNotMarksAndClosesWhatItCuts) {
  EXPECT_EQ(cut_shown(marked(GetParam().text), GetParam().max_length, QStringLiteral("…")),
            marked(GetParam().cut))
      << GetParam().text << " " << GetParam().max_length;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutShownTest,
    ::testing::Values(CutCase{"<abc> pkt", 7, "<abc> pkt"}, CutCase{"<abc> pkt", 6, "<abc> p…"},
                      CutCase{"<abc> pkt", 4, "<abc>…"}, CutCase{"<abc> pkt", 3, "<ab>…"},
                      CutCase{"<abc> pkt", 1, "…"}, CutCase{"<a> • <b> • <c>", 5, "<a> • …"},
                      CutCase{"<a> • <b> • <c>", 4, "<a> •…"}, CutCase{"<aLbc>d> x", 3, "<aLb>>…"},
                      CutCase{"abcdef", 4, "abc…"}, CutCase{"<😀😀😀>", 2, "<😀>…"},
                      CutCase{"<😀😀😀>", 3, "<😀😀😀>"}));

TEST(ShownLength, CountsCodePointsWithoutTheMarks) {
  EXPECT_EQ(shown_length(marked("<a😀> pkt")), 6);
  EXPECT_EQ(shown_length(QString()), 0);
}

struct BalanceCase {
  const char* json;
  const char* text;  // nullptr: no balance
};

class BalanceValueTest : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(BalanceValueTest, NumbersInDecimalDigitsStringsAsTheyAreNothingElse) {
  const Json value = Json::parse(GetParam().json);
  const std::optional<QString> text = balance_value_text(&value);
  if (GetParam().text == nullptr) {
    EXPECT_FALSE(text.has_value()) << GetParam().json;
  } else {
    ASSERT_TRUE(text.has_value()) << GetParam().json;
    EXPECT_EQ(*text, QString::fromUtf8(GetParam().text));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BalanceValueTest,
    ::testing::Values(BalanceCase{"500", "500"}, BalanceCase{"0", "0"}, BalanceCase{"-20", "-20"},
                      BalanceCase{"12.5", "12.5"}, BalanceCase{"12.0", "12.0"},
                      BalanceCase{"18446744073709551615", "18446744073709551615"},
                      BalanceCase{"1.2345678901234568e+22", "12345678901234568000000.0"},
                      BalanceCase{"1e20", "100000000000000000000.0"}, BalanceCase{"\"500\"", "500"},
                      BalanceCase{"\"dużo\"", "dużo"}, BalanceCase{"\"\"", ""},
                      // Direction controls inside the value are dropped.
                      BalanceCase{"\"\u202e500\"", "500"},
                      BalanceCase{"\"\u2066\u202b5\u200f0\u20690\u061c\u200e\u202a\u202c\"", "500"},
                      BalanceCase{"\"\u05d0\u05d1\"", "\u05d0\u05d1"}, BalanceCase{"null", nullptr},
                      BalanceCase{"true", nullptr}, BalanceCase{"false", nullptr},
                      BalanceCase{"[1, 2]", nullptr}, BalanceCase{"{\"points\": 5}", nullptr}));

TEST(BalanceValue, AbsentIsNoBalance) {
  EXPECT_FALSE(balance_value_text(nullptr).has_value());
}

TEST(BalanceValue, TheLargestNumbersInDecimalDigits) {
  const Json huge = Json::parse("1e308");
  EXPECT_EQ(balance_value_text(&huge), QString::fromStdString("1" + std::string(308, '0') + ".0"));
  const Json max = Json::parse("1.7976931348623157e308");
  EXPECT_EQ(balance_value_text(&max),
            QString::fromStdString("17976931348623157" + std::string(292, '0') + ".0"));
}

TEST(PointsLabel, TheValueIsolatedThenPkt) {
  EXPECT_EQ(points_label(QStringLiteral("500")), fsi_pdi("500") + " pkt");
  EXPECT_EQ(points_label(marked("R500")), marked("<R500> pkt"));
}

TEST(PointsLabel, ALongValueIsCutInItsMiddleAndKeepsItsUnit) {
  const QString digits = QString::fromStdString(std::string(150, '1') + std::string(350, '9'));
  EXPECT_EQ(points_label(digits), fsi_pdi(QString(150, QLatin1Char('1')) + QStringLiteral("…") +
                                          QString(149, QLatin1Char('9'))) +
                                      " pkt");
  const QString exact(kBalanceMaxLength, QLatin1Char('7'));
  EXPECT_EQ(points_label(exact), fsi_pdi(exact) + " pkt");
}

TEST(BalanceLabel, AbsentIsNothingAndNoNumberIsNoBalance) {
  EXPECT_EQ(balance_label(nullptr), "0 pkt");
  const Json number = 120;
  EXPECT_EQ(balance_label(&number), fsi_pdi("120") + " pkt");
  for (const char* none : {"null", "true", "[1]", "{}"}) {
    const Json value = Json::parse(none);
    EXPECT_EQ(balance_label(&value), "") << none;
  }
}

TEST(WithoutBidiControls, DropsEveryDirectionControlAndNothingElse) {
  EXPECT_EQ(without_bidi_controls(marked("R<L5>0H")), marked("50H"));
  const QString controls = QStringLiteral(
      "\u061c\u200e\u200f\u202a\u202b\u202c\u202d\u202e\u2066"
      "\u2067\u2068\u2069");
  EXPECT_EQ(without_bidi_controls(controls), QString());
  const QString kept = QStringLiteral("zażółć 😀 \u200b\u05d0");
  EXPECT_EQ(without_bidi_controls(kept), kept);
}

struct MiddleCase {
  const char* text;
  qsizetype max_length;
  const char* cut;
};

class CutMiddleTest : public ::testing::TestWithParam<MiddleCase> {};

TEST_P(CutMiddleTest, KeepsTheStartAndTheEnd) {
  EXPECT_EQ(cut_middle(QString::fromUtf8(GetParam().text), GetParam().max_length),
            QString::fromUtf8(GetParam().cut))
      << GetParam().text << " " << GetParam().max_length;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CutMiddleTest,
    ::testing::Values(MiddleCase{"123456789", 9, "123456789"},
                      MiddleCase{"123456789", 8, "1234…789"}, MiddleCase{"123456789", 5, "12…89"},
                      MiddleCase{"123456789", 4, "12…9"}, MiddleCase{"123456789", 3, "1…9"},
                      MiddleCase{"123456789", 1, "1…"}, MiddleCase{"😀😀😀😀😀", 4, "😀😀…😀"},
                      MiddleCase{"😀😀😀", 3, "😀😀😀"}, MiddleCase{"", 3, ""}));

// Every character 10 pixels wide, the isolation marks none.
qreal ten_each(const QString& text) {
  return 10.0 * static_cast<qreal>(shown_length(text));
}

struct WidthCase {
  const char* text;
  qreal width;
  const char* shown;
};

class CutMiddleToWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(CutMiddleToWidthTest, TheTailStaysWholeAndTheMiddleGivesWay) {
  EXPECT_EQ(cut_middle_to_width(marked(GetParam().text), QStringLiteral(" pkt"), GetParam().width,
                                ten_each),
            marked(GetParam().shown))
      << GetParam().text << " in " << GetParam().width;
}

INSTANTIATE_TEST_SUITE_P(Texts, CutMiddleToWidthTest,
                         ::testing::Values(WidthCase{"<1234567890> pkt", 140, "<1234567890> pkt"},
                                           WidthCase{"<1234567890> pkt", 139, "<1234…7890> pkt"},
                                           WidthCase{"<1234567890> pkt", 100, "<123…90> pkt"},
                                           WidthCase{"<1234567890> pkt", 75, "<1…0> pkt"},
                                           // Never fewer than the first and the last character.
                                           WidthCase{"<1234567890> pkt", 10, "<1…0> pkt"},
                                           WidthCase{"<12> pkt", 10, "<12> pkt"},
                                           WidthCase{"<> pkt", 10, "<> pkt"},
                                           WidthCase{"<😀😀😀😀😀> pkt", 80, "<😀😀…😀> pkt"},
                                           // Without isolation marks, and without the tail.
                                           WidthCase{"1234567890 pkt", 100, "123…90 pkt"},
                                           WidthCase{"Zaloguj się", 60, "Zal…ię"}));

TEST(CutMiddleToWidth, AsTheLabelsFontMeasures) {
  // A measure that is not a whole number of pixels: the text fits when its
  // width, rounded up, does.
  const auto measure = [](const QString& text) { return 7.25 * static_cast<qreal>(text.size()); };
  const QString text = QStringLiteral("123456 pkt");  // 72.5
  EXPECT_EQ(cut_middle_to_width(text, QStringLiteral(" pkt"), 73, measure), text);
  EXPECT_EQ(cut_middle_to_width(text, QStringLiteral(" pkt"), 72, measure),
            QStringLiteral("12…56 pkt"));
}

struct DecimalCase {
  const char* json;
  const char* text;
};

class DecimalTextTest : public ::testing::TestWithParam<DecimalCase> {};

TEST_P(DecimalTextTest, ShortestDigitsWithoutAnExponent) {
  EXPECT_EQ(json_text(Json::parse(GetParam().json)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, DecimalTextTest,
    ::testing::Values(
        DecimalCase{"12.0", "12.0"}, DecimalCase{"12.5", "12.5"}, DecimalCase{"0.1", "0.1"},
        DecimalCase{"0.0", "0.0"}, DecimalCase{"-0.0", "-0.0"}, DecimalCase{"-3.25", "-3.25"},
        DecimalCase{"1e-5", "0.00001"}, DecimalCase{"-1.5e-3", "-0.0015"},
        DecimalCase{"123456.789", "123456.789"}, DecimalCase{"1e15", "1000000000000000.0"},
        DecimalCase{"1e22", "10000000000000000000000.0"},
        DecimalCase{"1.2345678901234568e+22", "12345678901234568000000.0"},
        DecimalCase{"-1.2345678901234568e+22", "-12345678901234568000000.0"},
        DecimalCase{"123456789012345678901234567890", "123456789012345680000000000000.0"}));

TEST(DecimalText, TheSmallestNumberInDecimalDigits) {
  EXPECT_EQ(decimal_text(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(decimal_text(-1e-300), "-0." + std::string(299, '0') + "1");
}

}  // namespace
}  // namespace nuvelta
