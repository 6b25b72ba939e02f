// The holes a second attack found, each closed by a limit that is a named
// setting: one address taking every connection, slow readers pinning the
// workers, pipelined slow readers queueing without end, an account locked
// by strangers, floods of right passwords, password-reset rows without end,
// heads parsed again and again, descriptors the cap did not count, and
// header values taken more kindly than sent. Many clients are played from
// the loopback addresses 127.0.0.2 and up; every loop is bounded.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <latch>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "core/account_limits.h"
#include "core/connection_loop.h"
#include "core/crypto.h"
#include "core/messages.h"
#include "core/options.h"
#include "core/request_head.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;



// Empty both when there was no answer and when the answer has no message.
std::string message_of(const std::optional<HttpAnswer>& answer) {
  return answer ? answer->json().value("message", "") : "";
}

// The number the server printed at start for `pattern` (one group).
int printed(const TestServer& server, const std::string& pattern) {
  std::smatch found;
  const std::regex expression(pattern);
  // The match points into the text that was searched, so output() has to return a string that
  // outlives this call; regex_search does not accept a temporary here.
  if (!std::regex_search(server.output(), found, expression)) {
    throw std::runtime_error("not printed: " + pattern + "\n" + server.output());
  }
  return std::stoi(found[1]);
}

// ---- the limits as wired in ----

TEST(ServerLimits, AreWiredAsDocumented) {
  const ConnectionLimits connections;
  EXPECT_EQ(connections.request_deadline, seconds(10));
  EXPECT_EQ(connections.keep_alive_idle, seconds(5));
  EXPECT_EQ(connections.keep_alive_requests, 100);
  EXPECT_EQ(connections.max_connections, 0u);  // as the descriptors allow
  EXPECT_EQ(connections.connections_per_address, 64u);
  EXPECT_EQ(connections.write_stall, seconds(10));
  EXPECT_EQ(connections.send_buffer_bytes, 64 * 1024);
  const AccountLimits accounts;
  EXPECT_EQ(accounts.failures_per_address, 5);
  EXPECT_EQ(accounts.account_failure_ceiling, 20);
  EXPECT_EQ(accounts.address_failure_ceiling, 50);
  EXPECT_EQ(accounts.slowdown, seconds(1));
  EXPECT_EQ(accounts.checks_per_account, 2);
  EXPECT_EQ(accounts.login_wait, seconds(10));
  EXPECT_EQ(accounts.logins_per_minute, 10);
  EXPECT_EQ(accounts.sessions_per_account, 10);
  EXPECT_EQ(accounts.reset_lifetime, seconds(3600));
  EXPECT_EQ(accounts.max_password_resets, 10'000);

  // No option changes them, and the server runs with them.
  const ParsedOptions parsed = parse_options({}, "/media");
  ASSERT_TRUE(parsed.options);
  EXPECT_EQ(parsed.options->connections.request_deadline, connections.request_deadline);
  EXPECT_EQ(parsed.options->connections.keep_alive_idle, connections.keep_alive_idle);
  EXPECT_EQ(parsed.options->connections.connections_per_address,
            connections.connections_per_address);
  EXPECT_EQ(parsed.options->accounts.sessions_per_account, accounts.sessions_per_account);
  TestServer server;
  EXPECT_NE(server.output().find("nuvelta_server: limits: 64 connections per address, a request "
                                 "within 10000 ms, kept alive 5000 ms idle and 100 requests, a "
                                 "stalled answer dropped after 10000 ms, 65536 bytes buffered "
                                 "per client\n"),
            std::string::npos)
      << server.output();
  RawConnection connection(server.port());
  ASSERT_TRUE(connection.send(api_post("get_hot")));
  const auto answer = connection.read_answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->header("Keep-Alive"), "timeout=5, max=100");
}

