// The reference service under load: 50 and 200 clients on loopback, each on
// its own kept-alive connection and account, in the mix the desktop client
// makes (catalogue pages and their posters, profile, hot lists, purchases,
// streams and the clip, now and then a login). Reports requests per second,
// the median and 99th percentile latency and the errors, and afterwards
// checks the accounts: no balance below zero, balance plus spending equal to
// the starting credits, no title owned twice.
//
//   build/release/bench/nuvelta_load_bench
//   NUVELTA_LOAD_SECONDS=2 build/release/bench/nuvelta_load_bench --benchmark_filter=clients:50
//
// Each client pauses between an answer and its next request, 50 ms on
// average, as a person using the client does; one more run at 200 clients
// has no pauses and shows how much the service takes at most.
//
// Targets on the development machine (16 cores, release build), for the
// paced runs: at 200 clients at least 3,000 requests/s, p99 at most 50 ms and
// no errors; at 50 clients a median of at most 3 ms. A run stops after
// kRunSeconds or kMaxRequestsPerClient requests per client, whichever comes
// first. NUVELTA_BENCH_SERVER runs another nuvelta_server executable (e.g.
// an older build, for comparison).

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/sqlite.h"
#include "core/store.h"
#include "service_driver.h"

namespace nuvelta::bench {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr double kRunSeconds = 5.0;
constexpr int kMaxRequestsPerClient = 100000;
constexpr std::int64_t kStartingCredits = 500;
constexpr std::string_view kPassword = "obciążenie-123";
constexpr int kPageLimit = 5;  // the client's page size
constexpr int kErrorsShown = 5;

// Shares of the mix, per thousand requests.
enum class Operation { Page, Poster, Profile, Hot, Purchase, Stream, Clip, Login };
constexpr std::array<std::pair<Operation, int>, 8> kMix = {{
    {Operation::Page, 330},
    {Operation::Poster, 250},
    {Operation::Profile, 120},
    {Operation::Hot, 80},
    {Operation::Purchase, 100},
    {Operation::Stream, 80},
    {Operation::Clip, 38},
    {Operation::Login, 2},
}};

// Extra arguments for the server, separated by spaces, for experiments
// (e.g. NUVELTA_LOAD_SERVER_ARGS="--threads 64").
std::vector<std::string> extra_server_arguments() {
  std::vector<std::string> arguments;
  if (const char* text = std::getenv("NUVELTA_LOAD_SERVER_ARGS")) {
    std::string word;
    for (const char* c = text;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) arguments.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
  }
  return arguments;
}

double run_seconds() {
  if (const char* text = std::getenv("NUVELTA_LOAD_SECONDS")) {
    const double seconds = std::atof(text);
    if (seconds > 0 && seconds <= 60) return seconds;
  }
  return kRunSeconds;
}

std::string account_name(int client) {
  return "load-" + std::to_string(client);
}

// What the service offers, learned once before the clients start.
struct Catalogue {
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> free_ids;
  std::map<std::int64_t, std::int64_t> cost;
  std::vector<std::string> posters;  // paths on the server
  std::int64_t pages = 1;            // at kPageLimit
};

Catalogue learn_catalogue(int port) {
  Catalogue catalogue;
  Connection connection(port);
  for (int page = 1; page < 1000; ++page) {
    const auto answer = connection.exchange(
        api_request("movies", {}, {}, "page=" + std::to_string(page) + "&limit=50"));
    if (!answer) throw std::runtime_error("no catalogue");
    const Json reply = Json::parse(answer->body);
    for (const Json& movie : reply.at("data")) {
      const auto id = movie.at("id").get<std::int64_t>();
      catalogue.ids.push_back(id);
      catalogue.cost[id] = movie.at("cost").get<std::int64_t>();
      if (catalogue.cost[id] == 0) catalogue.free_ids.push_back(id);
      if (movie.contains("poster_url")) {
        std::string path = movie["poster_url"].get<std::string>();
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        path = path.starts_with(origin) ? path.substr(origin.size()) : "/" + path;
        catalogue.posters.push_back(path);
      }
    }
    if (!reply.at("pagination").at("has_next_page").get<bool>()) break;
  }
  const auto count = static_cast<std::int64_t>(catalogue.ids.size());
  catalogue.pages = std::max<std::int64_t>(1, (count + kPageLimit - 1) / kPageLimit);
  return catalogue;
}

constexpr std::array<std::string_view, 8> kOperationNames = {
    "page", "poster", "profile", "hot", "purchase", "stream", "clip", "login"};

struct ClientResult {
  std::vector<std::uint32_t> latencies_us;
  std::array<std::vector<std::uint32_t>, kMix.size()> by_operation;
  int requests = 0;
  int errors = 0;
  int refusals = 0;  // ordinary refusals, e.g. a purchase without enough points
  std::int64_t acknowledged_spending = 0;
  bool outcome_unknown = false;  // a purchase went unanswered
  std::vector<std::string> error_samples;
};

class Client {
 public:
  Client(int index, int port, const Catalogue& catalogue)
      : index_(index), connection_(port), catalogue_(catalogue), random_(1000u + index) {}

