// Buying titles and starting streams.

#include <gtest/gtest.h>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// Examples from the catalogue for the tests to act on. One title can fill two fields: if the first
// priced one costs 8, it is both paid and expensive.
struct Titles {
  Json paid;       // the first title that costs anything
  Json expensive;  // the first that costs more than 5 points
  Json free;       // the first that costs nothing
};

// Chooses by cost instead of fixed ids, so the tests do not depend on particular titles. The
// fields start as null, and null means not found yet.
Titles pick_titles(const TestServer& server) {
  Titles titles;
  for (const Json& movie : server.catalogue()) {
    const int cost = movie["cost"].get<int>();
    // The three conditions are independent, not a chain of else branches, because a title above 5
    // points may also be the first paid one.
    if (cost > 0 && titles.paid.is_null()) titles.paid = movie;
    if (cost > 5 && titles.expensive.is_null()) titles.expensive = movie;
    if (cost == 0 && titles.free.is_null()) titles.free = movie;
  }
  // Throws because this function returns a value, and the ASSERT macros work only in functions
  // returning void.
  if (titles.paid.is_null() || titles.expensive.is_null() || titles.free.is_null()) {
    throw std::runtime_error("the catalogue lacks paid or free titles");
  }
  return titles;
}

// Reads the counter straight from the database, so it does not depend on what the service reports.
// A numeric id is written into the query as is: 7 gives "WHERE id = 7".
std::int64_t plays_of(const TestServer& server, const Json& id) {
  return query_int(server.database(), "SELECT plays FROM movies WHERE id = " + id.dump());
}

// GoogleTest builds a new fixture for each test, so purchases and spent points do not carry over
// from one to another.
class ServerPurchaseTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared. The titles and the token both come
  // from this server, so it has to stay first.
  TestServer server;
  Titles titles = pick_titles(server);
  std::string token = server.login();
};

TEST_F(ServerPurchaseTest, ChargesOnceAndThenReportsTheTitleAsOwned) {
  const std::int64_t cost = titles.paid["cost"].get<std::int64_t>();
  const Reply bought = server.call("purchase", Json{{"movie_id", titles.paid["id"]}}, token);
  ASSERT_EQ(bought.json.value("status", ""), "ok") << bought.json.dump();
  EXPECT_EQ(bought.json["already_owned"], false);
  // The account starts with 200 points, so a title costing 8 leaves 192.
  EXPECT_EQ(bought.json["new_balance"], 200 - cost);
  EXPECT_FALSE(bought.json.value("message", "").empty());

  // The same request again must succeed without charging: with a cost of 8 the balance stays at
  // 192 and does not fall to 184.
  const Reply again = server.call("purchase", Json{{"movie_id", titles.paid["id"]}}, token);
  ASSERT_EQ(again.json.value("status", ""), "ok") << again.json.dump();
  EXPECT_EQ(again.json["already_owned"], true);
  EXPECT_EQ(again.json["new_balance"], 200 - cost);
  EXPECT_FALSE(again.json.value("message", "").empty());

  // Asks for the stored balance as well, since the replies alone would not show a second charge.
  EXPECT_EQ(server.balance(token), 200 - cost);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM purchases"), 1);
}

TEST_F(ServerPurchaseTest, TakesTheIdAsANumberOrAsADigitString) {
  // The same id in decimal digits, to be sent as a JSON string.
  const std::string as_text = std::to_string(titles.paid["id"].get<std::int64_t>());
  const Reply by_string = server.call("purchase", Json{{"movie_id", as_text}}, token);
  ASSERT_EQ(by_string.json.value("status", ""), "ok") << by_string.json.dump();
  EXPECT_EQ(by_string.json["already_owned"], false);
  const Reply by_number = server.call("purchase", Json{{"movie_id", titles.paid["id"]}}, token);
  // Owned already, which shows that the string and the number led to the same title.
  EXPECT_EQ(by_number.json["already_owned"], true);

  const Reply stream_by_string = server.call("stream", Json{{"movie_id", as_text}}, token);
  EXPECT_EQ(stream_by_string.json.value("status", ""), "ok") << stream_by_string.json.dump();
}

