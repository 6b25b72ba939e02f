#include <gtest/gtest.h>

#include "service/json_text.h"

namespace nuvelta {
namespace {

struct EmptyCase {
  const char* json;
  bool empty;
};

class EmptyValueTest : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyValueTest, FollowsTheSharedRule) {
  EXPECT_EQ(is_empty_value(Json::parse(GetParam().json)), GetParam().empty) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Values, EmptyValueTest,
                         ::testing::Values(EmptyCase{"null", true}, EmptyCase{"false", true},
                                           EmptyCase{"true", false}, EmptyCase{"0", true},
                                           EmptyCase{"0.0", true}, EmptyCase{"-0.0", true},
                                           EmptyCase{"7", false}, EmptyCase{"\"\"", true},
                                           EmptyCase{"\"0\"", false}, EmptyCase{"\"  \"", false},
                                           EmptyCase{"[]", true}, EmptyCase{"[0]", false},
                                           EmptyCase{"{}", true}, EmptyCase{"{\"a\": 0}", false}));

TEST(EmptyMember, AbsentCountsAsEmpty) {
  const Json object = Json::parse(R"({"a": 1, "b": ""})");
  EXPECT_FALSE(is_empty_member(object, "a"));
  EXPECT_TRUE(is_empty_member(object, "b"));
  EXPECT_TRUE(is_empty_member(object, "c"));
  EXPECT_TRUE(is_empty_member(Json::array({1}), "a"));
}

struct TextCase {
  const char* json;
  const char* text;
};

class TextFormTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextFormTest, WritesValuesAsLabelsShowThem) {
  EXPECT_EQ(json_text(Json::parse(GetParam().json)), QString::fromUtf8(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Values, TextFormTest,
    ::testing::Values(TextCase{"\"Łódź  \"", "Łódź  "}, TextCase{"12", "12"},
                      TextCase{"12.0", "12.0"}, TextCase{"4.5", "4.5"}, TextCase{"-3", "-3"},
                      TextCase{"18446744073709551615", "18446744073709551615"},
                      TextCase{"1e20", "100000000000000000000.0"}, TextCase{"true", "true"},
                      TextCase{"null", "null"}, TextCase{"[1, \"ż\"]", "[1, \"ż\"]"},
                      TextCase{"{\"b\": 1, \"a\": [true]}", "{\"b\": 1, \"a\": [true]}"}));

struct ExactCase {
  const char* json;
  const char* text;
};

class ExactNumberTextTest : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactNumberTextTest, KeepsTheDigitsOfTheText) {
  EXPECT_EQ(exact_number_text(GetParam().json), GetParam().text) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, ExactNumberTextTest,
    ::testing::Values(
        // Without an exponent, as it stands.
        ExactCase{"12", "12"}, ExactCase{"12.0", "12.0"}, ExactCase{"12.50", "12.50"},
        ExactCase{"-0.5", "-0.5"}, ExactCase{"-0", "-0"},
        ExactCase{"12345678901234567890123", "12345678901234567890123"},
        ExactCase{"0.1000000000000000000001", "0.1000000000000000000001"},
        // With one, moved into place.
        ExactCase{"1e3", "1000.0"}, ExactCase{"1E+3", "1000.0"}, ExactCase{"1.5e3", "1500.0"},
        ExactCase{"1.50e1", "15.0"}, ExactCase{"1.234e1", "12.34"}, ExactCase{"25e-3", "0.025"},
        ExactCase{"-1.5e-3", "-0.0015"}, ExactCase{"0.5e1", "5.0"}, ExactCase{"0.0012e3", "1.2"},
        ExactCase{"123456789012345678901234e-2", "1234567890123456789012.34"},
        ExactCase{"1e22", "10000000000000000000000.0"},
        // Zeros, and exponents beyond any shown number: as a double writes them.
        ExactCase{"0e5", "0.0"}, ExactCase{"0.000e-99999999999", "0.0"},
        ExactCase{"1e-99999", "0.0"}));

TEST(ExactNumberText, ExponentsUpToTheBoundAreWrittenOut) {
  EXPECT_EQ(kMaxExactExponent, 400);
  EXPECT_EQ(exact_number_text("1e308"), "1" + std::string(308, '0') + ".0");
  EXPECT_EQ(exact_number_text("1e-401"), "0." + std::string(400, '0') + "1");
  EXPECT_EQ(exact_number_text("1e-402"), "0.0");
  EXPECT_EQ(exact_number_text("12e306"), "12" + std::string(306, '0') + ".0");
}

TEST(MemberText, DefaultOnlyForAbsentMembers) {
  const Json object = Json::parse(R"({"title": "", "cost": null})");
  EXPECT_EQ(member_text(object, "title", "Brak"), "");
  EXPECT_EQ(member_text(object, "cost", "0"), "null");
  EXPECT_EQ(member_text(object, "genre", "Brak gatunku"), "Brak gatunku");
}

TEST(SpacedDump, SeparatesMembersWithBlanksAndKeepsUnicode) {
  Json params = Json::object();
  params["endpoint"] = "movies";
  params["page"] = 2;
  params["limit"] = 5;
  params["q"] = "żółw \"x\"";
  EXPECT_EQ(json_dump_spaced(params),
            "{\"endpoint\": \"movies\", \"page\": 2, \"limit\": 5, \"q\": \"żółw \\\"x\\\"\"}");
}

TEST(CodePoints, CountAndCutWholeCharacters) {
  const QString text = QStringLiteral("a😀ż😀");
  EXPECT_EQ(text.size(), 6);
  EXPECT_EQ(code_point_count(text), 4);
  EXPECT_EQ(left_code_points(text, 2), QStringLiteral("a😀"));
  EXPECT_EQ(left_code_points(text, 10), text);
  EXPECT_EQ(left_code_points(text, 0), QString());
}

TEST(IdSet, ComparesIdsAsJsonValues) {
  IdSet ids;
  EXPECT_TRUE(ids.insert(Json(7)));
  EXPECT_TRUE(ids.contains(Json(7.0)));
  EXPECT_TRUE(ids.contains(Json(7u)));
  EXPECT_FALSE(ids.contains(Json("7")));
  EXPECT_FALSE(ids.contains(Json(7.5)));
  EXPECT_FALSE(ids.insert(Json(7.0)));

  EXPECT_TRUE(ids.insert(Json("abc")));
  EXPECT_FALSE(ids.contains(Json("ABC")));
  EXPECT_TRUE(ids.insert(Json(nullptr)));
  EXPECT_FALSE(ids.insert(Json(nullptr)));
  EXPECT_FALSE(ids.contains(Json(false)));
  EXPECT_FALSE(ids.contains(Json("")));
  EXPECT_EQ(ids.size(), 3u);
}

TEST(IdSet, HoldsManyIdsAndForgetsThemAll) {
  IdSet ids;
  EXPECT_FALSE(ids.contains(Json(1)));
  for (int id = 0; id < 100'000; ++id) ASSERT_TRUE(ids.insert(Json(id)));
  for (int id = 0; id < 100'000; id += 7) {
    ASSERT_TRUE(ids.contains(Json(id)));
    ASSERT_FALSE(ids.contains(Json(std::to_string(id)))) << "a string is no number";
    ASSERT_FALSE(ids.insert(Json(static_cast<double>(id))));
  }
  EXPECT_FALSE(ids.contains(Json(100'000)));
  EXPECT_EQ(ids.size(), 100'000u);
  // Keys that share their start, and an empty string, are ids of their own.
  EXPECT_TRUE(ids.insert(Json("")));
  EXPECT_TRUE(ids.insert(Json("1")));
  EXPECT_TRUE(ids.insert(Json("12")));
  EXPECT_TRUE(ids.contains(Json("")));
  EXPECT_FALSE(ids.contains(Json("123")));
  const IdSet copy = ids;
  ids.clear();
  EXPECT_TRUE(ids.empty());
  EXPECT_FALSE(ids.contains(Json(3)));
  EXPECT_TRUE(ids.insert(Json(3)));
  EXPECT_EQ(copy.size(), 100'003u);
  EXPECT_TRUE(copy.contains(Json("12")));
}

}  // namespace
}  // namespace nuvelta
