/*
 * Pins down how loosely typed JSON becomes a page of movies and the text that describes it. Tables
 * of cases feed JSON literals to read_whole_number and read_movies_reply, and a failed comparison
 * prints the literal at fault. read_movies_reply also takes the requested page and the page size,
 * which stand in for numbers that the reply leaves out. A reply that it refuses comes back with a
 * fault set in the PageReading. The last test fills a PageReading by hand, so the wording is
 * checked apart from the parsing.
 */
#include <gtest/gtest.h>

#include "catalogue/paging.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// json is the text of a whole JSON document, so a JSON string needs its own escaped quotes: "4" is
// a number, "\"4\"" a string. An empty number means that the value must be refused.
struct NumberCase {
  const char* json;
  std::optional<long long> number;
};

class WholeNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(WholeNumberTest, ReadsNumbersDigitStringsAndTruthValues) {
  // Optionals are compared whole, so a refusal never passes for the 0 that false gives.
  EXPECT_EQ(read_whole_number(Json::parse(GetParam().json)), GetParam().number) << GetParam().json;
}

// Numbers are cut toward zero, so -2.9 gives -2 where rounding down would give -3. Strings are
// held to more: outer spaces and a plus sign pass, but "2.5" is refused although the number 2.9 is
// not. 18446744073709551615 is 2^64 - 1, which would wrap to -1 in a long long, so it must come
// back empty.
INSTANTIATE_TEST_SUITE_P(
    Values, WholeNumberTest,
    ::testing::Values(NumberCase{"3", 3}, NumberCase{"2.9", 2}, NumberCase{"-2.9", -2},
                      NumberCase{"\"4\"", 4}, NumberCase{"\" 12 \"", 12}, NumberCase{"\"+5\"", 5},
                      NumberCase{"\"-1\"", -1}, NumberCase{"true", 1}, NumberCase{"false", 0},
                      NumberCase{"null", std::nullopt}, NumberCase{"\"dwa\"", std::nullopt},
                      NumberCase{"\"2.5\"", std::nullopt}, NumberCase{"\"\"", std::nullopt},
                      NumberCase{"\"1 2\"", std::nullopt}, NumberCase{"[1]", std::nullopt},
                      NumberCase{"{}", std::nullopt}, NumberCase{"1e300", std::nullopt},
                      NumberCase{"\"99999999999999999999\"", std::nullopt},
                      NumberCase{"18446744073709551615", std::nullopt}));

TEST(MoviesReply, MissingPaginationReadsAsTheOnlyPage) {
  const Json reply = Json::parse(R"({"status": "ok", "data": [{"id": 1}]})");
  const PageReading page = read_movies_reply(reply, 1, 5);
  EXPECT_EQ(page.fault, PageReading::Fault::None);
  EXPECT_EQ(page.current_page, 1);
  EXPECT_EQ(page.total_pages, 1);
  EXPECT_EQ(page.per_page, 5);
  EXPECT_FALSE(page.has_next_page);
  EXPECT_EQ(page.data->size(), 1u);
  EXPECT_EQ(page_status_text(page), "Załadowano wszystko — strona 1/1");
}

// A pagination object may be partial: current_page falls back to the requested 4, while
// total_pages is converted from the string "9". Missing data reads as an empty list, unlike a data
// of null, which is a fault.
TEST(MoviesReply, AbsentMembersTakeTheirDefaults) {
  const Json reply = Json::parse(R"({"status": "ok", "pagination": {"total_pages": "9"}})");
  const PageReading page = read_movies_reply(reply, 4, 5);
  EXPECT_EQ(page.fault, PageReading::Fault::None);
  EXPECT_TRUE(page.data->empty());
  EXPECT_EQ(page.current_page, 4);
  EXPECT_EQ(page.total_pages, 9);
}

struct FaultCase {
  const char* reply;
  PageReading::Fault fault;
};

class MoviesReplyFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MoviesReplyFaultTest, RefusesWhatCannotBeRead) {
  EXPECT_EQ(read_movies_reply(Json::parse(GetParam().reply), 1, 5).fault, GetParam().fault)
      << GetParam().reply;
}

using PageFault = PageReading::Fault;
// Absent and null differ: a member that is present must be readable. Where data and pagination are
// both wrong, as with "x" and 5, the fault of data is the one reported. One bad element, such as
// the null after {}, refuses the whole list.
INSTANTIATE_TEST_SUITE_P(
    Replies, MoviesReplyFaultTest,
    ::testing::Values(FaultCase{R"({"data": {}})", PageFault::DataNotList},
                      FaultCase{R"({"data": null})", PageFault::DataNotList},
                      FaultCase{R"({"data": "x", "pagination": 5})", PageFault::DataNotList},
                      FaultCase{R"({"data": [], "pagination": null})", PageFault::Unreadable},
                      FaultCase{R"({"data": [], "pagination": []})", PageFault::Unreadable},
                      FaultCase{R"({"data": [1]})", PageFault::Unreadable},
                      FaultCase{R"({"data": [{}, null]})", PageFault::Unreadable},
                      FaultCase{R"({"pagination": {"current_page": null}})", PageFault::Unreadable},
                      FaultCase{R"({"pagination": {"total_pages": "dużo"}})", PageFault::Unreadable},
                      FaultCase{R"({"pagination": {"per_page": [5]}})", PageFault::Unreadable},
                      FaultCase{R"({"pagination": {"current_page": "2", "has_next_page": "nie"}})",
                                PageFault::None}));

// value is raw JSON, spliced unquoted into the reply, so it must be a complete JSON value.
struct FlagCase {
  const char* value;
  bool has_next;
};

class HasNextPageTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(HasNextPageTest, TrueUnlessEmpty) {
  const Json reply =
      Json::parse(std::string(R"({"pagination": {"has_next_page": )") + GetParam().value + "}}");
  EXPECT_EQ(read_movies_reply(reply, 1, 5).has_next_page, GetParam().has_next) << GetParam().value;
}

// The flag follows Python's truth rules: zero, null and empty strings, lists and objects are
// false. The string "false" is not empty and so counts as true, and [0] is true because it holds
// an element.
INSTANTIATE_TEST_SUITE_P(Values, HasNextPageTest,
                         ::testing::Values(FlagCase{"true", true}, FlagCase{"false", false},
                                           FlagCase{"null", false}, FlagCase{"0", false},
                                           FlagCase{"0.0", false}, FlagCase{"2", true},
                                           FlagCase{"\"\"", false}, FlagCase{"\"false\"", true},
                                           FlagCase{"[]", false}, FlagCase{"{}", false},
                                           FlagCase{"[0]", true}));

TEST(PagingLines, NameTheNumbersOfTheReply) {
  PageReading page;
  page.current_page = 3;
  page.total_pages = 7;
  page.per_page = 5;
  page.has_next_page = true;
  EXPECT_EQ(pagination_line(4, page),
            "DEBUG PAGINATION -> requested_page=4, api_current_page=3, api_per_page=5, "
            "total_pages=7, has_next_page=True");
  EXPECT_EQ(paging_error_line(4, 3),
            "BŁĄD API PAGINACJI: żądano strony 4, ale API zwróciło current_page=3. "
            "Zatrzymuję dalsze dociąganie.");
  EXPECT_EQ(loaded_page_line(page, 5, 3),
            "Załadowano stronę 3/7, rekordów z API: 5, dodano nowych: 3");
  EXPECT_EQ(page_status_text(page), "Strona 3/7 — przewiń niżej po więcej");
  // The largest page number is its own successor, since adding 1 to it would overflow a signed
  // integer, which is undefined behaviour.
  EXPECT_EQ(page_after(std::numeric_limits<long long>::max()),
            std::numeric_limits<long long>::max());
}

}  // namespace
}  // namespace nuvelta
