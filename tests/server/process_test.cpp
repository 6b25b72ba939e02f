// The executable itself: its start line, its signals, its port and its
// database across restarts.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>

#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

// Runs the real server program and judges it from outside: by its output, its exit status, and the
// rows and files it leaves. TestServer stands for a run that comes up and answers calls,
// run_server_to_end for one that has to exit by itself. The restart tests carry state from one run
// to the next through a TempDir given to TestServer, and they end the first server by closing its
// scope before another opens the same folder. Wait statuses are raw, so WIFEXITED is checked
// before WEXITSTATUS is read.
TEST(ServerProcess, PrintsItsAddressAndTheDemoAccount) {
  TestServer server;
  EXPECT_GT(server.port(), 0);
  // The line end is part of the searched text, so nothing may follow the path on that line.
  EXPECT_NE(server.output().find("listening on " + server.origin() + "/api.php\n"),
            std::string::npos)
      << server.output();
  EXPECT_NE(server.output().find("\"tester\""), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("\"Sekretne-hasło-1\""), std::string::npos);
  // The leading space matters: without it a balance such as 1200 points would match too.
  EXPECT_NE(server.output().find(" 200 points"), std::string::npos);
}

// A password on the command line can be read by every local user, and one
// printed at start lands in the system's journal: the packaged service reads
// it from a file and keeps it out of its output.
TEST(ServerProcess, ReadsTheDemoPasswordFromAFileAndDoesNotPrintIt) {
  TempDir secrets;
  const std::filesystem::path file = secrets.path() / "demo-password";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // server starts. The file ends in a newline and config.password does not: the program has to
  // leave the line end out for both to be the same password.
  std::ofstream(file) << "Z-pliku-hasło-77\n";
  ServerConfig config;
  config.password = "Z-pliku-hasło-77";
  config.extra_args = {"--demo-password-file", file.string()};
  TestServer server(config);
  EXPECT_FALSE(server.login().empty());
  EXPECT_EQ(server.output().find("Z-pliku-hasło-77"), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("password in " + file.string()), std::string::npos)
      << server.output();

  // Two paths that give no password: one that does not exist, and a folder. On Linux a folder can
  // be opened for reading and fails at the read itself, so checking the open alone would let it
  // through.
  for (const std::string& bad : {(secrets.path() / "none").string(), secrets.path().string()}) {
    const FinishedRun run =
        run_server_to_end({"--port", "0", "--db", (secrets.path() / "db.sqlite3").string(),
                           "--demo-password-file", bad});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
  }
}

// The default action of both signals ends a process by the signal, which would make WIFEXITED
// false. Passing therefore needs the program to catch them and return 0 on its own.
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
  // The second run gets a database folder of its own, so the port is the one thing the two runs
  // compete for.
  const FinishedRun second =
      run_server_to_end({"--host", "127.0.0.1", "--port", std::to_string(first.port()), "--db",
                         (folder.path() / "db.sqlite3").string()});
  ASSERT_TRUE(WIFEXITED(second.status));
  EXPECT_NE(WEXITSTATUS(second.status), 0) << second.output;
  // The start line may be printed once the port is really held, not before: a script waiting for
  // it would otherwise talk to the first server.
  EXPECT_EQ(second.output.find("listening on"), std::string::npos) << second.output;
  // The first one still answers alone.
  EXPECT_EQ(first.call("get_hot").json.value("status", ""), "ok");
}

struct StartFailure {
  std::string name;
  std::vector<std::string> arguments;
  std::vector<std::string> said;  // all of these are in the output
};