TEST_F(ServerPurchaseTest, RefusesIdsThatNameNoTitle) {
  // Written as raw JSON to control the exact form of each value. Several would pass a loose
  // conversion: 1.5 and true could become 1, and "1a" could be read up to the letter. The last two
  // numbers do not fit a signed 64-bit integer; 18446744073709551615 would wrap to -1.
  const std::vector<std::string> bodies = {
      R"({})",
      R"({"movie_id": null})",
      R"({"movie_id": 0})",
      R"({"movie_id": -1})",
      R"({"movie_id": 1.5})",
      R"({"movie_id": true})",
      R"({"movie_id": [1]})",
      R"({"movie_id": {"id": 1}})",
      R"({"movie_id": ""})",
      R"({"movie_id": " 1"})",
      R"({"movie_id": "1a"})",
      R"({"movie_id": "-1"})",
      // Not as the catalogue writes an id.
      R"({"movie_id": "01"})",
      R"({"movie_id": "0001"})",
      R"({"movie_id": 999999})",
      R"({"movie_id": "999999999999999999999999"})",
      R"({"movie_id": 18446744073709551615})",
  };
  for (const std::string endpoint : {"purchase", "stream"}) {
    for (const std::string& body : bodies) {
      SCOPED_TRACE(endpoint + " " + body);
      // The token is valid, so the refusal comes from the id and not from a missing login.
      const Reply reply = server.call_raw(endpoint, body, token);
      EXPECT_EQ(reply.http_status, 200);
      EXPECT_EQ(reply.json.value("status", ""), "error") << reply.json.dump();
      EXPECT_FALSE(reply.json.value("message", "").empty());
    }
  }
  // Checked once after both endpoints have seen all the bodies, so a charge or a row caused by any
  // of them shows up here.
  EXPECT_EQ(server.balance(token), 200);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM purchases"), 0);
}

TEST_F(ServerPurchaseTest, AFreeTitleCostsNothingAndJoinsTheLibrary) {
  const Reply reply = server.call("purchase", Json{{"movie_id", titles.free["id"]}}, token);
  ASSERT_EQ(reply.json.value("status", ""), "ok");
  // Free titles are still acquired: the first request reports a new purchase although the balance
  // stays at 200.
  EXPECT_EQ(reply.json["already_owned"], false);
  EXPECT_EQ(reply.json["new_balance"], 200);
  const Json mine = server.call("profile", std::nullopt, token).json["my_movies"];
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["id"], titles.free["id"]);
}

TEST_F(ServerPurchaseTest, SignedInOperationsRefuseGuests) {
  for (const std::string endpoint : {"purchase", "stream", "profile"}) {
    SCOPED_TRACE(endpoint);
    // No token is passed. The title is a free one, so its price cannot be the reason for the
    // refusal.
    const Reply reply = server.call(endpoint, Json{{"movie_id", titles.free["id"]}});
    EXPECT_EQ(reply.http_status, 200);
    EXPECT_EQ(reply.json.value("status", ""), "error");
    EXPECT_FALSE(reply.json.value("message", "").empty());
  }
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM purchases"), 0);
}

// Does not use the fixture, whose server starts with the default points.
TEST(ServerPurchaseWithFewPoints, RefusesATitleTheBalanceDoesNotCover) {
  ServerConfig config;
  // The expensive title costs more than 5, so it is out of reach by at least one point, whatever
  // its exact price.
  config.credits = 5;
  TestServer server(config);
  const Titles titles = pick_titles(server);
  const std::string token = server.login();
  const Reply reply = server.call("purchase", Json{{"movie_id", titles.expensive["id"]}}, token);
  EXPECT_EQ(reply.http_status, 200);
  EXPECT_EQ(reply.json.value("status", ""), "error") << reply.json.dump();
  EXPECT_FALSE(reply.json.value("message", "").empty());
  // The balance must be untouched as well as not negative, and the row count below shows that no
  // purchase was stored without payment.
  EXPECT_EQ(server.balance(token), 5);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM purchases"), 0);
  // Still not watchable.
  EXPECT_EQ(server.call("stream", Json{{"movie_id", titles.expensive["id"]}}, token)
                .json.value("status", ""),
            "error");
}

