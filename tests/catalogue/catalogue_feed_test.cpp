/*
 * Drives a CatalogueFeed by hand, without any network: begin hands out a request, take judges a
 * reply to that request, and finish_page closes a page that was taken in. The feed counts as
 * loading from begin until finish_page, or until take reports another outcome. Replies come from
 * the page helper or are written out as JSON, and the table at the end covers the outcomes that
 * end a fetch early.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue_feed.h"

namespace nuvelta {
namespace {

// With no ids, data is still an empty JSON array, not null, so the Empty case differs from a reply
// whose data is no list.
Json page(long long number, long long total, std::vector<int> ids) {
  Json data = Json::array();
  for (const int id : ids) data.push_back({{"id", id}, {"title", "Film " + std::to_string(id)}});
  return {{"status", "ok"},
          {"data", data},
          {"pagination",
           {{"current_page", number}, {"total_pages", total}, {"has_next_page", number < total}}}};
}

TEST(CatalogueFeedTest, FirstFetchAsksForPageOneOfFive) {
  CatalogueFeed feed;
  const auto request = feed.begin(false, false);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->page, 1);
  EXPECT_EQ(request->limit, 5);
  EXPECT_TRUE(request->start_over);
  EXPECT_TRUE(feed.loading());
}

// While a page is being fetched, nothing else is: neither the next page nor
// a start over.
TEST(CatalogueFeedTest, NoSecondRequestWhileOneIsInProgress) {
  CatalogueFeed feed;
  // The request is never answered, so the feed stays busy for the three calls below.
  ASSERT_TRUE(feed.begin(false, true));
  EXPECT_FALSE(feed.begin(true, false));
  EXPECT_FALSE(feed.begin(false, true));
  EXPECT_FALSE(feed.begin(false, false));
}

TEST(CatalogueFeedTest, PagesFollowOneAnotherAndRepeatsAreDropped) {
  CatalogueFeed feed;
  auto request = feed.begin(false, true);
  CatalogueFeed::Outcome outcome = feed.take(page(1, 2, {1, 2, 3}), *request);
  EXPECT_EQ(outcome.kind, CatalogueFeed::Outcome::Kind::Taken);
  EXPECT_EQ(outcome.added.size(), 3u);
  EXPECT_TRUE(feed.loading()) << "until the page is shown";
  feed.finish_page();
  EXPECT_FALSE(feed.loading());
  EXPECT_EQ(feed.last_page(), 1);
  EXPECT_TRUE(feed.has_more());

  request = feed.begin(true, false);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->page, 2);
  EXPECT_FALSE(request->start_over);
  // Id 3 already came with page 1, so only id 4 is added and the feed holds four records.
  outcome = feed.take(page(2, 2, {3, 4}), *request);
  ASSERT_EQ(outcome.added.size(), 1u);
  EXPECT_EQ(outcome.added[0]->id(), Json(4));
  feed.finish_page();
  EXPECT_EQ(feed.records().size(), 4u);
  EXPECT_FALSE(feed.has_more());
  EXPECT_FALSE(feed.begin(true, false)) << "no page after the last";
}

// A start over forgets the records, the paging and a scheduled fetch.
TEST(CatalogueFeedTest, StartOverForgetsEverything) {
  CatalogueFeed feed;
  auto request = feed.begin(false, true);
  feed.take(page(1, 1, {1}), *request);
  feed.finish_page();
  // Set after the page is finished, so that begin itself has to clear it.
  feed.set_load_more_pending(true);
  request = feed.begin(false, true);
  ASSERT_TRUE(request);
  EXPECT_TRUE(feed.records().empty());
  EXPECT_TRUE(feed.loaded_ids().empty());
  EXPECT_EQ(feed.last_page(), 0);
  EXPECT_TRUE(feed.has_more());
  EXPECT_FALSE(feed.load_more_pending());
}

struct EndCase {
  // Becomes the test's name suffix, so it must be unique and made of letters and digits.
  const char* name;
  std::optional<Json> reply;
  // When true, page 1 of 9 with ids 1 and 2 is taken in first, and the reply then answers the
  // request for page 2.
  bool next_page;
  CatalogueFeed::Outcome::Kind kind;
  const char* status;
};

class FeedEndTest : public ::testing::TestWithParam<EndCase> {};

// Every outcome but a page taken in ends the fetch at once, with its status
// line, and clears a scheduled fetch.
TEST_P(FeedEndTest, EndsTheFetchWithItsStatus) {
  CatalogueFeed feed;
  auto request = feed.begin(false, true);
  if (GetParam().next_page) {
    feed.take(page(1, 9, {1, 2}), *request);
    feed.finish_page();
    request = feed.begin(true, false);
  }
  // Has to follow begin, because a start over would clear the flag and the last check would prove
  // nothing.
  feed.set_load_more_pending(true);
  const CatalogueFeed::Outcome outcome = feed.take(GetParam().reply, *request);
  EXPECT_EQ(outcome.kind, GetParam().kind);
  EXPECT_EQ(outcome.status, QString::fromUtf8(GetParam().status));
  EXPECT_FALSE(feed.loading());
  EXPECT_FALSE(feed.load_more_pending());
}

// EarlierPage brings the new id 5 but says it is page 1 when page 2 was asked for, so the page
// number alone makes it fail. OnlyRepeats has the right number, 2, but only the known ids 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Replies, FeedEndTest,
    ::testing::Values(
        EndCase{"NoReply", std::nullopt, false, CatalogueFeed::Outcome::Kind::NoReply,
                "Błąd ładowania filmów"},
        EndCase{"DataNotList", Json::parse(R"({"status": "ok", "data": 5})"), false,
                CatalogueFeed::Outcome::Kind::DataNotList, "Błąd danych z API"},
        EndCase{"Unreadable", Json::parse(R"({"status": "ok", "data": [1]})"), false,
                CatalogueFeed::Outcome::Kind::Unreadable, "Błąd danych z API"},
        EndCase{"Empty", page(1, 1, {}), false, CatalogueFeed::Outcome::Kind::Empty,
                "Brak filmów"},
        EndCase{"EarlierPage", page(1, 9, {5}), true, CatalogueFeed::Outcome::Kind::PagingError,
                "Błąd paginacji API"},
        EndCase{"OnlyRepeats", page(2, 9, {1, 2}), true, CatalogueFeed::Outcome::Kind::OnlyRepeats,
                "Brak nowych filmów — problem z paginacją API"}),
    [](const ::testing::TestParamInfo<EndCase>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace nuvelta