TEST(ServerLimits, EveryOneIsAnOption) {
  // Every value differs from its default, so an option that is parsed but not stored shows up.
  // Zero is accepted for the send buffer and the login slowdown, while the loop at the end shows
  // that other options refuse it.
  const ParsedOptions parsed = parse_options({"--request-deadline-ms",
                                              "1500",
                                              "--keep-alive-idle-ms",
                                              "700",
                                              "--keep-alive-requests",
                                              "7",
                                              "--max-connections",
                                              "99",
                                              "--connections-per-address",
                                              "3",
                                              "--write-stall-ms",
                                              "800",
                                              "--send-buffer-bytes",
                                              "0",
                                              "--login-attempts",
                                              "4",
                                              "--account-login-ceiling",
                                              "30",
                                              "--address-login-ceiling",
                                              "40",
                                              "--login-slowdown-ms",
                                              "0",
                                              "--account-password-checks",
                                              "5",
                                              "--account-logins-per-minute",
                                              "6",
                                              "--sessions-per-account",
                                              "2",
                                              "--reset-lifetime",
                                              "60",
                                              "--max-password-resets",
                                              "8"},
                                             "/media");
  ASSERT_TRUE(parsed.options) << parsed.text;
  const ConnectionLimits& c = parsed.options->connections;
  EXPECT_EQ(c.request_deadline, milliseconds(1500));
  EXPECT_EQ(c.keep_alive_idle, milliseconds(700));
  EXPECT_EQ(c.keep_alive_requests, 7);
  EXPECT_EQ(c.max_connections, 99u);
  EXPECT_EQ(c.connections_per_address, 3u);
  EXPECT_EQ(c.write_stall, milliseconds(800));
  EXPECT_EQ(c.send_buffer_bytes, 0);
  const AccountLimits& a = parsed.options->accounts;
  EXPECT_EQ(a.failures_per_address, 4);
  EXPECT_EQ(a.account_failure_ceiling, 30);
  EXPECT_EQ(a.address_failure_ceiling, 40);
  EXPECT_EQ(a.slowdown, milliseconds(0));
  EXPECT_EQ(a.checks_per_account, 5);
  EXPECT_EQ(a.logins_per_minute, 6);
  EXPECT_EQ(a.sessions_per_account, 2);
  EXPECT_EQ(a.reset_lifetime, seconds(60));
  EXPECT_EQ(a.max_password_resets, 8);
  for (const std::string bad : {"0", "-1", "x"}) {
    EXPECT_FALSE(parse_options({"--connections-per-address", bad}, "/media").options) << bad;
    EXPECT_FALSE(parse_options({"--request-deadline-ms", bad}, "/media").options) << bad;
  }
}

// ---- 1: one address takes the whole service ----

TEST(ClientKey, IsTheIpv4AddressOrTheIpv6Slash64) {
  // A network usually gives one IPv6 customer a whole /64, so the first four groups are the key
  // and the rest is ignored. An IPv4 address wrapped in IPv6 is unwrapped, so that a client counts
  // as one whichever way it connects.
  EXPECT_EQ(client_key("127.0.0.2"), "127.0.0.2");
  EXPECT_EQ(client_key("::ffff:10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(client_key("2001:db8:1:2:aaaa:bbbb:cccc:dddd"), "2001:db8:1:2::/64");
  EXPECT_EQ(client_key("2001:db8:1:2::1"), client_key("2001:db8:1:2:ffff::9"));
  EXPECT_NE(client_key("2001:db8:1:2::1"), client_key("2001:db8:1:3::1"));
  // Text that is no address gives an empty key instead of an exception.
  EXPECT_EQ(client_key("no address"), "");
}

TEST(ServerConnectionsPerAddress, OneAddressHoldsSixtyFourAndOthersStillGetIn) {
  TestServer server;
  // Connected without a word, or halfway through a request: both count.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    // Even numbers send the first line of a request and odd ones stay silent, 32 of each. None has
    // finished a request, so none is idle in the sense of the next test and none can be closed to
    // make room.
    if (i % 2 == 0) {
      ASSERT_TRUE(held.back()->send("POST /api.php?endpoint=get_hot HTTP/1.1\r\n"));
    }
  }
  // Connecting succeeds before the server has taken the connection in, so it gets a moment to
  // count all 64.
  std::this_thread::sleep_for(milliseconds(200));
  const auto refused = exchange_from("127.0.0.2", server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused);
  // The refusal is a proper HTTP answer rather than a dropped connection, and Retry-After tells
  // the client when to try again.
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->header("Retry-After"), "1");
  for (const std::string other : {"127.0.0.3", "127.0.0.4"}) {
    const auto answer = exchange_from(other, server.port(), api_post("get_hot"), seconds(5));
    EXPECT_EQ(status_of(answer), "ok") << other;
  }
  // A connection that ends makes room for its address again.
  held.pop_back();
  // The server learns of the close only when its loop next looks at the socket, so the freed place
  // is not there at once.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(status_of(exchange_from("127.0.0.2", server.port(), api_post("get_hot"))), "ok");
}

