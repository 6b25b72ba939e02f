// Accounts, sessions and the envelope of every reply.

#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// A refusal as the client needs it: HTTP 200, status "error", a message.
void expect_refusal(const Reply& reply) {
  EXPECT_EQ(reply.http_status, 200);
  // A failed ASSERT leaves only this helper, not the calling test. It is needed because value()
  // throws on JSON that is not an object.
  ASSERT_TRUE(reply.json.is_object()) << "no JSON object";
  EXPECT_EQ(reply.json.value("status", ""), "error") << reply.json.dump();
  ASSERT_TRUE(reply.json.contains("message") && reply.json["message"].is_string())
      << reply.json.dump();
  EXPECT_FALSE(reply.json["message"].get<std::string>().empty());
}

void expect_ok(const Reply& reply) {
  EXPECT_EQ(reply.http_status, 200);
  ASSERT_TRUE(reply.json.is_object()) << "no JSON object";
  EXPECT_EQ(reply.json.value("status", ""), "ok") << reply.json.dump();
}

// Accepts 64 lowercase hexadecimal digits, which is 32 bytes written out.
bool is_token(const Json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// gtest builds a new fixture for each test, and with it a new TestServer; the row counts and the
// full balance expected below rely on starting afresh.
class ServerApiTest : public ::testing::Test {
 protected:
  TestServer server;
};

TEST_F(ServerApiTest, LogsInByNameOrEmail) {
  const ServerConfig& account = server.config();
  // The third login differs from the account's address in letter case, so the address has to match
  // without regard to case.
  for (const std::string& login :
       {account.user, account.email, std::string("TESTER@Nuvelta.test")}) {
    SCOPED_TRACE(login);
    const Reply reply =
        server.call("login", Json{{"username", login}, {"password", account.password}});
    expect_ok(reply);
    EXPECT_TRUE(reply.json["message"].is_string());
    EXPECT_TRUE(is_token(reply.json["token"])) << reply.json.dump();
    EXPECT_EQ(reply.json["user"], (Json{{"username", account.user}, {"credits", account.credits}}));
    EXPECT_EQ(reply.content_type, "application/json; charset=utf-8");
  }
}

TEST_F(ServerApiTest, EveryLoginGetsItsOwnWorkingToken) {
  const std::string first = server.login();
  // The first session is older and nearer its end, yet still valid.
  execute_sql(server.database(),
              "UPDATE sessions SET expires_at = " + std::to_string(std::time(nullptr) + 100));
  // This login happens while the first session has 100 seconds left; if it replaced live sessions,
  // the balance for the first token could no longer be read.
  const std::string second = server.login();
  EXPECT_NE(first, second);
  EXPECT_EQ(server.balance(first), server.config().credits);
  EXPECT_EQ(server.balance(second), server.config().credits);
}

// Two logins leave two sessions, one of which is set a second into the past. The third login
// removes that one and adds its own: 2 - 1 + 1 = 2. Which of the two LIMIT 1 picks makes no
// difference.
TEST_F(ServerApiTest, ALoginSweepsOnlyExpiredSessions) {
  server.login();
  server.login();
  execute_sql(server.database(),
              "UPDATE sessions SET expires_at = " + std::to_string(std::time(nullptr) - 1) +
                  " WHERE token_hash = (SELECT token_hash FROM sessions LIMIT 1)");
  server.login();
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 2);
}

TEST_F(ServerApiTest, StoresPasswordsAsArgon2idAndTokensOnlyAsDigests) {
  const std::string token = server.login();
  const std::string hash = query_text(server.database(), "SELECT password_hash FROM users");
  EXPECT_TRUE(hash.starts_with("$argon2id$")) << hash;
  EXPECT_EQ(hash.find(server.config().password), std::string::npos);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 1);
  // A token also decodes to 32 bytes, so the length alone would not tell a digest from the token;
  // the next query shows that the stored bytes are not the token itself. hex() writes capitals,
  // hence upper().
  EXPECT_EQ(query_int(server.database(), "SELECT length(token_hash) FROM sessions"), 32);
  EXPECT_EQ(query_int(server.database(),
                      "SELECT COUNT(*) FROM sessions WHERE hex(token_hash) = "
                      "upper('" +
                          token + "')"),
            0);
}

