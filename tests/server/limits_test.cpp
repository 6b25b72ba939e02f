// How often a client may try to log in and ask for a new password, how many
// password checks run at once, and that browsing survives a database that
// will not take the view counts.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <latch>
#include <thread>

#include "core/machine.h"
#include "core/sqlite.h"
#include "core/throttle.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

Json login_body(const std::string& user, const std::string& password) {
  return Json{{"username", user}, {"password", password}};
}

TEST(ServerLoginThrottle, AfterFiveFailuresOfAnAccountTheNextLoginWaitsASecond) {
  TestServer server;
  const ServerConfig& account = server.config();
  Json wrong;
  for (int i = 0; i < 5; ++i) {
    wrong = server.call("login", login_body(account.user, "zgadywane-" + std::to_string(i))).json;
    ASSERT_EQ(wrong.value("status", ""), "error");
  }
  // Even the right password gets the very same refusal during the wait.
  EXPECT_EQ(server.call("login", login_body(account.email, account.password)).json, wrong);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 0);
  std::this_thread::sleep_for(milliseconds(1100));
  EXPECT_EQ(
      server.call("login", login_body(account.user, account.password)).json.value("status", ""),
      "ok");
}

TEST(ServerLoginThrottle, FailuresFromAnAddressSlowItsLoginsButLockNoAccount) {
  ServerConfig config;
  config.extra_args = {"--address-login-ceiling", "5", "--login-slowdown-ms", "700"};
  TestServer server(config);
  for (int i = 0; i < 5; ++i) {
    // Names no account: counted just like a real one.
    const Json wrong = server.call("login", login_body("nikt-" + std::to_string(i), "x")).json;
    ASSERT_EQ(wrong.value("status", ""), "error");
  }
  // Others behind the same address (a NAT) still log in, a little later.
  const ServerConfig& account = server.config();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(
      server.call("login", login_body(account.user, account.password)).json.value("status", ""),
      "ok");
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(700));
}

// Logins that all arrive at once; the replies' statuses and messages.
std::vector<Json> simultaneous_logins(const TestServer& server, int count) {
  std::vector<Json> replies(static_cast<std::size_t>(count));
  std::latch start(count);
  std::vector<std::thread> threads;
  for (int i = 0; i < count; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      replies[static_cast<std::size_t>(i)] =
          server.call("login", login_body(server.config().user, server.config().password)).json;
    });
  }
  for (std::thread& thread : threads) thread.join();
  return replies;
}

TEST(ServerPasswordChecks, RunInAsManyHelpersAsConfiguredOneAtATimeEach) {
  ServerConfig config;
  // All logins are of one account, which may have them all checked at once.
  config.extra_args = {"--password-checks", "2", "--account-password-checks", "100"};
  TestServer server(config);
  const std::vector<pid_t> helpers = child_processes(server.pid());
  ASSERT_EQ(helpers.size(), 2u);
  const double server_before = peak_memory_mib(server.pid());
  for (const Json& reply : simultaneous_logins(server, 8)) {
    EXPECT_EQ(reply.value("status", ""), "ok") << reply.dump();
  }
  // Each check takes 64 MiB in its helper, one check at a time; the server
  // itself takes none of it (eight checks would be 512 MiB; what it does
  // take is the logins' own threads, which the sanitizer's build makes
  // larger).
  for (const pid_t helper : helpers) EXPECT_LT(peak_memory_mib(helper), 64 + 48.0);
  EXPECT_LT(peak_memory_mib(server.pid()) - server_before, 48.0);
  EXPECT_EQ(child_processes(server.pid()), helpers);
  server.stop();
  for (const pid_t helper : helpers) EXPECT_FALSE(process_exists(helper)) << helper;
}

// The niceness of a process, from /proc.
int niceness_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  // After the name: state is field 3, nice is field 19.
  for (int index = 3; index <= 19 && rest >> field; ++index) {
    if (index == 19) return std::stoi(field);
  }
  return 0;
}