TEST(ServerConnectionsPerAddress, AnAddressAtItsLimitGivesUpItsOwnLongestIdleConnection) {
  TestServer server;
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 64; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(idle.back()->send(api_post("get_hot")));
    ASSERT_TRUE(idle.back()->read_answer()) << i;
    // The gap makes the first connection clearly the longest idle; without it, two connections
    // could finish so close together that the order is left to chance.
    if (i == 0) std::this_thread::sleep_for(milliseconds(50));
  }
  // Kept alive and idle, one request every few seconds: the address churns
  // through its own connections and takes no more.
  EXPECT_EQ(status_of(exchange_from("127.0.0.2", server.port(), api_post("get_hot"))), "ok");
  // Only the oldest goes. The loop below sends a second request on each of the other 63, which
  // proves they are still open and usable, not merely not yet seen to be closed.
  EXPECT_TRUE(idle.front()->closed_within(seconds(2)));
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(api_post("get_hot"))) << i;
    EXPECT_TRUE(idle[i]->read_answer()) << i;
  }
}

TEST(ServerConnections, AtTheCapTheLongestIdleKeptAliveConnectionMakesRoom) {
  // With one loop, the longest idle connection of all (with several, each
  // loop gives up its own: see loops_test.cpp).
  ServerConfig config;
  config.extra_args = {"--max-connections", "12", "--loops", "1"};
  TestServer server(config);
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 12; ++i) {
    idle.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    ASSERT_TRUE(idle.back()->send(api_post("get_hot")));
    ASSERT_TRUE(idle.back()->read_answer()) << i;
    if (i == 0) std::this_thread::sleep_for(milliseconds(50));
  }
  // Room is made by closing the oldest idle one, not by refusing the new one.
  EXPECT_EQ(status_of(exchange_from("127.0.0.3", server.port(), api_post("get_hot"))), "ok");
  EXPECT_TRUE(idle.front()->closed_within(seconds(2)));
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(idle[i]->send(api_post("get_hot"))) << i;
    EXPECT_TRUE(idle[i]->read_answer()) << i;
  }
  // One that has sent nothing goes before one in the middle of a request;
  // when all are in the middle of one, the new one is refused.
  for (std::size_t i = 1; i < idle.size(); ++i) {
    ASSERT_TRUE(hold_in_the_middle_of_a_request(*idle[i])) << i;
  }
  RawConnection silent(server.port(), "127.0.0.4");
  RawConnection busy(server.port(), "127.0.0.5");
  ASSERT_TRUE(hold_in_the_middle_of_a_request(busy));
  EXPECT_TRUE(silent.closed_within(seconds(2)));
  const auto refused = exchange_from("127.0.0.3", server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  for (std::size_t i = 1; i < idle.size(); ++i) {
    EXPECT_EQ(status_of(finish_the_request(*idle[i])), "ok") << i;
  }
  EXPECT_EQ(status_of(finish_the_request(busy)), "ok");
}

// ---- 2 and 3: slow readers ----

// Asks for the clip `count` times at once on a connection that reads
// nothing (and could take only 4 KiB at a time).
std::unique_ptr<RawConnection> hoard_clips(int port, const std::string& source, int count) {
  // The caller owns the connection and so decides how long it stays open and when reading begins.
  auto connection = std::make_unique<RawConnection>(port, source, 4096);
  std::string requests;
  for (int i = 0; i < count; ++i) requests += "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\n\r\n";
  connection->send(requests);
  return connection;
}