TEST(ServerProcess, SaysWhyItCannotStartAndLeavesNoDatabaseBehind) {
  // Permission checks do not bind root, who could write to the read-only paths and listen on port
  // 1. The prefix runs the program without those rights; where that cannot be done, the test is
  // skipped.
  const std::optional<std::vector<std::string>> unprivileged = unprivileged_prefix();
  if (!unprivileged) GTEST_SKIP() << "root cannot drop its privileges here";
  TestServer running;
  TempDir folder;
  const auto path = [&](const std::string& name) { return (folder.path() / name).string(); };
  std::filesystem::create_directory(path("read-only"));
  // Read and execute without write: the folder can be entered and listed, but no file can be
  // created in it.
  std::filesystem::permissions(
      path("read-only"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  std::filesystem::create_directory(path("writable"));
  { std::ofstream file(path("writable/locked.sqlite3")); }
  // The folder around this file stays writable, so a refusal has to come from the file's own
  // permissions.
  std::filesystem::permissions(path("writable/locked.sqlite3"), std::filesystem::perms::owner_read);
  const std::string port = std::to_string(running.port());
  // The last three cases share one database path that could be created. They fail for another
  // reason, which lets the check after the loop show that the file is not made before media and
  // port are known to be good.
  const std::vector<StartFailure> cases = {
      {"missing folder",
       {"--port", "0", "--db", path("missing/sub/db.sqlite3")},
       {path("missing/sub"), "No such file or directory"}},
      {"read-only folder",
       {"--port", "0", "--db", path("read-only/db.sqlite3")},
       {path("read-only"), "Permission denied"}},
      {"read-only database",
       {"--port", "0", "--db", path("writable/locked.sqlite3")},
       {path("writable/locked.sqlite3"), "Permission denied"}},
      {"missing media",
       {"--port", "0", "--db", path("writable/db.sqlite3"), "--media", path("no-media")},
       {path("no-media"), "No such file or directory"}},
      {"port in use",
       {"--port", port, "--db", path("writable/db.sqlite3")},
       {"127.0.0.1:" + port, "in use"}},
      {"port not permitted",
       {"--port", "1", "--db", path("writable/db.sqlite3")},
       {"127.0.0.1:1", "may not listen", "below 1024"}},
  };
  for (const StartFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // The host is fixed because the expected messages of the port cases name 127.0.0.1.
    std::vector<std::string> arguments = {"--host", "127.0.0.1"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const FinishedRun run = run_server_to_end(arguments, *unprivileged);
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_NE(WEXITSTATUS(run.status), 0) << run.output;
    EXPECT_EQ(run.output.find("listening on"), std::string::npos) << run.output;
    for (const std::string& text : c.said) {
      EXPECT_NE(run.output.find(text), std::string::npos) << "no \"" << text << "\" in:\n"
                                                          << run.output;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
  EXPECT_FALSE(std::filesystem::exists(path("read-only/db.sqlite3")));
  EXPECT_FALSE(std::filesystem::exists(path("writable/db.sqlite3")));
  // The locked file was created empty; a size of 0 shows that no schema was written to it.
  EXPECT_EQ(std::filesystem::file_size(path("writable/locked.sqlite3")), 0u);
  std::filesystem::permissions(path("read-only"), std::filesystem::perms::owner_all);
}

// A bad command line ends with exactly 2, while the start failures above may use any status but 0.
// It is also noticed before the database is opened, as the last check shows.
TEST(ServerProcess, RejectsUnknownOrInvalidOptions) {
  TempDir folder;
  const std::string db = (folder.path() / "db.sqlite3").string();
  // The offending argument is the last one in each case, which is why it serves as the trace.
  // 70000 is above the highest port, 65535, and "80a" starts with a valid number, so a parser that
  // stops at the first non-digit would take it.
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

TEST(ServerProcess, SaysTheStoredBalanceAndWhetherThePasswordIsTheGivenOneOnLaterStarts) {
  TempDir folder;
  std::int64_t balance = 0;
  {
    TestServer server(ServerConfig{}, folder.path());
    EXPECT_NE(server.output().find("created the demo account"), std::string::npos);
    const std::string token = server.login();
    const Reply bought = server.call("purchase", Json{{"movie_id", 1}}, token);
    ASSERT_EQ(bought.json.value("status", ""), "ok") << bought.json.dump();
    // Taken from the reply rather than worked out from a price, so the later starts are compared
    // with what the service itself reported.
    balance = bought.json["new_balance"].get<std::int64_t>();
  }
  {
    TestServer again(ServerConfig{}, folder.path());
    EXPECT_NE(again.output().find("password \"Sekretne-hasło-1\", balance " +
                                  std::to_string(balance) + " points\n"),
              std::string::npos)
        << again.output();
    EXPECT_EQ(again.output().find("starting balance"), std::string::npos) << again.output();
  }
  // Other flags change nothing stored, and the output says so.
  ServerConfig changed;
  // Both values differ from the stored ones, so either of them in the output would come from the
  // flags.
  changed.credits = 999;
  changed.password = "inne-hasło";
  TestServer other(changed, folder.path());
  EXPECT_NE(other.output().find("password as set before (not the one given), balance " +
                                std::to_string(balance) + " points\n"),
            std::string::npos)
      << other.output();
  EXPECT_EQ(other.output().find("inne-hasło"), std::string::npos) << other.output();
  EXPECT_EQ(other.output().find("999"), std::string::npos) << other.output();
}

TEST(ServerProcess, KeepsAccountsAndPurchasesAcrossRestarts) {
  TempDir folder;
  std::int64_t balance = 0;
  Json paid_id;
  {
    TestServer server(ServerConfig{}, folder.path());
    for (const Json& movie : server.catalogue()) {
      // A null paid_id means that none was found yet, so the first movie with a price is kept and
      // later ones are passed over.
      if (movie["cost"] != 0 && paid_id.is_null()) paid_id = movie["id"];
    }
    const std::string token = server.login();
    const Reply bought = server.call("purchase", Json{{"movie_id", paid_id}}, token);
    ASSERT_EQ(bought.json.value("status", ""), "ok");
    balance = bought.json["new_balance"].get<std::int64_t>();
    // Below the 200 points of the start: the purchase really took some, and a balance reset at the
    // restart would be noticed.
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
  // Buying the same movie again shows that ownership was stored: the second server can know of it
  // only from the database.
  const Reply again = server.call("purchase", Json{{"movie_id", paid_id}}, token);
  EXPECT_EQ(again.json["already_owned"], true);
  EXPECT_EQ(query_int(server.database(), "SELECT COUNT(*) FROM movies"),
            static_cast<std::int64_t>(server.catalogue().size()));
}

}  // namespace
}  // namespace nuvelta::server::testing