TEST(ServerPasswordChecks, RunBelowTheServicesPriority) {
  EXPECT_EQ(kPasswordCheckerNice, 5);
  ServerConfig config;
  config.extra_args = {"--password-checks", "2"};
  TestServer server(config);
  const std::vector<pid_t> helpers = child_processes(server.pid());
  ASSERT_EQ(helpers.size(), 2u);
  // Each lowers its own priority below the service's (which is the tests'
  // own) once it has started.
  const int service = niceness_of(server.pid());
  const int expected = std::min(19, service + kPasswordCheckerNice);
  for (const pid_t helper : helpers) {
    const auto until = std::chrono::steady_clock::now() + seconds(30);
    while (niceness_of(helper) != expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
    EXPECT_EQ(niceness_of(helper), expected) << helper;
  }
  EXPECT_NO_THROW(server.login());
}

TEST(ServerPasswordChecks, AHelperThatDiesIsReplaced) {
  ServerConfig config;
  config.extra_args = {"--password-checks", "1"};
  TestServer server(config);
  const std::vector<pid_t> helpers = child_processes(server.pid());
  ASSERT_EQ(helpers.size(), 1u);
  kill(helpers.front(), SIGKILL);
  EXPECT_NO_THROW(server.login());
  const std::vector<pid_t> now = child_processes(server.pid());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now.front(), helpers.front());
  EXPECT_NO_THROW(server.login());
}

TEST(ServerPasswordChecks, ABurstOfLoginsWaitsForItsTurnsAndNoneIsTurnedAway) {
  ServerConfig config;
  // However slow the machine's checks are today, none waits out its time.
  config.extra_args = {"--password-checks", "1", "--account-password-checks", "100",
                       "--login-wait-ms", "600000"};
  TestServer server(config);
  // One checks at a time; the others wait in the queue, not told to come
  // back.
  for (const Json& reply : simultaneous_logins(server, 20)) {
    EXPECT_EQ(reply.value("status", ""), "ok") << reply.dump();
  }
}

TEST(ServerPasswordResets, AreLimitedPerEmailAndPerAddress) {
  TestServer server;
  const auto ask = [&](const std::string& email) {
    return server.call("forgot_password", Json{{"email", email}}).json;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("Ktos@gdzies.test").value("status", ""), "ok");
  const Json refused = ask("ktos@GDZIES.test");
  EXPECT_EQ(refused.value("status", ""), "error");
  EXPECT_FALSE(refused.value("message", "").empty());
  // Ten requests from one address, whatever the e-mail, the refused one included.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ask("inny-" + std::to_string(i) + "@gdzies.test").value("status", ""), "ok");
  }
  EXPECT_EQ(ask("jeszcze-inny@gdzies.test").value("status", ""), "error");
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM password_resets"), 9);
}

TEST(ServerPasswordResets, StrangersCannotUseUpTheAllowanceOfAnEmailAddress) {
  TestServer server;
  const auto ask = [&](const std::string& from) {
    const auto answer = exchange_from(
        from, server.port(), api_post("forgot_password", Json{{"email", "ofiara@x.test"}}.dump()));
    return answer ? answer->json().value("status", "no status") : "no answer";
  };
  // Each stranger uses up its own allowance for the address.
  for (const std::string stranger : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask(stranger), "ok") << stranger;
    EXPECT_EQ(ask(stranger), "error") << stranger;
  }
  // The owner's is untouched.
  EXPECT_EQ(ask("127.0.0.9"), "ok");
}

TEST(ServerViews, BrowsingGoesOnWhenViewsCannotBeWritten) {
  TestServer server;
  const auto views_of_first = [&] {
    return query_int(server.database(), "SELECT views FROM movies ORDER BY id LIMIT 1");
  };
  const std::int64_t before = views_of_first();
  {
    // Another process holds the write lock, as a full disk would refuse writes.
    Database other(server.database());
    other.execute("BEGIN IMMEDIATE");
    const Reply page = server.call("movies", std::nullopt, std::nullopt, "page=1&limit=5");
    ASSERT_EQ(page.json.value("status", ""), "ok") << page.json.dump();
    EXPECT_EQ(page.json["data"].size(), 5u);
    // Not counted in time, so not in the reply.
    EXPECT_EQ(page.json["data"][0]["views"], before);
    EXPECT_EQ(server.call("get_hot").json.value("status", ""), "ok");
    other.execute("ROLLBACK");
  }
  // Counted once the database takes writes again.
  for (int i = 0; i < 50 && views_of_first() == before; ++i) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  EXPECT_EQ(views_of_first(), before + 1);
  const Reply counted = server.call("movies", std::nullopt, std::nullopt, "page=1&limit=5");
  EXPECT_EQ(counted.json["data"][0]["views"], before + 2);
  EXPECT_EQ(views_of_first(), before + 2);
}