TEST(ServerSlowReaders, HoldNoWorker) {
  ServerConfig config;
  config.extra_args = {"--threads", "32"};
  TestServer server(config);
  // 40 × 20 clips, more connections than workers: far more than the
  // sockets hold, for longer than a worker would wait.
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 40; ++i) slow.push_back(hoard_clips(server.port(), "127.0.0.2", 20));
  std::this_thread::sleep_for(milliseconds(500));
  std::vector<double> took_ms;
  for (int i = 0; i < 20; ++i) {
    const auto start = Clock::now();
    const auto answer = exchange_from("127.0.0.3", server.port(), api_post("get_hot"), seconds(5));
    took_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    ASSERT_EQ(status_of(answer), "ok") << "request " << i;
  }
  std::sort(took_ms.begin(), took_ms.end());
  EXPECT_LT(took_ms.back(), 1000) << "the API waited for slow readers";
  // The slow readers get their clips whole, in order, once they read.
  const std::string clip = read_binary(media_dir() / "clip.webm");
  for (int i = 0; i < 3; ++i) {
    const auto answer = slow.front()->read_answer(seconds(20));
    ASSERT_TRUE(answer) << i;
    EXPECT_EQ(answer->status, 200);
    EXPECT_TRUE(answer->body == clip) << i;
  }
}

// What the system holds of a connection's answers: the tx_queue of the
// server's end of it (server port, client port) in /proc/net/tcp.
std::optional<std::size_t> send_queue(int server_port, int client_port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The first line holds the column titles and is thrown away.
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    // A row begins like "0: 0100007F:1F90 0200007F:C350 01 00010000:00000000": slot, local end,
    // remote end, state, then the send and receive queues.
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    // Ports follow the colon in hexadecimal, so 1F90 is 8080.
    const auto port_of = [](const std::string& address) {
      return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    // On the loopback both ends of a connection have a row in this table. Asking for the server's
    // port as the local one picks the end whose send queue holds the answers.
    if (port_of(local) != server_port || port_of(remote) != client_port) continue;
    // The send queue comes before the colon, also in hexadecimal: 00010000 is 65536 bytes.
    return std::stoul(queues.substr(0, queues.find(':')), nullptr, 16);
  }
  return std::nullopt;
}

TEST(ServerSlowReaders, APipelineQueuesLittleAndItsAnswersComeInOrder) {
  TestServer server;
  auto hoarder = hoard_clips(server.port(), "127.0.0.2", 30);
  // Gives the server time to write as much as it is going to; a look too early would find a short
  // queue whatever the limit.
  std::this_thread::sleep_for(milliseconds(800));
  const auto queued = send_queue(server.port(), hoarder->local_port());
  ASSERT_TRUE(queued) << "no such connection in /proc/net/tcp";
  // 30 clips are 8.8 MB; the system holds no more than the send buffer.
  EXPECT_LE(*queued, std::size_t{1} << 20);
  EXPECT_EQ(status_of(exchange_from("127.0.0.3", server.port(), api_post("get_hot"))), "ok");
  const std::string clip = read_binary(media_dir() / "clip.webm");
  // Every answer has the same body, so one byte lost, repeated or out of place puts this or the
  // next comparison out of step.
  for (int i = 0; i < 30; ++i) {
    const auto answer = hoarder->read_answer(seconds(20));
    ASSERT_TRUE(answer) << i;
    ASSERT_TRUE(answer->body == clip) << i;
  }
}

// ---- 4: an account locked by strangers ----

TEST(ServerLoginThrottle, StrangersFailingFromOneAddressDoNotLockTheAccountElsewhere) {
  TestServer server;
  const ServerConfig& account = server.config();
  // Eleven failures are well over the 5 allowed per address but under the account's ceiling of 20,
  // so the address limit alone is at work.
  for (int i = 0; i < 11; ++i) {
    const auto wrong = exchange_from("127.0.0.2", server.port(),
                                     login_request(account.user, "zgadywane-" + std::to_string(i)));
    ASSERT_EQ(status_of(wrong), "error");
  }
  // The stranger's address waits; the account's owner elsewhere does not.
  EXPECT_EQ(status_of(exchange_from("127.0.0.2", server.port(),
                                    login_request(account.user, account.password))),
            "error");
  for (const std::string other : {"127.0.0.3", "127.0.0.4"}) {
    EXPECT_EQ(status_of(exchange_from(other, server.port(),
                                      login_request(account.email, account.password))),
              "ok")
        << other;
  }
}

