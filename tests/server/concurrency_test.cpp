// Purchases that arrive at the same moment: the balance check, the charge
// and the ownership must act as one.

#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <thread>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// A balance of ten prices is 70 credits, so ten purchases fit and the eleventh finds nothing left.
constexpr std::int64_t kPrice = 7;

// Runs `count` purchases at once, each on its own connection, released
// together; returns the replies in order.
std::vector<Reply> purchase_at_once(const TestServer& server, const std::string& token,
                                    const std::vector<std::int64_t>& movie_ids) {
  std::vector<Reply> replies(movie_ids.size());
  std::vector<std::string> failures(movie_ids.size());
  // The count equals the number of threads and each arrives once, so no request leaves before the
  // last thread is up. Starting a thread takes time, and without the latch the early purchases
  // could be over before the late ones begin.
  std::latch start(static_cast<std::ptrdiff_t>(movie_ids.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < movie_ids.size(); ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      try {
        // Each thread writes only to its own slot of a vector sized beforehand, so no lock is
        // needed. The index is captured by value because the loop goes on changing it.
        replies[i] = server.call("purchase", Json{{"movie_id", movie_ids[i]}}, token);
      } catch (const std::exception& error) {
        // An exception that leaves a thread function ends the whole process, so its text is kept
        // here and checked after the join.
        failures[i] = error.what();
      }
    });
  }
  // The threads hold references to the locals above, so all must have ended before the results are
  // read or the function returns.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
  return replies;
}

class ServerConcurrentPurchaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every title at one price, so that the balance covers exactly ten of them.
    execute_sql(server.database(), "UPDATE movies SET cost = " + std::to_string(kPrice));
    execute_sql(server.database(), "UPDATE users SET credits = " + std::to_string(10 * kPrice));
    // Each test gets a server and a token of its own, so purchases from one test do not lower the
    // balance of the next.
    token = server.login();
  }

  TestServer server;
  std::string token;
};

TEST_F(ServerConcurrentPurchaseTest, FiftyPurchasesOnABalanceForTenChargeExactlyTen) {
  std::vector<std::int64_t> ids;
  for (const Json& movie : server.catalogue()) ids.push_back(movie["id"].get<std::int64_t>());
  // Without this check, resize would fill a short list with zeros, and the purchases would ask for
  // movie 0.
  ASSERT_GE(ids.size(), 50u);
  ids.resize(50);
  const std::vector<Reply> replies = purchase_at_once(server, token, ids);

  int bought = 0;
  std::set<std::int64_t> balances_seen;
  std::set<std::int64_t> bought_ids;
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const Reply& reply = replies[i];
    ASSERT_EQ(reply.http_status, 200);
    if (reply.json.value("status", "") == "ok") {
      ++bought;
      EXPECT_EQ(reply.json["already_owned"], false);
      const std::int64_t balance = reply.json["new_balance"].get<std::int64_t>();
      EXPECT_GE(balance, 0);
      // The set drops repeats. Two purchases that both started from 70 would both report 63,
      // leaving fewer than ten distinct balances even if ten replies said ok.
      balances_seen.insert(balance);
      bought_ids.insert(ids[i]);
    } else {
      EXPECT_EQ(reply.json.value("status", ""), "error");
      EXPECT_FALSE(reply.json.value("message", "").empty());
    }
  }
  EXPECT_EQ(bought, 10);
  // Each success saw the balance its predecessors left: 63, 56, ..., 0.
  std::set<std::int64_t> expected_balances;
  for (int n = 0; n < 10; ++n) expected_balances.insert(n * kPrice);
  EXPECT_EQ(balances_seen, expected_balances);

  EXPECT_EQ(server.balance(token), 0);
  const auto& db = server.database();
  // The counts have no WHERE clause, so they rely on a fresh database that holds no purchases
  // before the test.
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM purchases"), bought);
  EXPECT_EQ(query_int(db, "SELECT SUM(price) FROM purchases"), 10 * kPrice);
  EXPECT_EQ(query_int(db, "SELECT MIN(credits) FROM users"), 0);

  std::set<std::int64_t> owned;
  const Reply profile = server.call("profile", std::nullopt, token);
  for (const Json& movie : profile.json["my_movies"]) {
    owned.insert(movie["id"].get<std::int64_t>());
  }
  // Compares what the replies promised with what the profile lists, so a charge without ownership
  // shows up, as does ownership without a charge.
  EXPECT_EQ(owned, bought_ids);
}

TEST_F(ServerConcurrentPurchaseTest, TheSameTitleBoughtTwentyTimesAtOnceIsChargedOnce) {
  const std::int64_t id = server.catalogue().front()["id"].get<std::int64_t>();
  const std::vector<Reply> replies =
      purchase_at_once(server, token, std::vector<std::int64_t>(20, id));
  int first_time = 0;
  int already = 0;
  for (const Reply& reply : replies) {
    ASSERT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
    // The loser of the race must see the charged balance too: 70 - 7 = 63 in all twenty replies,
    // whichever one paid.
    EXPECT_EQ(reply.json["new_balance"], 9 * kPrice);
    (reply.json["already_owned"] == true ? already : first_time)++;
  }
  EXPECT_EQ(first_time, 1);
  EXPECT_EQ(already, 19);
  EXPECT_EQ(server.balance(token), 9 * kPrice);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM purchases"), 1);
}

}  // namespace
}  // namespace nuvelta::server::testing
