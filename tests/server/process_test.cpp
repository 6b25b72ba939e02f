// The executable itself: its start line, its signals, its port and its
// database across restarts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

TEST(ServerProcess, PrintsItsAddressAndTheDemoAccount) {
  TestServer server;
  EXPECT_GT(server.port(), 0);
  EXPECT_NE(server.output().find("listening on " + server.origin() + "/api.php\n"),
            std::string::npos)
      << server.output();
  EXPECT_NE(server.output().find("\"tester\""), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("\"Sekretne-hasło-1\""), std::string::npos);
  EXPECT_NE(server.output().find(" 200 points"), std::string::npos);
}

TEST(ServerProcess, StopsCleanlyOnSigintAndSigterm) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TestServer server;
    server.login();  // with a request served and a connection pooled
    const int status = server.stop(signal);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << server.output();
  }
}

TEST(ServerProcess, RefusesAPortInUse) {
  TestServer first;
  TempDir folder;
  const FinishedRun second =
      run_server_to_end({"--host", "127.0.0.1", "--port", std::to_string(first.port()), "--db",
                         (folder.path() / "db.sqlite3").string()});
  ASSERT_TRUE(WIFEXITED(second.status));
  EXPECT_NE(WEXITSTATUS(second.status), 0) << second.output;
  EXPECT_EQ(second.output.find("listening on"), std::string::npos) << second.output;
  // The first one still answers alone.
  EXPECT_EQ(first.call("get_hot").json.value("status", ""), "ok");
}

TEST(ServerProcess, RejectsUnknownOrInvalidOptions) {
  TempDir folder;
  const std::string db = (folder.path() / "db.sqlite3").string();
  const std::vector<std::vector<std::string>> cases = {
      {"--db", db, "--no-such-option"}, {"--db", db, "--port", "70000"},
      {"--db", db, "--port", "80a"},    {"--db", db, "--demo-credits", "-5"},
      {"--db", db, "--demo-user"},      {"--db", db, "--demo-password", ""},
      {"--db", db, "--token-ttl", "0"},  // tokens that would never work
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    const FinishedRun run = run_server_to_end(arguments);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 2) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(db));
}

TEST(ServerProcess, KeepsAccountsAndPurchasesAcrossRestarts) {
  TempDir folder;
  std::int64_t balance = 0;
  Json paid_id;
  {
    TestServer server(ServerConfig{}, folder.path());
    for (const Json& movie : server.catalogue()) {
      if (movie["cost"] != 0 && paid_id.is_null()) paid_id = movie["id"];
    }
    const std::string token = server.login();
    const Reply bought = server.call("purchase", Json{{"movie_id", paid_id}}, token);
    ASSERT_EQ(bought.json.value("status", ""), "ok");
    balance = bought.json["new_balance"].get<std::int64_t>();
    ASSERT_LT(balance, 200);
  }
  // Other demo settings do not touch the stored account.
  ServerConfig changed;
  changed.credits = 999;
  changed.password = "inne-hasło";
  TestServer server(changed, folder.path());
  EXPECT_EQ(server.call("login", Json{{"username", "tester"}, {"password", "inne-hasło"}})
                .json.value("status", ""),
            "error");
  const Reply login =
      server.call("login", Json{{"username", "tester"}, {"password", ServerConfig{}.password}});
  ASSERT_EQ(login.json.value("status", ""), "ok");
  const std::string token = login.json["token"].get<std::string>();
  EXPECT_EQ(server.balance(token), balance);
  const Reply again = server.call("purchase", Json{{"movie_id", paid_id}}, token);
  EXPECT_EQ(again.json["already_owned"], true);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM movies"),
            static_cast<std::int64_t>(server.catalogue().size()));
}

}  // namespace
}  // namespace nuvelta::server::testing