TEST(ServerLoginThrottle, ManyFailuresOfAnAccountSlowItsLoginsButRefuseNone) {
  ServerConfig config;
  // The ceiling of 6 is low enough to reach with few requests, and 600 ms is long enough to tell
  // from an ordinary login.
  config.extra_args = {"--account-login-ceiling", "6", "--login-slowdown-ms", "600"};
  TestServer server(config);
  const ServerConfig& account = server.config();
  // Three addresses, two failures each: no address is held back.
  for (int i = 0; i < 6; ++i) {
    // i / 2 runs 0, 0, 1, 1, 2, 2, which gives the addresses ending in 2, 3 and 4 two failures
    // each. That is below the 5 per address, while the account reaches its ceiling of 6.
    const std::string from = "127.0.0." + std::to_string(2 + i / 2);
    ASSERT_EQ(status_of(exchange_from(from, server.port(), login_request(account.user, "zle"))),
              "error");
  }
  const auto start = Clock::now();
  EXPECT_EQ(status_of(exchange_from("127.0.0.9", server.port(),
                                    login_request(account.user, account.password))),
            "ok");
  // Only a lower bound is checked. The clock starts before the connection is made, so a slow
  // machine can lengthen the time but never make the test fail.
  EXPECT_GE(Clock::now() - start, milliseconds(600));
}

// ---- 5: floods of right passwords ----

// A second account, written into the database of a running server.
void add_account(const TestServer& server, const std::string& name, const std::string& password) {
  // The hash is made in the test's own process, so the crypto library has to be set up here as
  // well as in the server.
  init_crypto();
  execute_sql(server.database(),
              "INSERT INTO users (username, email, password_hash, credits, created_at) VALUES ('" +
                  name + "', '" + name + "@nuvelta.test', '" + hash_password(password) +
                  "', 100, '2026-01-01 00:00:00')");
}

TEST(ServerSessions, AnAccountKeepsItsNewestSessions) {
  ServerConfig config;
  config.extra_args = {"--sessions-per-account", "3"};
  TestServer server(config);
  std::vector<std::string> tokens;
  // Five logins stay under the default of 10 a minute, so none is refused and only the session
  // limit has an effect.
  for (int i = 0; i < 5; ++i) tokens.push_back(server.login());
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 3);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Five sessions against a limit of 3 leave 5 - 3 = 2 to drop: the tokens at 0 and 1 are dead,
    // those at 2, 3 and 4 still work.
    EXPECT_EQ(server.call("profile", std::nullopt, tokens[i]).json.value("status", ""),
              i < 2 ? "error" : "ok")
        << i;
  }
}

TEST(ServerLogins, AnAccountLogsInAsOftenAsAllowedAndOthersAreNotTouched) {
  // Three at once, then one every 20 s.
  ServerConfig config;
  config.extra_args = {"--account-logins-per-minute", "3"};
  TestServer server(config);
  add_account(server, "druga", "Drugie-hasło-2");
  for (int i = 0; i < 3; ++i) ASSERT_NO_THROW(server.login()) << i;
  // The fourth login follows at once with the right password, so it is the count and not a failure
  // that refuses it. The message is compared as well, since a wrong password would also give an
  // error.
  const Json refused = server
                           .call("login", Json{{"username", server.config().user},
                                               {"password", server.config().password}})
                           .json;
  EXPECT_EQ(refused.value("status", ""), "error");
  EXPECT_EQ(refused.value("message", ""), messages::kTooManyLogins);
  // Three sessions for three successes: the refused login left none behind. The default of 10 per
  // account is not reached, so no session was dropped either.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 3);
  const Json other =
      server.call("login", Json{{"username", "druga"}, {"password", "Drugie-hasło-2"}}).json;
  EXPECT_EQ(other.value("status", ""), "ok") << other.dump();
}