  enum class Login { Done, Refused, Failed };

  // A refusal (the service is busy checking other passwords) is an
  // ordinary answer; a client tries again later.
  Login log_in() {
    const auto answer = connection_.exchange(api_request("login", login_body()));
    if (!answer || answer->status != 200) return Login::Failed;
    const Json reply = Json::parse(answer->body, nullptr, false);
    if (!reply.is_object()) return Login::Failed;
    if (reply.value("status", "") != "ok") return Login::Refused;
    token_ = reply["token"].get<std::string>();
    owned_.insert(catalogue_.free_ids.begin(), catalogue_.free_ids.end());
    return Login::Done;
  }

  // Hangs up, so that an idle connection holds nothing on the server.
  void hang_up() { connection_.hang_up(); }

  // `think` is the mean pause between an answer and the next request
  // (uniform between half and one and a half times it); zero for none.
  void run(Clock::time_point until, std::chrono::milliseconds think, ClientResult& result) {
    std::uniform_int_distribution<int> share(0, 999);
    std::uniform_int_distribution<std::int64_t> pause(think.count() * 500, think.count() * 1500);
    result.latencies_us.reserve(20000);
    while (Clock::now() < until && result.requests < kMaxRequestsPerClient) {
      if (think.count() > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause(random_)));
      if (Clock::now() >= until) break;
      int pick = share(random_);
      Operation operation = Operation::Page;
      for (const auto& [candidate, weight] : kMix) {
        if (pick < weight) {
          operation = candidate;
          break;
        }
        pick -= weight;
      }
      const auto start = Clock::now();
      const std::string failure = perform(operation, result);
      const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
      result.latencies_us.push_back(static_cast<std::uint32_t>(took.count()));
      result.by_operation[static_cast<std::size_t>(operation)].push_back(
          static_cast<std::uint32_t>(took.count()));
      ++result.requests;
      if (!failure.empty()) {
        ++result.errors;
        if (result.error_samples.size() < 3) result.error_samples.push_back(failure);
      }
    }
  }