TEST(ServerLogout, RevokesThePresentedTokenOnly) {
  TestServer server;
  const std::string first = server.login();
  const std::string second = server.login();
  const Reply done = server.call("logout", std::nullopt, first);
  EXPECT_EQ(done.json.value("status", ""), "ok") << done.json.dump();
  EXPECT_FALSE(done.json.value("message", "").empty());
  EXPECT_EQ(server.call("profile", std::nullopt, first).json.value("status", ""), "error");
  EXPECT_EQ(server.balance(second), server.config().credits);
  // The token is gone; a logout without one is refused.
  EXPECT_EQ(server.call("logout", std::nullopt, first).json.value("status", ""), "error");
  EXPECT_EQ(server.call("logout").json.value("status", ""), "error");
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 1);
}

using Clock = ThrottleClock;

TEST(FailureThrottle, WaitsLongerAfterEveryFailureBeyondTheFreeOnes) {
  FailureThrottle::Settings settings;
  settings.free_failures = 3;
  settings.first_wait = seconds(1);
  settings.longest_wait = seconds(10);
  settings.forget_after = seconds(100);
  FailureThrottle throttle(settings);
  const Clock::time_point start;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(throttle.allows("a", start));
    throttle.record_failure("a", start);
  }
  EXPECT_FALSE(throttle.allows("a", start + milliseconds(999)));
  EXPECT_TRUE(throttle.allows("a", start + seconds(1)));
  EXPECT_TRUE(throttle.allows("b", start));  // other keys are not touched
  throttle.record_failure("a", start + seconds(1));
  EXPECT_FALSE(throttle.allows("a", start + milliseconds(2999)));
  EXPECT_TRUE(throttle.allows("a", start + seconds(3)));
  const std::vector<std::pair<int, int>> waits = {{0, 0}, {2, 0}, {3, 1},  {4, 2},
                                                  {5, 4}, {6, 8}, {7, 10}, {40, 10}};
  for (const auto& [failures, wait] : waits) {
    EXPECT_EQ(throttle.wait_after(failures), seconds(wait)) << failures;
  }
  throttle.forget("a");
  EXPECT_TRUE(throttle.allows("a", start + seconds(1)));
  // Long after the last failure a key starts afresh.
  for (int i = 0; i < 5; ++i) throttle.record_failure("c", start);
  EXPECT_TRUE(throttle.allows("c", start + seconds(100)));
}

TEST(FailureThrottle, KeepsABoundedNumberOfKeys) {
  FailureThrottle::Settings settings;
  settings.free_failures = 1;
  settings.max_keys = 100;
  FailureThrottle throttle(settings);
  const Clock::time_point start;
  for (int i = 0; i < 1000; ++i) {
    throttle.record_failure("key-" + std::to_string(i), start + milliseconds(i));
  }
  // The newest are still held back; the oldest have made room.
  EXPECT_FALSE(throttle.allows("key-999", start + milliseconds(1000)));
  EXPECT_TRUE(throttle.allows("key-0", start + milliseconds(1000)));
}

TEST(RateLimiter, AllowsABurstAndThenOneEveryRefill) {
  RateLimiter limiter(3, seconds(10));
  const Clock::time_point start;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", start));
  EXPECT_FALSE(limiter.take("a", start));
  EXPECT_TRUE(limiter.take("b", start));
  EXPECT_FALSE(limiter.take("a", start + seconds(9)));
  EXPECT_TRUE(limiter.take("a", start + seconds(10)));
  EXPECT_FALSE(limiter.take("a", start + seconds(11)));
  // A long pause refills no more than the burst.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.take("a", start + seconds(1000)));
  EXPECT_FALSE(limiter.take("a", start + seconds(1000)));
}

}  // namespace
}  // namespace nuvelta::server::testing
