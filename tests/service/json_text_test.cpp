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

}  // namespace
}  // namespace nuvelta