 private:
  std::string login_body() const {
    return Json{{"username", account_name(index_)}, {"password", kPassword}}.dump();
  }

  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random_)];
  }

  // An api answer: the parsed reply, or the reason it is an error.
  std::string call(const std::string& request, Json& reply) {
    const auto answer = connection_.exchange(request);
    if (!answer) return "no answer";
    if (answer->status != 200) return "HTTP " + std::to_string(answer->status);
    reply = Json::parse(answer->body, nullptr, false);
    if (!reply.is_object()) return "no JSON object";
    return {};
  }

  std::string expect_ok(const std::string& request) {
    Json reply;
    std::string failure = call(request, reply);
    if (failure.empty() && reply.value("status", "") != "ok") failure = reply.dump();
    return failure;
  }

  std::string fetch(const std::string& request, int status) {
    const auto answer = connection_.exchange(request);
    if (!answer) return "no answer";
    if (answer->status != status) return "HTTP " + std::to_string(answer->status);
    return {};
  }

  std::string perform(Operation operation, ClientResult& result) {
    switch (operation) {
      case Operation::Page: {
        const auto page = std::uniform_int_distribution<std::int64_t>(1, catalogue_.pages)(random_);
        return expect_ok(
            api_request("movies", {}, token_,
                        "page=" + std::to_string(page) + "&limit=" + std::to_string(kPageLimit)));
      }
      case Operation::Poster: return fetch(get_request(pick(catalogue_.posters)), 200);
      case Operation::Profile: return expect_ok(api_request("profile", {}, token_));
      case Operation::Hot: return expect_ok(api_request("get_hot", {}, token_));
      case Operation::Purchase: {
        const std::int64_t id = pick(catalogue_.ids);
        Json reply;
        std::string failure =
            call(api_request("purchase", Json{{"movie_id", id}}.dump(), token_), reply);
        if (!failure.empty()) {
          result.outcome_unknown = true;
          return failure;
        }
        if (reply.value("status", "") != "ok") {
          ++result.refusals;  // too few points
          return {};
        }
        if (reply.value("already_owned", true) == false) {
          result.acknowledged_spending += catalogue_.cost.at(id);
        }
        owned_.insert(id);
        return {};
      }
      case Operation::Stream: {
        if (owned_.empty()) return expect_ok(api_request("get_hot", {}, token_));
        const std::vector<std::int64_t> owned(owned_.begin(), owned_.end());
        return expect_ok(api_request("stream", Json{{"movie_id", pick(owned)}}.dump(), token_));
      }
      case Operation::Clip: {
        const int from = std::uniform_int_distribution<int>(0, 3)(random_) * 65536;
        return fetch(get_request("/media/clip.webm", "Range: bytes=" + std::to_string(from) + "-" +
                                                         std::to_string(from + 65535) + "\r\n"),
                     206);
      }
      case Operation::Login:
        switch (log_in()) {
          case Login::Done: return {};
          case Login::Refused: ++result.refusals; return {};
          case Login::Failed: return "login failed";
        }
        return {};
    }
    return "unknown operation";
  }

  int index_;
  Connection connection_;
  const Catalogue& catalogue_;
  std::mt19937 random_;
  std::string token_;
  std::set<std::int64_t> owned_;
};

// The accounts of the clients, written before the server starts; all share
// one password hash, so that preparing them costs one hash.
void create_accounts(const std::filesystem::path& database, int clients) {
  server::init_crypto();
  server::Store store(database);
  const std::string hash = server::hash_password(kPassword);
  for (int i = 0; i < clients; ++i) {
    store.ensure_account(
        account_name(i), account_name(i) + "@nuvelta.test", [&] { return hash; }, kStartingCredits);
  }
}

std::int64_t query_int(server::Database& db, const std::string& sql) {
  server::Statement statement(db, sql);
  statement.step();
  return statement.column_int(0);
}

// Afterwards, from the database itself; empty when everything adds up.
std::string check_accounts(const std::filesystem::path& database,
                           const std::vector<ClientResult>& results) {
  server::Database db(database);
  std::string problems;
  if (const auto negative = query_int(db, "SELECT COUNT(*) FROM users WHERE credits < 0")) {
    problems += std::to_string(negative) + " negative balance(s); ";
  }
  const auto unbalanced =
      query_int(db,
                "SELECT COUNT(*) FROM users WHERE username LIKE 'load-%' AND credits + "
                "(SELECT COALESCE(SUM(price), 0) FROM purchases WHERE user_id = users.id) != " +
                    std::to_string(kStartingCredits));
  if (unbalanced != 0) problems += std::to_string(unbalanced) + " account(s) do not add up; ";
  const auto doubled = query_int(db,
                                 "SELECT COUNT(*) FROM (SELECT 1 FROM purchases GROUP BY "
                                 "user_id, movie_id HAVING COUNT(*) > 1)");
  if (doubled != 0) problems += std::to_string(doubled) + " title(s) owned twice; ";
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (results[i].outcome_unknown) continue;
    server::Statement spent(db,
                            "SELECT COALESCE(SUM(price), 0) FROM purchases JOIN users ON "
                            "users.id = purchases.user_id WHERE users.username = ?1");
    spent.bind(1, account_name(static_cast<int>(i)));
    spent.step();
    if (spent.column_int(0) != results[i].acknowledged_spending) {
      problems += account_name(static_cast<int>(i)) + " was charged " +
                  std::to_string(spent.column_int(0)) + " but told " +
                  std::to_string(results[i].acknowledged_spending) + "; ";
    }
  }
  return problems;
}

double percentile_ms(std::vector<std::uint32_t>& values, double fraction) {
  if (values.empty()) return 0;
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
  return values[at] / 1000.0;
}