TEST_F(ServerApiTest, RefusesBadLogins) {
  const ServerConfig& account = server.config();
  // Bodies are kept as raw text because some are not valid JSON, and dump() throws on invalid
  // UTF-8, so Json could not produce them.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {"wrong password", Json{{"username", account.user}, {"password", "nie-to-hasło"}}.dump()},
      {"password of another case",
       Json{{"username", account.user}, {"password", "SEKRETNE-HASŁO-1"}}.dump()},
      {"unknown user", Json{{"username", "nikt"}, {"password", account.password}}.dump()},
      {"empty password", Json{{"username", account.user}, {"password", ""}}.dump()},
      {"no password", Json{{"username", account.user}}.dump()},
      {"no username", Json{{"password", account.password}}.dump()},
      {"number as username", Json{{"username", 7}, {"password", account.password}}.dump()},
      {"array as password", Json{{"username", account.user}, {"password", Json::array()}}.dump()},
      {"array body", "[1, 2]"},
      {"string body", "\"tester\""},
      {"malformed JSON", R"({"username": "tester", "password": )"},
      {"invalid UTF-8", "{\"username\": \"te\xff\xfe\", \"password\": \"x\"}"},
      {"no body", ""},
  };
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    const Reply reply = server.call_raw("login", body);
    expect_refusal(reply);
    EXPECT_FALSE(reply.json.contains("token"));
  }
  // No refused login may leave a session row behind.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM sessions"), 0);
}

TEST_F(ServerApiTest, ForgotPasswordAnswersTheSameForKnownAndUnknownAddresses) {
  // The replies must be equal as whole objects, or a difference would reveal which addresses have
  // accounts. The distinction is kept in the table, where user_id is null for the unknown address.
  const Reply known = server.call("forgot_password", Json{{"email", server.config().email}});
  const Reply unknown = server.call("forgot_password", Json{{"email", "ktos@gdzies.test"}});
  expect_ok(known);
  expect_ok(unknown);
  EXPECT_FALSE(known.json.value("message", "").empty());
  EXPECT_EQ(known.json, unknown.json);

  // Both are recorded; only the known one is tied to an account.
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM password_resets"), 2);
  EXPECT_EQ(query_int(server.database(),
                      "SELECT COUNT(*) FROM password_resets WHERE user_id IS NOT NULL AND "
                      "email = 'tester@nuvelta.test'"),
            1);
  EXPECT_EQ(query_int(server.database(),
                      "SELECT COUNT(*) FROM password_resets WHERE user_id IS NULL AND "
                      "email = 'ktos@gdzies.test'"),
            1);
}

TEST_F(ServerApiTest, ForgotPasswordRefusesAMissingOrMistypedAddress) {
  // Sent raw, since the last body breaks off before its value.
  for (const std::string& body :
       {std::string("{}"), Json{{"email", ""}}.dump(), Json{{"email", 12}}.dump(),
        Json{{"email", nullptr}}.dump(), std::string("{\"email\": ")}) {
    SCOPED_TRACE(body);
    expect_refusal(server.call_raw("forgot_password", body));
  }
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM password_resets"), 0);
}

TEST_F(ServerApiTest, ProfileNeedsALiveSession) {
  expect_refusal(server.call("profile"));
  // The last token begins with a valid one and has 66 digits, so it catches a check that compares
  // just the first 64.
  const std::vector<std::string> bad_tokens = {
      std::string(64, 'a'),   // well formed, never issued
      "abc",                  // too short
      std::string(64, 'z'),   // not hex
      server.login() + "00",  // an issued token with more after it
  };
  for (const std::string& token : bad_tokens) {
    SCOPED_TRACE(token);
    expect_refusal(server.call("profile", std::nullopt, token));
  }
}

TEST_F(ServerApiTest, AnExpiredTokenStopsWorking) {
  const std::string token = server.login();
  // Shows that the token worked, so the refusals after the update can be put down to the expiry.
  expect_ok(server.call("profile", std::nullopt, token));
  execute_sql(server.database(),
              "UPDATE sessions SET expires_at = " + std::to_string(std::time(nullptr) - 1));
  for (const std::string endpoint : {"profile", "purchase", "stream"}) {
    SCOPED_TRACE(endpoint);
    expect_refusal(server.call(endpoint, Json{{"movie_id", 5}}, token));
  }
}

TEST(ServerTokenLifetime, TokensLiveAsLongAsConfigured) {
  ServerConfig config;
  config.extra_args = {"--token-ttl", "3600"};
  TestServer server(config);
  // The clock is read before the login and again after it, so the expiry is held between two
  // bounds and a second passing in between does no harm.
  const auto before = std::time(nullptr);
  server.login();
  const auto expires = query_int(server.database(), "SELECT expires_at FROM sessions");
  EXPECT_GE(expires, before + 3600);
  EXPECT_LE(expires, std::time(nullptr) + 3600);
}

