// The catalogue: paging, the hot lists, movie records and the demo titles.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

class ServerCatalogueTest : public ::testing::Test {
 protected:
  // Sends the query as a guest, with no body and no token.
  Reply page(std::string_view query) const {
    return server.call("movies", std::nullopt, std::nullopt, query);
  }

  TestServer server;
};

// Checks the shape of one record. The ASSERT keeps the member look-ups below from running on
// something that is not an object. A poster is optional; when given, it is a path under posters/
// or the same below the server's own origin.
void expect_movie_record(const Json& movie, const std::string& origin) {
  SCOPED_TRACE(movie.dump());
  ASSERT_TRUE(movie.is_object());
  EXPECT_TRUE(movie["id"].is_number_integer());
  EXPECT_TRUE(movie["title"].is_string());
  EXPECT_TRUE(movie["description"].is_string());
  EXPECT_TRUE(movie["genre"].is_string());
  EXPECT_TRUE(movie["cost"].is_number_integer());
  EXPECT_GE(movie["cost"].get<int>(), 0);
  EXPECT_TRUE(movie["plays"].is_number_integer());
  EXPECT_TRUE(movie["views"].is_number_integer());
  if (movie.contains("poster_url")) {
    const std::string url = movie["poster_url"].get<std::string>();
    EXPECT_TRUE(url.starts_with("posters/") || url.starts_with(origin + "/posters/")) << url;
  }
}

TEST_F(ServerCatalogueTest, PagesCarryRecordsAndCompletePagination) {
  const std::size_t total = server.catalogue().size();
  const Reply reply = page("page=2&limit=5");
  ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
  ASSERT_EQ(reply.json["data"].size(), 5u);
  for (const Json& movie : reply.json["data"]) expect_movie_record(movie, server.origin());
  const Json& pagination = reply.json["pagination"];
  EXPECT_EQ(pagination["current_page"], 2);
  EXPECT_EQ(pagination["per_page"], 5);
  // Adding 4 before dividing rounds up: 60 titles make 64 / 5 = 12 pages, 61 make 65 / 5 = 13.
  EXPECT_EQ(pagination["total_pages"], (total + 4) / 5);
  EXPECT_EQ(pagination["has_next_page"], true);
  // Json compares numbers by value, so 2.0 would equal 2 above; the types are therefore checked
  // apart.
  EXPECT_TRUE(pagination["current_page"].is_number_integer());
  EXPECT_TRUE(pagination["total_pages"].is_number_integer());
  EXPECT_TRUE(pagination["per_page"].is_number_integer());
  EXPECT_TRUE(pagination["has_next_page"].is_boolean());
}

TEST_F(ServerCatalogueTest, WalkingThePagesVisitsEveryTitleOnce) {
  const std::size_t total = server.catalogue().size();
  // The limits cover single titles, a size that need not divide the total, and the largest page
  // allowed. With 60 titles a limit of 7 gives (60 + 6) / 7 = 9 pages, the last holding 4.
  for (const int limit : {1, 7, 50}) {
    SCOPED_TRACE(limit);
    std::vector<std::int64_t> ids;
    bool next = true;
    int last_page = 0;
    for (int number = 1; next; ++number) {
      const Reply reply =
          page("page=" + std::to_string(number) + "&limit=" + std::to_string(limit));
      ASSERT_EQ(reply.json.value("status", ""), "ok");
      for (const Json& movie : reply.json["data"]) ids.push_back(movie["id"].get<std::int64_t>());
      next = reply.json["pagination"]["has_next_page"].get<bool>();
      EXPECT_EQ(reply.json["pagination"]["total_pages"], (total + limit - 1) / limit);
      last_page = number;
      // Stops the walk if has_next_page stays true.
      ASSERT_LE(number, 1000);
    }
    EXPECT_EQ(static_cast<std::size_t>(last_page), (total + limit - 1) / limit);
    EXPECT_EQ(ids.size(), total);
    // is_sorted() accepts equal neighbours, so the set is needed to show that no title came twice.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), total);
  }
}

TEST_F(ServerCatalogueTest, ClampsTheLimit) {
  // A limit outside 1 to 50 is moved to the nearer bound instead of refused. The longest values do
  // not fit into 64 bits, yet still end at the bound their sign points to.
  const std::vector<std::pair<std::string, int>> cases = {
      {"limit=0", 1},
      {"limit=-3", 1},
      {"limit=1", 1},
      {"limit=50", 50},
      {"limit=51", 50},
      {"limit=100000000000000000000000", 50},
      {"limit=-100000000000000000000000", 1},
  };
  for (const auto& [query, expected] : cases) {
    SCOPED_TRACE(query);
    const Reply reply = page("page=1&" + query);
    ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
    EXPECT_EQ(reply.json["pagination"]["per_page"], expected);
    // Expecting a full page relies on a catalogue of at least 50 titles.
    EXPECT_EQ(reply.json["data"].size(), static_cast<std::size_t>(expected));
  }
}