TEST(ServerLogins, AFloodOfOneAccountLeavesOtherAccountsTheirTurn) {
  ServerConfig config;
  // With a single password check at a time the logins have to queue, which is where one account
  // could crowd out another. The huge number of logins a minute keeps that limit from ending the
  // flood early.
  config.extra_args = {"--password-checks",      "1", "--account-logins-per-minute", "100000",
                       "--sessions-per-account", "5"};
  TestServer server(config);
  add_account(server, "druga", "Drugie-hasło-2");
  // Read by 24 threads while the main one clears it, hence atomic.
  std::atomic<bool> flooding = true;
  std::vector<std::thread> flood;
  for (int i = 0; i < 24; ++i) {
    flood.emplace_back([&] {
      // Each thread also stops by itself after 10 s, so the joins below end even if the flag is
      // cleared late.
      const auto until = Clock::now() + seconds(10);
      while (flooding && Clock::now() < until) {
        exchange(server.port(), login_request(server.config().user, server.config().password));
      }
    });
  }
  // Lets a queue of the flooded account's logins build up before the other account asks for its
  // turn.
  std::this_thread::sleep_for(milliseconds(300));
  int ok = 0;
  std::vector<std::string> refusals;
  for (int i = 0; i < 5; ++i) {
    const auto answer = exchange_from("127.0.0.5", server.port(),
                                      login_request("druga", "Drugie-hasło-2"), seconds(10));
    // Results are only collected while the flood runs. An ASSERT here could leave the function
    // with the threads still joinable, and destroying those ends the process.
    if (status_of(answer) == "ok") {
      ++ok;
    } else {
      refusals.push_back(message_of(answer));
    }
  }
  flooding = false;
  for (std::thread& thread : flood) thread.join();
  EXPECT_EQ(ok, 5) << (refusals.empty() ? "" : refusals.front());
  // Sessions of the flooded account stay bounded.
  EXPECT_LE(query_int(server.database(),
                      "SELECT COUNT(*) FROM sessions JOIN users ON users.id = sessions.user_id "
                      "WHERE users.username = 'tester'"),
            5);
}

// ---- 6: password-reset rows without end ----

TEST(ServerPasswordResets, ExpiredRequestsGoAndTheTableIsBounded) {
  ServerConfig config;
  config.extra_args = {"--max-password-resets", "5", "--reset-lifetime", "1"};
  TestServer server(config);
  const auto ask = [&](const std::string& from, const std::string& email) {
    return status_of(exchange_from(from, server.port(),
                                   api_post("forgot_password", Json{{"email", email}}.dump())));
  };
  // Four addresses with three requests each make 12 rows, of which the limit keeps 5: the three of
  // address 5 and the last two of address 4.
  for (int address = 2; address < 6; ++address) {
    for (int i = 0; i < 3; ++i) {
      const std::string from = "127.0.0." + std::to_string(address);
      EXPECT_EQ(ask(from, "ktos-" + std::to_string(address) + "-" + std::to_string(i) + "@x.test"),
                "ok");
    }
  }
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM password_resets"), 5);
  // The newest stay.
  EXPECT_EQ(query_text(server.database(), "SELECT email FROM password_resets ORDER BY id DESC"),
            "ktos-5-2@x.test");
  // Well past the lifetime of 1 s, with room to spare in case times are kept in whole seconds.
  std::this_thread::sleep_for(milliseconds(2200));
  EXPECT_EQ(ask("127.0.0.6", "nowy@x.test"), "ok");
  // The five old rows are gone and the new one is there. The limit of 5 alone would have left 5
  // rows, so it was their age that removed them.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM password_resets"), 1);
}

// ---- 7: heads parsed again and again ----