void BM_Load(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  const std::chrono::milliseconds think(state.range(1));
  const double seconds = run_seconds();
  for (auto _ : state) {
    ScratchDir folder;
    const std::filesystem::path database = folder.path() / "load.sqlite3";
    create_accounts(database, clients);
    std::vector<std::string> arguments = {"--db", database.string()};
    for (std::string& argument : extra_server_arguments()) arguments.push_back(std::move(argument));
    ServiceProcess service(arguments);
    const Catalogue catalogue = learn_catalogue(service.port());

    std::vector<std::unique_ptr<Client>> members;
    for (int i = 0; i < clients; ++i) {
      members.push_back(std::make_unique<Client>(i, service.port(), catalogue));
    }
    // Every client logs in before the clock starts, as a session would.
    std::atomic<int> failed_logins = 0;
    {
      std::vector<std::thread> threads;
      for (auto& member : members) {
        threads.emplace_back([&, client = member.get()] {
          Client::Login login = Client::Login::Refused;
          for (int attempt = 0; attempt < 100 && login == Client::Login::Refused; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            login = client->log_in();
          }
          if (login != Client::Login::Done) ++failed_logins;
          client->hang_up();
        });
      }
      for (auto& thread : threads) thread.join();
    }
    if (failed_logins > 0) {
      state.SkipWithError("some clients could not log in");
      return;
    }

    std::vector<ClientResult> results(static_cast<std::size_t>(clients));
    std::latch ready(clients + 1);
    Clock::time_point until;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
      threads.emplace_back([&, i] {
        ready.arrive_and_wait();
        members[static_cast<std::size_t>(i)]->run(until, think,
                                                  results[static_cast<std::size_t>(i)]);
      });
    }
    const auto start = Clock::now();
    until =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    ready.arrive_and_wait();
    for (auto& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed);

    const double peak_mib = service.peak_memory_mib();
    const double checkers_mib = service.children_peak_memory_mib();
    const ServiceProcess::Exit exit = service.stop();
    members.clear();

    std::vector<std::uint32_t> latencies;
    int requests = 0, errors = 0, refusals = 0, printed_errors = 0;
    for (const ClientResult& result : results) {
      latencies.insert(latencies.end(), result.latencies_us.begin(), result.latencies_us.end());
      requests += result.requests;
      errors += result.errors;
      refusals += result.refusals;
      for (const std::string& sample : result.error_samples) {
        if (printed_errors++ < kErrorsShown) {
          std::cerr << "load: error: " << sample.substr(0, 200) << '\n';
        }
      }
    }
    std::cerr << "load: " << clients << " clients, by operation (p50/p99 ms, count):";
    for (std::size_t op = 0; op < kMix.size(); ++op) {
      std::vector<std::uint32_t> values;
      for (const ClientResult& result : results) {
        values.insert(values.end(), result.by_operation[op].begin(), result.by_operation[op].end());
      }
      const std::size_t count = values.size();
      std::cerr << ' ' << kOperationNames[op] << ' ' << percentile_ms(values, 0.5) << '/'
                << percentile_ms(values, 0.99) << " (" << count << ')';
    }
    std::cerr << '\n';
    const double p50 = percentile_ms(latencies, 0.50);
    const double p99 = percentile_ms(latencies, 0.99);
    const double rate = requests / elapsed;
    state.counters["req_per_s"] = rate;
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["errors"] = errors;
    state.counters["refusals"] = refusals;
    state.counters["requests"] = requests;
    state.counters["server_peak_MiB"] = peak_mib;
    state.counters["checkers_peak_MiB"] = checkers_mib;
    state.counters["stop_ms"] = static_cast<double>(exit.took.count());

    const std::string problems = check_accounts(database, results);
    const bool targets =
        clients >= 200 ? rate >= 3000 && p99 <= 50 && errors == 0 : p50 <= 3 && errors == 0;
    state.SetLabel(std::string(problems.empty() ? "accounts consistent" : "INCONSISTENT") +
                   (targets ? ", targets met" : ", targets missed"));
    if (!problems.empty()) state.SkipWithError(("inconsistent accounts: " + problems).c_str());
  }
}

// Clients and their mean pause in ms: 50 ms is about what the desktop
// client does while a user scrolls through the catalogue and its posters
// load. The last run has no pauses: the most the service can take.
BENCHMARK(BM_Load)
    ->Name("Load")
    ->ArgNames({"clients", "think_ms"})
    ->Args({50, 50})
    ->Args({200, 50})
    ->Args({200, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace nuvelta::bench

BENCHMARK_MAIN();