TEST_F(ServerCatalogueTest, WithoutPageOrLimitGivesTheFirstPageOfTen) {
  const Reply reply = page("");
  ASSERT_EQ(reply.json.value("status", ""), "ok");
  EXPECT_EQ(reply.json["pagination"]["current_page"], 1);
  EXPECT_EQ(reply.json["pagination"]["per_page"], 10);
  EXPECT_EQ(reply.json["data"].size(), 10u);
}

TEST_F(ServerCatalogueTest, RefusesPagesThatAreNoPositiveWholeNumber) {
  // %20 is an encoded blank, so "%201" is a 1 with a blank before it. The nineteen digits of 10 to
  // the 18th fit into 64 bits and are refused all the same; eighteen nines, tried in the next
  // test, are accepted.
  for (const std::string value :
       {"0", "-1", "abc", "1.5", "", "%201", "1e2", "+1", "0x10", "1%3B%20DROP%20TABLE%20movies",
        // Not as a number is written, or too large to be told back as asked.
        "01", "007", "1000000000000000000", "99999999999999999999999"}) {
    SCOPED_TRACE(value);
    const Reply reply = page("page=" + value + "&limit=5");
    EXPECT_EQ(reply.http_status, 200);
    EXPECT_EQ(reply.json.value("status", ""), "error") << reply.json.dump();
    EXPECT_FALSE(reply.json.value("message", "").empty());
  }
}

TEST_F(ServerCatalogueTest, APagePastTheEndIsEmpty) {
  for (const std::string value : {"1000", "999999999999999999"}) {
    SCOPED_TRACE(value);
    const Reply reply = page("page=" + value + "&limit=5");
    ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
    EXPECT_EQ(reply.json["data"], Json::array());
    EXPECT_EQ(reply.json["pagination"]["has_next_page"], false);
    // dump() compares the digits as written, so a large page number that had become a float or
    // been clamped would fail.
    EXPECT_EQ(reply.json["pagination"]["current_page"].dump(), value);
  }
}

TEST_F(ServerCatalogueTest, ListingATitleCountsAView) {
  // Two equal requests differ by one view for each listed title, while plays stay as they were.
  const Json first = page("page=1&limit=3").json["data"];
  const Json second = page("page=1&limit=3").json["data"];
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(second[i]["views"].get<int>(), first[i]["views"].get<int>() + 1);
    EXPECT_EQ(second[i]["plays"], first[i]["plays"]);
  }
  // get_hot shows the numbers without counting.
  const Json hot_before = server.call("get_hot").json;
  const Json hot_after = server.call("get_hot").json;
  EXPECT_EQ(hot_before, hot_after);
}

TEST_F(ServerCatalogueTest, HotListsAreTheTopTenByPlaysAndByViews) {
  std::vector<Json> all = server.catalogue();
  const Reply reply = server.call("get_hot");
  ASSERT_EQ(reply.json.value("status", ""), "ok");
  const Json& data = reply.json["data"];

  // Builds the expected list on the test's side. The stable sort leaves titles with equal counts
  // in catalogue order, so get_hot must break ties the same way, and whole records are compared,
  // not only ids.
  auto top_ten = [&](const char* key) {
    std::vector<Json> sorted = all;
    std::stable_sort(sorted.begin(), sorted.end(), [key](const Json& a, const Json& b) {
      return a[key].get<std::int64_t>() > b[key].get<std::int64_t>();
    });
    sorted.resize(10);
    return Json(sorted);
  };
  EXPECT_EQ(data["most_watched"], top_ten("plays"));
  EXPECT_EQ(data["trending"], top_ten("views"));
  for (const Json& movie : data["most_watched"]) expect_movie_record(movie, server.origin());
}