TEST_F(ServerPurchaseTest, SpendsTheBalanceDownToExactlyZero) {
  // Sets the balance to the exact price, the boundary case: with 8 points and a price of 8 the
  // purchase must pass, which a strict "greater than" comparison would refuse. The statement has
  // no WHERE and changes all accounts.
  execute_sql(server.database(), "UPDATE users SET credits = " + titles.expensive["cost"].dump());
  const Reply reply = server.call("purchase", Json{{"movie_id", titles.expensive["id"]}}, token);
  ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
  EXPECT_EQ(reply.json["new_balance"], 0);
  EXPECT_EQ(server.balance(token), 0);
  // Ends up as the last priced title other than the one just bought, because the loop keeps
  // overwriting it. Buying the same title again would succeed as already owned and prove nothing
  // about an empty balance.
  Json another;
  for (const Json& movie : server.catalogue()) {
    if (movie["cost"] != 0 && movie["id"] != titles.expensive["id"]) another = movie;
  }
  EXPECT_EQ(
      server.call("purchase", Json{{"movie_id", another["id"]}}, token).json.value("status", ""),
      "error");
}

TEST_F(ServerPurchaseTest, StreamsOwnedAndFreeTitlesAndCountsAPlay) {
  ASSERT_EQ(server.call("purchase", Json{{"movie_id", titles.paid["id"]}}, token)
                .json.value("status", ""),
            "ok");
  // The paid title was bought above and the free one was not, so the second round shows that a
  // free title can be streamed without being in the library.
  for (const Json* movie : {&titles.paid, &titles.free}) {
    SCOPED_TRACE(movie->dump());
    // Compared with the value after the call, so the test does not depend on the count a title
    // starts with.
    const std::int64_t before = plays_of(server, (*movie)["id"]);
    const Reply reply = server.call("stream", Json{{"movie_id", (*movie)["id"]}}, token);
    ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
    EXPECT_EQ(reply.json["movie"]["title"], (*movie)["title"]);
    const std::string url = reply.json["movie"]["stream_url"].get<std::string>();
    // The slash after the origin matters: without it, a longer port number beginning with the same
    // digits would also match.
    EXPECT_TRUE(url.starts_with(server.origin() + "/")) << url;
    EXPECT_EQ(plays_of(server, (*movie)["id"]), before + 1);

    // Cuts the origin off the address, leaving the path from its slash onwards, and fetches it to
    // prove that the link leads to a real clip.
    const auto clip = server.get(url.substr(server.origin().size()));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->status, 200);
    EXPECT_EQ(clip->get_header_value("Content-Type"), "video/webm");
  }
}

TEST_F(ServerPurchaseTest, RefusesToStreamAPaidTitleNotOwned) {
  const std::int64_t before = plays_of(server, titles.paid["id"]);
  const Reply reply = server.call("stream", Json{{"movie_id", titles.paid["id"]}}, token);
  EXPECT_EQ(reply.http_status, 200);
  EXPECT_EQ(reply.json.value("status", ""), "error");
  EXPECT_FALSE(reply.json.value("message", "").empty());
  // The address of the stream is inside "movie", so a refusal must not contain that object.
  EXPECT_FALSE(reply.json.contains("movie"));
  // A refused request must not count as a play.
  EXPECT_EQ(plays_of(server, titles.paid["id"]), before);
}

}  // namespace
}  // namespace nuvelta::server::testing
