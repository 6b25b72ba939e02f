// SQL in user input is only ever data.

#include <gtest/gtest.h>

#include <cstdio>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// Between them these break out of a single quote, a double quote, a parenthesis or no quote at
// all. None is a whole number, which the movie id and paging tests rely on. The password reset
// test sends all seven from one address, so the list must stay within the ten requests an address
// is allowed.
const std::vector<std::string> kInjections = {
    "' OR 1=1 --",   "' OR '1'='1",           "tester' --",    "tester'; DROP TABLE users; --",
    "\" OR \"\"=\"", "1; DELETE FROM movies", "') OR ('a'='a",
};

// Each test gets a fixture, and so a server, of its own, which is why the counts below can be
// exact. The tests end with expect_tables_intact().
class ServerInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server member is already constructed when SetUp runs, so this is the count before the
    // test sends anything.
    movies_before = query_int(server.database(), "SELECT COUNT(*) FROM movies");
  }

  // The tables and their rows are as the seed and the test left them.
  void expect_tables_intact() {
    const auto& db = server.database();
    EXPECT_EQ(query_int(db,
                        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN "
                        "('users', 'sessions', 'movies', 'purchases', 'password_resets')"),
              5);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM users"), 1);
    // With exactly one user, the query needs no WHERE to find the account.
    EXPECT_EQ(query_int(db, "SELECT credits FROM users"), server.config().credits);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM movies"), movies_before);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM purchases"), 0);
    // This login adds a session, so a test that counts sessions must do so before calling this
    // method.
    EXPECT_NO_THROW(server.login());
  }

  // Dozens of failed logins on purpose: without a higher allowance the
  // back-off would refuse the right password that each test ends with (and
  // slow every login meanwhile).
  static ServerConfig many_failures_allowed() {
    ServerConfig config;
    // The login test makes 7 x 4 = 28 failed attempts, 14 of them on the real account by name or
    // e-mail.
    config.extra_args = {"--login-attempts",        "1000", "--account-login-ceiling", "1000",
                         "--address-login-ceiling", "1000"};
    return config;
  }

  TestServer server{many_failures_allowed()};
  std::int64_t movies_before = 0;
};

TEST_F(ServerInjectionTest, InLoginNamesAndPasswordsIsRefused) {
  for (const std::string& text : kInjections) {
    SCOPED_TRACE(text);
    // The first two bodies put the text in the name; the last two pair a real name or e-mail with
    // it as the password.
    for (const Json& body :
         {Json{{"username", text}, {"password", "x"}}, Json{{"username", text}, {"password", text}},
          Json{{"username", server.config().user}, {"password", text}},
          Json{{"username", server.config().email}, {"password", text}}}) {
      const Reply reply = server.call("login", body);
      EXPECT_EQ(reply.json.value("status", ""), "error") << body.dump();
      EXPECT_FALSE(reply.json.contains("token"));
    }
  }
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 0);
  expect_tables_intact();
}

TEST_F(ServerInjectionTest, InAnEmailAddressIsMerelyRecorded) {
  for (const std::string& text : kInjections) {
    SCOPED_TRACE(text);
    const Reply reply = server.call("forgot_password", Json{{"email", text}});
    EXPECT_EQ(reply.json.value("status", ""), "ok");
  }
  const auto& db = server.database();
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM password_resets"),
            static_cast<std::int64_t>(kInjections.size()));
  // Had a text such as ' OR '1'='1 run as SQL, it could have matched the user and filled in
  // user_id.
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM password_resets WHERE user_id IS NOT NULL"), 0);
  EXPECT_EQ(query_text(db, "SELECT email FROM password_resets ORDER BY id LIMIT 1"),
            kInjections.front());
  expect_tables_intact();
}

TEST_F(ServerInjectionTest, InAMovieIdIsRefused) {
  // A valid token, so that the movie id is what gets refused, not the caller.
  const std::string token = server.login();
  const std::int64_t plays = query_int(server.database(), "SELECT SUM(plays) FROM movies");
  for (const std::string& text : kInjections) {
    for (const std::string endpoint : {"purchase", "stream"}) {
      SCOPED_TRACE(endpoint + " " + text);
      const Reply reply = server.call(endpoint, Json{{"movie_id", text}}, token);
      EXPECT_EQ(reply.json.value("status", ""), "error") << reply.json.dump();
    }
  }
  EXPECT_EQ(query_int(server.database(), "SELECT SUM(plays) FROM movies"), plays);
  expect_tables_intact();
}

TEST_F(ServerInjectionTest, InATokenOrThePagingIsRefused) {
  for (const std::string& text : kInjections) {
    SCOPED_TRACE(text);
    EXPECT_EQ(server.call("profile", std::nullopt, text).json.value("status", ""), "error");
    std::string encoded;
    // Unsigned, since a negative char would be widened and print more than two hex digits. A quote
    // becomes %27, which with the terminator fills the four bytes of hex.
    for (const unsigned char c : text) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    }
    // "1; DELETE FROM movies" begins with a digit, so a parser that stopped at the first non-digit
    // would take it for page 1.
    EXPECT_EQ(server.call("movies", std::nullopt, std::nullopt, "page=" + encoded)
                  .json.value("status", ""),
              "error");
    // A limit that is no whole number is refused too.
    const Reply limited = server.call("movies", std::nullopt, std::nullopt, "limit=" + encoded);
    EXPECT_EQ(limited.json.value("status", ""), "error") << limited.json.dump();
  }
  expect_tables_intact();
}

}  // namespace
}  // namespace nuvelta::server::testing