TEST_F(ServerCatalogueTest, StreamingMovesATitleUpTheMostWatchedList) {
  std::vector<std::string> free_ids;
  for (const Json& movie : server.catalogue()) {
    if (movie["cost"] == 0) free_ids.push_back(movie["id"].dump());
  }
  ASSERT_GE(free_ids.size(), 2u);
  // The later title is the one streamed, so 10,001 against 10,000 plays must lift it over the one
  // before it in the catalogue; streaming the earlier one would prove little, as the tie could put
  // it first anyway.
  const std::string& later = free_ids[1];
  const std::string& earlier = free_ids[0];
  // Two free titles tie far ahead of the rest; streams decide between them.
  execute_sql(server.database(),
              "UPDATE movies SET plays = 10000 WHERE id IN (" + earlier + ", " + later + ")");
  const std::string token = server.login();
  // dump() made text of the id, so movie_id is sent as a string such as "7" and not as a number,
  // and the operation has to take it.
  ASSERT_EQ(server.call("stream", Json{{"movie_id", later}}, token).json.value("status", ""), "ok");
  const Json hot = server.call("get_hot").json["data"]["most_watched"];
  EXPECT_EQ(hot[0]["id"].dump(), later);
  EXPECT_EQ(hot[0]["plays"], 10001);
  EXPECT_EQ(hot[1]["id"].dump(), earlier);
}

TEST_F(ServerCatalogueTest, TheDemoCatalogueCoversWhatTheClientMustShow) {
  const std::vector<Json> all = server.catalogue();
  EXPECT_GE(all.size(), 60u);
  std::set<std::string> genres;
  int free_titles = 0, absolute_posters = 0, relative_posters = 0, without_poster = 0;
  bool long_description = false, multiline_description = false, diacritic_genre = false;
  for (const Json& movie : all) {
    expect_movie_record(movie, server.origin());
    const std::string genre = movie["genre"].get<std::string>();
    genres.insert(genre);
    // In UTF-8 a first byte of 0x80 or more belongs to a character outside ASCII, so this looks
    // for a genre that begins with such a letter. The cast is needed where char is signed, as the
    // byte would then be negative.
    diacritic_genre = diacritic_genre || static_cast<unsigned char>(genre[0]) >= 0x80;
    const std::string description = movie["description"].get<std::string>();
    // size() counts bytes, so a letter with a diacritic weighs more than one.
    long_description = long_description || description.size() > 90;
    multiline_description = multiline_description || description.find('\n') != std::string::npos;
    if (movie["cost"] == 0) ++free_titles;
    if (!movie.contains("poster_url") || movie["poster_url"] == "") {
      ++without_poster;
    } else if (movie["poster_url"].get<std::string>().starts_with("http://")) {
      ++absolute_posters;
    } else {
      ++relative_posters;
    }
  }
  EXPECT_GE(genres.size(), 8u);
  EXPECT_TRUE(diacritic_genre);
  EXPECT_TRUE(long_description);
  EXPECT_TRUE(multiline_description);
  EXPECT_GE(free_titles, 2);
  EXPECT_GE(absolute_posters, 2);
  EXPECT_GE(relative_posters, 40);
  // This count is exact where the others are lower bounds; a second title without a poster would
  // fail here.
  EXPECT_EQ(without_poster, 1);
}

TEST(ServerMembersOnlyCatalogue, RefusesGuestsButServesMembers) {
  ServerConfig config;
  config.extra_args = {"--members-only-catalogue"};
  TestServer server(config);
  // Guests are tried both without a token and with a well-formed one that no login gave out; both
  // must get the error status.
  for (const std::string endpoint : {"movies", "get_hot"}) {
    SCOPED_TRACE(endpoint);
    const Reply guest = server.call(endpoint, std::nullopt, std::nullopt, "page=1&limit=5");
    EXPECT_EQ(guest.http_status, 200);
    EXPECT_EQ(guest.json.value("status", ""), "error");
    EXPECT_FALSE(guest.json.value("message", "").empty());
    EXPECT_FALSE(guest.json.contains("data"));
    EXPECT_EQ(server.call(endpoint, std::nullopt, std::string(64, 'f'), "page=1")
                  .json.value("status", ""),
              "error");
  }
  // A signed-in session gets the lists, so the switch shuts out guests and not the operations
  // themselves.
  const std::string token = server.login();
  const Reply member = server.call("movies", std::nullopt, token, "page=1&limit=5");
  EXPECT_EQ(member.json.value("status", ""), "ok");
  EXPECT_EQ(member.json["data"].size(), 5u);
  EXPECT_EQ(server.call("get_hot", std::nullopt, token).json.value("status", ""), "ok");
}

TEST(ServerOpenCatalogue, IgnoresAStaleTokenOfAGuest) {
  TestServer server;
  // Without the switch, a token that matches no session is no reason for a refusal; the guest
  // still gets the page.
  const Reply reply = server.call("movies", std::nullopt, std::string(64, 'f'), "page=1");
  EXPECT_EQ(reply.json.value("status", ""), "ok");
}

}  // namespace
}  // namespace nuvelta::server::testing
