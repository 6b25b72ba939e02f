// Logins that strangers cannot block: the turns at the password checkers
// go first to addresses that have not failed (and to an account's own
// addresses), no address takes more than its share while others wait, the
// slow-down is waited out before a turn, and a full queue turns the worst
// waiting login away, not the newcomer that stands better.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <tuple>

#include "core/connection_loop.h"
#include "core/login_queue.h"
#include "core/protocol.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using Clock = LoginQueue::Clock;
using Candidate = LoginQueue::Candidate;
using std::chrono::milliseconds;
using std::chrono::seconds;

const Clock::time_point kNow = Clock::time_point() + seconds(100);

Candidate waiting(std::string address, std::string account, int standing, std::uint64_t arrival,
                  Clock::time_point ready_at = kNow, double recent_turns = 0) {
  Candidate candidate;
  candidate.address = std::move(address);
  candidate.account = std::move(account);
  candidate.standing = standing;
  candidate.arrival = arrival;
  candidate.ready_at = ready_at;
  candidate.recent_turns = recent_turns;
  return candidate;
}

// A waiting login from an address of a network that has failed so often.
Candidate from_network(std::string address, double network_failures, std::uint64_t arrival) {
  Candidate candidate = waiting(std::move(address), "x", 0, arrival);
  candidate.network = "network";
  candidate.network_failures = network_failures;
  return candidate;
}

struct NextCase {
  std::string name;
  std::vector<Candidate> waiting;
  LoginQueue::Running running;
  std::optional<std::size_t> chosen;
};

TEST(LoginQueueChoice, TheNextTurnGoesToTheBestLoginThatMayRun) {
  LoginQueue::Settings settings;
  settings.slots = 2;
  settings.per_account = 2;
  settings.per_address = 1;
  const std::vector<NextCase> cases = {
      {"nobody waits", {}, {}, std::nullopt},
      {"the first come", {waiting("a", "x", 0, 1), waiting("b", "y", 0, 2)}, {}, 0},
      {"an address that has not failed before one that has",
       {waiting("stranger", "victim", 3, 1), waiting("owner", "victim", 0, 2)}, {}, 1},
      {"an account's own address before everyone",
       {waiting("fresh", "x", 0, 1), waiting("home", "y", -1, 2)}, {}, 1},
      {"a slowed login waits out its slow-down",
       {waiting("a", "x", 0, 1, kNow + milliseconds(1)), waiting("b", "y", 5, 2)}, {}, 1},
      {"nobody ready yet", {waiting("a", "x", 0, 1, kNow + seconds(1))}, {}, std::nullopt},
      {"an account at its share of checks waits",
       {waiting("a", "busy", 0, 1), waiting("b", "other", 2, 2)},
       {{}, {{"busy", 2}}},
       1},
      {"only logins of an account at its share", {waiting("a", "busy", 0, 1)},
       {{}, {{"busy", 2}}},
       std::nullopt},
      {"an address at its share goes after the others, whatever its standing",
       {waiting("nat", "x", 0, 1), waiting("other", "y", 4, 2)},
       {{{"nat", 1}}, {}},
       1},
      {"an address that has had many turns lately goes after a stranger's fresh one",
       {waiting("flood", "x", -1, 1, kNow, 6.5), waiting("fresh", "y", 0, 2)}, {}, 1},
      {"an owner who had a turn a while ago still goes before a stranger who failed",
       {waiting("stranger", "x", 2, 1), waiting("owner", "x", -1, 2, kNow, 0.5)}, {}, 1},
      {"a stranger of a network that keeps failing goes behind a newcomer elsewhere",
       {from_network("127.10.0.9", 16, 1), waiting("192.0.2.4", "y", 0, 2)}, {}, 1},
      {"an address at its share still gets a turn nobody else wants",
       {waiting("nat", "x", 0, 1)},
       {{{"nat", 1}}, {}},
       0},
  };
  for (const NextCase& c : cases) {
    EXPECT_EQ(LoginQueue::choose_next(c.waiting, c.running, settings, kNow), c.chosen) << c.name;
  }
}