TEST_F(ServerApiTest, ProfileListsTheAccountAndItsTitlesInPurchaseOrder) {
  const std::string token = server.login();
  const Reply empty = server.call("profile", std::nullopt, token);
  expect_ok(empty);
  EXPECT_EQ(empty.json["user"], (Json{{"username", "tester"}, {"credits", 200}}));
  EXPECT_EQ(empty.json["my_movies"], Json::array());

  std::vector<Json> catalogue = server.catalogue();
  std::vector<Json> chosen;
  for (const Json& movie : catalogue) {
    // Takes the first three titles that cost something; free ones would leave the balance
    // untouched.
    if (movie["cost"].get<int>() > 0 && chosen.size() < 3) chosen.push_back(movie);
  }
  // The swap below reads chosen[2], so fewer than three titles must end the test here.
  ASSERT_EQ(chosen.size(), 3u);
  std::swap(chosen[0], chosen[2]);  // buy out of id order
  std::int64_t spent = 0;
  for (const Json& movie : chosen) {
    expect_ok(server.call("purchase", Json{{"movie_id", movie["id"]}}, token));
    spent += movie["cost"].get<std::int64_t>();
  }

  const Reply reply = server.call("profile", std::nullopt, token);
  expect_ok(reply);
  EXPECT_EQ(reply.json["user"]["credits"], 200 - spent);
  ASSERT_EQ(reply.json["my_movies"].size(), chosen.size());
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Json& owned = reply.json["my_movies"][i];
    EXPECT_EQ(owned["id"], chosen[i]["id"]);
    EXPECT_EQ(owned["title"], chosen[i]["title"]);
    ASSERT_TRUE(owned["purchase_date"].is_string());
    std::tm parsed{};
    // strptime() returns null when the text does not fit the pattern, such as a date without a
    // time.
    EXPECT_NE(
        strptime(owned["purchase_date"].get<std::string>().c_str(), "%Y-%m-%d %H:%M:%S", &parsed),
        nullptr)
        << owned["purchase_date"];
  }
}

TEST_F(ServerApiTest, RefusesUnknownOrMissingOperations) {
  // Several names are near misses: another letter case, or an encoded zero byte or a semicolon
  // after a valid name. None may be taken for the operation it resembles.
  for (const std::string endpoint : {"nie_ma_takiej", "LOGIN", "movies%00", "", "login;"}) {
    SCOPED_TRACE(endpoint);
    expect_refusal(server.call_raw(endpoint, "{}"));
  }
  // Bypasses the helpers to send a request with no endpoint parameter at all, which differs from
  // the empty one above.
  httplib::Client http("127.0.0.1", server.port());
  const auto no_endpoint = http.Post("/api.php", "{}", "application/json");
  ASSERT_TRUE(no_endpoint);
  EXPECT_EQ(no_endpoint->status, 200);
  EXPECT_EQ(Json::parse(no_endpoint->body).value("status", ""), "error");
}

TEST_F(ServerApiTest, AnswersAGetOfTheApiWithARefusal) {
  // movies is a valid operation, so it is the method that is refused; the refusal still comes with
  // HTTP 200 and a JSON message.
  const auto result = server.get("/api.php?endpoint=movies");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
  const Json reply = Json::parse(result->body);
  EXPECT_EQ(reply.value("status", ""), "error");
  EXPECT_FALSE(reply.value("message", "").empty());
}

TEST_F(ServerApiTest, RefusesAnOversizedBodyAndKeepsServing) {
  // The name alone is 200 * 1024 = 204,800 characters. The refusal must still be a normal reply,
  // and the get_hot call shows that the server goes on answering.
  const std::string huge =
      Json{{"username", std::string(200 * 1024, 'x')}, {"password", "x"}}.dump();
  const Reply reply = server.call_raw("login", huge);
  expect_refusal(reply);
  expect_ok(server.call("get_hot"));
}

TEST_F(ServerApiTest, MalformedBodiesOfSignedInOperationsAreRefused) {
  const std::string token = server.login();
  for (const std::string endpoint : {"purchase", "stream"}) {
    // The lone brace and the trailing comma are broken JSON; [] and null parse but are not
    // objects. The token is valid, so it is the body that is refused.
    for (const std::string body : {"{", "[]", "null", "{\"movie_id\": 1,}"}) {
      SCOPED_TRACE(endpoint + " " + body);
      expect_refusal(server.call_raw(endpoint, body, token));
    }
  }
  // A refused purchase must not cost anything.
  EXPECT_EQ(server.balance(token), 200);
}

}  // namespace
}  // namespace nuvelta::server::testing