TEST(HeadScanner, LooksAtEachByteOnceAndAsksForAParseOnlyWhenOneCanTellSomething) {
  // Each of these reaches a verdict in the end, good or bad. The two overlong ones never need
  // their closing blank line, because their size alone is enough to refuse them.
  const std::vector<std::string> requests = {
      "GET /media/clip.webm HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n",
      "POST /api.php?endpoint=login HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(14000, 'a') +
          "\r\nContent-Length: 2\r\n\r\n{}",
      "POST /api.php HTTP/1.1\r\nX: 1\nY: 2\r\n\r\n",          // a bare LF
      "GET / HTTP/1.1\r\nX: 1\rY: 2\r\n\r\n",                  // a bare CR
      "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",  // request line too long
      "GET / HTTP/1.1\r\nX: " + std::string(17000, 'a'),       // head too large
      "GET / HTTP/2.0\r\n\r\n",                                // refused at the request line
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 40));
    // The scanner remembers how far it has looked, so one object has to see all the growing
    // prefixes of a single request, and a new request needs a new one.
    HeadScanner scanner;
    int parses = 0;
    RequestHead::State last = RequestHead::State::Incomplete;
    // Plays the worst delivery there is: the request arrives a byte at a time, and the server
    // looks after each.
    for (std::size_t size = 1; size <= request.size(); ++size) {
      const std::string_view received = std::string_view(request).substr(0, size);
      if (!scanner.worth_parsing(received)) {
        // Nothing to tell yet: a parse would have said so (looked at now
        // and then, and at the last bytes).
        if (size % 53 == 0 || size + 4 >= request.size()) {
          ASSERT_EQ(read_request_head(received).state, RequestHead::State::Incomplete) << size;
        }
        continue;
      }
      const RequestHead head = read_request_head(received);
      ++parses;
      last = head.state;
      // Any verdict ends the reading, just as a server would answer or refuse at this point.
      if (head.state != RequestHead::State::Incomplete) break;
    }
    // The state starts as Incomplete, so a scanner that never asks for a parse fails here instead
    // of passing with zero parses.
    EXPECT_NE(last, RequestHead::State::Incomplete);
    // The request line, the end of the head: a couple of parses, not one a byte.
    EXPECT_LE(parses, 3);
  }
}

// ---- 8: descriptors ----

TEST(ServerConnections, WithFewDescriptorsEveryConnectionUnderTheCapIsServed) {
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no prlimit here";
  ServerConfig config;
  // 128 workers: a database pool of 128 connections, two descriptors each.
  config.prefix = {"/usr/bin/prlimit", "--nofile=512:512", "--"};
  config.extra_args = {"--threads", "128", "--connections-per-address", "100000"};
  TestServer server(config);
  const int cap = printed(server, "up to ([0-9]+) connections");
  ASSERT_GT(cap, 16);
  ASSERT_LT(cap, 512 - 2 * 128);
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < cap; ++i) {
    held.push_back(std::make_unique<RawConnection>(server.port()));
    ASSERT_TRUE(held.back()->send(api_post("get_hot")));
  }
  int answered = 0;
  for (auto& connection : held) {
    const auto answer = connection->read_answer(seconds(5));
    answered += answer && answer->status == 200 ? 1 : 0;
  }
  EXPECT_EQ(answered, cap);
  // Busy, every one: none can make room.
  for (auto& connection : held) ASSERT_TRUE(hold_in_the_middle_of_a_request(*connection));
  const auto refused = exchange(server.port(), api_post("get_hot"), seconds(5));
  ASSERT_TRUE(refused) << "no answer once the cap was reached";
  EXPECT_EQ(refused->status, 503);
}

// ---- 9: values taken as sent ----

TEST(ServerProtocol, HeaderValuesAreTakenAsSentNotPercentDecoded) {
  TestServer server;
  const std::string token = server.login();
  // The same request in its proper form comes first, to show that the token and the headers are
  // good. Only the space after Bearer differs in the second one.
  const auto plain = exchange(
      server.port(),
      api_post("profile", "{}",
               "Content-Type: application/json\r\nAuthorization: Bearer " + token + "\r\n"));
  EXPECT_EQ(status_of(plain), "ok");
  const auto encoded = exchange(
      server.port(),
      api_post("profile", "{}",
               "Content-Type: application/json\r\nAuthorization: Bearer%20" + token + "\r\n"));
  // If the value were decoded, %20 would become a space and the login would count. The message
  // shows that the request reached the API and failed for its session, not for a malformed head.
  EXPECT_EQ(status_of(encoded), "error");
  EXPECT_EQ(message_of(encoded), messages::kSessionInvalid);
}

}  // namespace
}  // namespace nuvelta::server::testing