struct EvictCase {
  std::string name;
  std::vector<Candidate> waiting;
  Candidate newcomer;
  std::optional<std::size_t> evicted;
};

TEST(LoginQueueChoice, AFullQueueTurnsTheWorstAwayNotABetterNewcomer) {
  const std::vector<EvictCase> cases = {
      {"a newcomer that stands no better goes",
       {waiting("a", "x", 0, 1), waiting("b", "y", 0, 2)}, waiting("c", "z", 0, 3), std::nullopt},
      {"a newcomer that stands worse goes", {waiting("a", "x", 1, 1)}, waiting("c", "z", 2, 3),
       std::nullopt},
      {"the worst waiting gives way to a cleaner address",
       {waiting("a", "x", 2, 1), waiting("b", "y", 7, 2), waiting("c", "y", 1, 3)},
       waiting("owner", "x", 0, 4), 1},
      {"of equals the newest gives way",
       {waiting("a", "x", 3, 1), waiting("b", "y", 3, 2)}, waiting("home", "x", -1, 3), 1},
  };
  for (const EvictCase& c : cases) {
    EXPECT_EQ(LoginQueue::choose_evicted(c.waiting, c.newcomer), c.evicted) << c.name;
  }
}

TEST(LoginStanding, IsTheAddresssFailuresAndAShareOfItsNetworksUnlessTheAccountKnowsIt) {
  EXPECT_EQ(kNetworkFailuresPerStanding, 8);
  const std::vector<std::tuple<int, double, double>> cases = {
      // the address's standing (-1: known to the account), its network's
      // failures, the standing with them
      {-1, 900, -1}, {0, 0, 0}, {3, 0, 3}, {0, 7.9, 0}, {0, 8, 1}, {2, 40, 7},
  };
  for (const auto& [address, network, standing] : cases) {
    EXPECT_EQ(login_standing(address, network), standing) << address << " " << network;
  }
  EXPECT_EQ(client_network("192.0.2.77"), "192.0.2.0/24");
  EXPECT_EQ(client_network("2001:db8:1:2::/64"), "2001:db8:1::/48");
  EXPECT_EQ(client_network(client_key("2001:db8:1:ff:aa::1")), "2001:db8:1::/48");
  EXPECT_EQ(client_network("no address"), "");
}

TEST(LoginQueue, GivesTheTurnsInOrderOfStandingAndTurnsAwayWhenFull) {
  LoginQueue::Settings settings;
  settings.slots = 1;
  settings.per_account = 4;
  settings.per_address = 1;
  settings.capacity = 2;
  settings.patience = seconds(60);
  LoginQueue queue(settings);
  // Holds the only turn while the others line up.
  std::optional<LoginQueue::Pass> holder(queue.enter("first", "x", 0, Clock::now()));
  ASSERT_TRUE(*holder);
  std::vector<std::string> order;
  std::mutex order_mutex;
  std::atomic<int> turned_away = 0;
  const auto login = [&](std::string address, int standing) {
    const LoginQueue::Pass pass = queue.enter(address, "acct-" + address, standing, Clock::now());
    if (!pass) {
      ++turned_away;
      return;
    }
    const std::lock_guard lock(order_mutex);
    order.push_back(address);
  };
  std::thread stranger([&] { login("stranger", 5); });
  const auto until = Clock::now() + seconds(30);
  while (queue.waiting() < 1 && Clock::now() < until) std::this_thread::yield();
  std::thread neighbour([&] { login("neighbour", 1); });
  while (queue.waiting() < 2 && Clock::now() < until) std::this_thread::yield();
  // The queue is full: the owner takes the stranger's place.
  std::thread owner([&] { login("owner", 0); });
  while (turned_away.load() < 1 && Clock::now() < until) std::this_thread::yield();
  EXPECT_EQ(turned_away.load(), 1);
  EXPECT_EQ(queue.waiting(), 2u);
  // A newcomer no better than the worst waiting is turned away itself.
  EXPECT_FALSE(queue.enter("late", "y", 1, Clock::now()));
  holder.reset();
  stranger.join();
  neighbour.join();
  owner.join();
  EXPECT_EQ(order, (std::vector<std::string>{"owner", "neighbour"}));
}

TEST(LoginQueue, ClosingEndsEveryWait) {
  LoginQueue::Settings settings;
  settings.slots = 1;
  LoginQueue queue(settings);
  std::optional<LoginQueue::Pass> holder(queue.enter("a", "x", 0, Clock::now()));
  std::atomic<bool> given = true;
  std::thread waiter([&] { given = static_cast<bool>(queue.enter("b", "y", 0, Clock::now())); });
  const auto until = Clock::now() + seconds(30);
  while (queue.waiting() < 1 && Clock::now() < until) std::this_thread::yield();
  queue.close();
  waiter.join();
  EXPECT_FALSE(given.load());
  EXPECT_FALSE(queue.enter("c", "z", 0, Clock::now()));
}



// Strangers who keep `at_once` logins going, each moving to a fresh
// 127.1.x.y address after five; `user` empty names a made-up account each
// time.
class Strangers {
 public:
  Strangers(int port, int at_once, std::string user) {
    for (int t = 0; t < at_once; ++t) {
      threads_.emplace_back([this, port, user] {
        const auto until = std::chrono::steady_clock::now() + seconds(120);
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
          const int n = next_++;
          const std::string from =
              "127.1." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250 + 1);
          for (int i = 0; i < 5 && !stopping_; ++i) {
            const std::string name = user.empty() ? "nikt-" + std::to_string(n * 5 + i) : user;
            exchange_from(from, port, login_request(name, "zgadywane"), seconds(30));
            ++tries_;
          }
        }
      });
    }
  }
  ~Strangers() {
    stopping_ = true;
    for (std::thread& thread : threads_) thread.join();
  }
  int tries() const { return tries_; }

 private:
  std::atomic<bool> stopping_ = false;
  std::atomic<int> next_ = 0;
  std::atomic<int> tries_ = 0;
  std::vector<std::thread> threads_;
};

TEST(ServerLoginFairness, StrangersFailingForAnAccountFromFreshAddressesNeverKeepItsOwnerOut) {
  ServerConfig config;
  // The wait for a turn outlasts the answer's: a login that is passed over
  // shows as no answer, however slow the machine's checks are today.
  config.extra_args = {"--password-checks", "1", "--account-login-ceiling", "4",
                       "--login-wait-ms", "60000"};
  TestServer server(config);
  Strangers strangers(server.port(), 2, server.config().user);
  // Until the account is over its ceiling: every login of it is slowed and
  // both of its checks are wanted by strangers all the time.
  const auto until = std::chrono::steady_clock::now() + seconds(60);
  while (strangers.tries() < 8 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  ASSERT_GE(strangers.tries(), 8);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(status_of(exchange_from("127.0.0.9", server.port(),
                                      login_request(server.config().user, server.config().password),
                                      seconds(30))),
              "ok")
        << i;
  }
}

TEST(ServerLoginFairness, MadeUpNamesFromManyAddressesTurnNoOtherUserAway) {
  ServerConfig config;
  config.extra_args = {"--password-checks", "1", "--login-wait-ms", "60000"};
  TestServer server(config);
  Strangers strangers(server.port(), 24, "");
  const auto until = std::chrono::steady_clock::now() + seconds(60);
  while (strangers.tries() < 24 && std::chrono::steady_clock::now() < until) {
    std::this_thread::yield();
  }
  for (int i = 0; i < 3; ++i) {
    const std::string from = "127.0.0." + std::to_string(20 + i);
    EXPECT_EQ(status_of(exchange_from(from, server.port(),
                                      login_request(server.config().email, server.config().password),
                                      seconds(30))),
              "ok")
        << from;
  }
}

}  // namespace
}  // namespace nuvelta::server::testing
