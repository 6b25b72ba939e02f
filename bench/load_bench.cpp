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
// Two more runs at 200 clients without pauses ask for one operation only:
// catalogue pages (Load/page) and profiles (Load/profile).
//
// The clients come from 50 loopback addresses (127.0.0.2 up to 127.0.0.51),
// four from each, as users come from their own addresses; the service
// spreads its connections over its loops by address.
//
// Targets on the development machine (16 cores, release build): at 200
// clients without pauses, pages and profiles at least 30,000 requests/s
// each with p99 at most 15 ms; in the paced mix at 200 clients p99 at most
// 5 ms; at 50 clients a median of at most 3 ms; never an error. A run stops
// after kRunSeconds or kMaxRequestsPerClient requests per client, whichever
// comes first. NUVELTA_BENCH_SERVER runs another nuvelta_server executable
// (e.g. an older build, for comparison).
//
// Versus/pages, Versus/profile and Versus/mix (0.5 % logins, 59.5 % pages,
// 40 % profiles), at 50 and 200 clients without pauses, run the service and
// then a peer (--peer=EXECUTABLE, the Go peer that bench/peers/build makes)
// on copies of one database (2,000 accounts with a session each), --rounds
// times (2), both pinned to --cores=LIST when given (taskset -c), and end
// with a table of successes per second and the ratio of each round:
//
//   bench/peers/build
//   taskset -c 4-11 build/release/bench/nuvelta_load_bench
//       --benchmark_filter=Versus --peer=build/peers/nuvelta_go_peer --cores=0-3
//   (one command)
//
// --address=HOST:PORT drives a server that is already running there (a
// numeric address; another build, or a peer written otherwise) instead of
// starting one. It must offer the same api.php (and the posters and clip
// its catalogue names), with accounts load-0, load-1, ... (as many as the
// most clients of a run) whose password is "obciążenie-123" and balance 500
// points; the accounts are then not checked afterwards, since their
// database is not ours to read. --host-header=NAME sets the Host header
// (127.0.0.1, or the address given).

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <semaphore>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/sqlite.h"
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
// Clients logging in at once before a run starts.
constexpr std::ptrdiff_t kLoginsAtOnce = 8;
// Clients come from many loopback addresses, a few from each, as users of
// the service do from their own: 127.0.0.2, 127.0.0.3, ... so that the
// service spreads them over its loops.
constexpr int kSourceAddresses = 50;
constexpr int kClientsPerAddress = 4;
constexpr int kFirstSourceOctet = 2;
// What the service allows from one address unless told otherwise.
constexpr int kDefaultPerAddress = 64;

// The server to drive; none: start one (see --address above).
std::optional<Endpoint> g_address;
// The comparison with a peer (--peer=EXECUTABLE, --cores=LIST, --rounds=N).
std::string g_peer;
std::string g_cores;
int g_rounds = 2;
// Accounts of the database that the service and the peer share.
constexpr int kPeerAccounts = 2000;

// What the service and the peer run under: pinned to --cores, if given.
std::vector<std::string> pinned() {
  if (g_cores.empty()) return {};
  return {"/usr/bin/taskset", "-c", g_cores};
}

// Shares of the mix, per thousand requests.
enum class Operation { Page, Poster, Profile, Hot, Purchase, Stream, Clip, Login };
constexpr std::size_t kOperations = 8;
using Mix = std::vector<std::pair<Operation, int>>;
const Mix kMix = {{
    {Operation::Page, 330},
    {Operation::Poster, 250},
    {Operation::Profile, 120},
    {Operation::Hot, 80},
    {Operation::Purchase, 100},
    {Operation::Stream, 80},
    {Operation::Clip, 38},
    {Operation::Login, 2},
}};
// The three operations that the peers offer, as the comparison with them
// mixes them: 0.5 % logins, 59.5 % catalogue pages, 40 % profiles.
const Mix kPeerMix = {{Operation::Login, 5}, {Operation::Page, 595}, {Operation::Profile, 400}};
const Mix kPagesOnly = {{Operation::Page, 1000}};
const Mix kProfilesOnly = {{Operation::Profile, 1000}};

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

// The local address client `index` connects from: none for a server that
// is not on loopback (--address elsewhere), whose route it would not take.
std::string source_address(int index, const Endpoint& server) {
  if (!server.host.starts_with("127.")) return {};
  const int address = (index / kClientsPerAddress) % kSourceAddresses;
  return "127.0.0." + std::to_string(kFirstSourceOctet + address);
}

// Connections one source address holds at most.
int clients_per_address(int clients) {
  const int per_address = (clients + kSourceAddresses - 1) / kSourceAddresses;
  return std::max(std::min(clients, kClientsPerAddress), per_address);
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

Catalogue learn_catalogue(const Endpoint& server) {
  Catalogue catalogue;
  Connection connection(server, std::chrono::seconds(10));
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
        // Absolute (http://HOST:PORT/...) or relative to api.php.
        if (path.starts_with("http://")) {
          const std::size_t slash = path.find('/', 7);
          path = slash == std::string::npos ? "/" : path.substr(slash);
        } else {
          path = "/" + path;
        }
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
  std::array<std::vector<std::uint32_t>, kOperations> by_operation;
  int requests = 0;
  int errors = 0;
  int refusals = 0;  // ordinary refusals, e.g. a purchase without enough points
  int logins = 0;    // that went through
  int logins_refused = 0;
  std::int64_t acknowledged_spending = 0;
  bool outcome_unknown = false;  // a purchase went unanswered
  std::vector<std::string> error_samples;
};

class Client {
 public:
  // Every request is an operation of `mix`, picked by its weights (per
  // thousand).
  Client(int index, const Endpoint& server, const Catalogue& catalogue, const Mix& mix)
      : index_(index),
        connection_(server, std::chrono::seconds(10), source_address(index, server)),
        catalogue_(catalogue),
        mix_(mix),
        random_(1000u + index) {}

  enum class Login { Done, Refused, Failed };

  // A refusal (the service is busy checking other passwords) is an
  // ordinary answer; a client tries again later.
  Login log_in() {
    const auto answer = connection_.exchange(api_request("login", login_body()));
    if (!answer || answer->status != 200) {
      last_failure_ = answer ? "HTTP " + std::to_string(answer->status) : "no answer";
      return Login::Failed;
    }
    const Json reply = Json::parse(answer->body, nullptr, false);
    if (!reply.is_object()) {
      last_failure_ = "no JSON object";
      return Login::Failed;
    }
    if (reply.value("status", "") != "ok") {
      last_failure_ = reply.value("message", "");
      return Login::Refused;
    }
    token_ = reply["token"].get<std::string>();
    owned_.insert(catalogue_.free_ids.begin(), catalogue_.free_ids.end());
    return Login::Done;
  }

  // Why the last login did not work.
  const std::string& last_failure() const { return last_failure_; }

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
      Operation operation = mix_.front().first;
      for (const auto& [candidate, weight] : mix_) {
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
          case Login::Done: ++result.logins; return {};
          case Login::Refused:
            ++result.refusals;
            ++result.logins_refused;
            return {};
          case Login::Failed: return "login failed";
        }
        return {};
    }
    return "unknown operation";
  }

  int index_;
  Connection connection_;
  const Catalogue& catalogue_;
  const Mix& mix_;
  std::mt19937 random_;
  std::string token_;
  std::string last_failure_;
  std::set<std::int64_t> owned_;
};

// The accounts of the clients, written before the server starts; all share
// one password hash, so that preparing them costs one hash. The server that
// will run makes the database first, so that an older build (for a
// comparison) finds a schema it knows; the accounts go in with plain SQL.
void create_accounts(const std::filesystem::path& database, int clients) {
  ServiceProcess(std::vector<std::string>{"--db", database.string()}).stop();
  server::init_crypto();
  const std::string hash = server::hash_password(kPassword);
  server::Database db(database);
  server::Transaction transaction(db);
  for (int i = 0; i < clients; ++i) {
    server::Statement(db,
                      "INSERT OR IGNORE INTO users (username, email, password_hash, credits, "
                      "created_at) VALUES (?1, ?2, ?3, ?4, '2026-01-01 00:00:00')")
        .bind(1, account_name(i))
        .bind(2, account_name(i) + "@nuvelta.test")
        .bind(3, hash)
        .bind(4, kStartingCredits)
        .run();
  }
  transaction.commit();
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

// What a run of clients against one server gives.
struct Driven {
  std::vector<ClientResult> results;
  double elapsed = 0;
  std::string failure;  // why it could not run; empty when it ran
};

// Logs `clients` clients in (before the clock starts, as a session would)
// and runs them for `seconds` against `server`.
Driven drive(const Endpoint& server, int clients, std::chrono::milliseconds think, const Mix& mix,
             double seconds) {
  Driven driven;
  const Catalogue catalogue = learn_catalogue(server);
  std::vector<std::unique_ptr<Client>> members;
  for (int i = 0; i < clients; ++i) {
    members.push_back(std::make_unique<Client>(i, server, catalogue, mix));
  }
  std::atomic<int> failed_logins = 0;
  {
    // A few at a time, so that no server (the peer's checks queue without
    // bound) leaves a login unanswered past the clients' time limit.
    std::counting_semaphore<kLoginsAtOnce> turns(kLoginsAtOnce);
    std::vector<std::thread> threads;
    for (auto& member : members) {
      threads.emplace_back([&, client = member.get()] {
        turns.acquire();
        Client::Login login = Client::Login::Refused;
        // An older server tells a login to come back while others'
        // passwords are checked: for up to a minute on a busy machine.
        for (int attempt = 0; attempt < 600 && login == Client::Login::Refused; ++attempt) {
          if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
          login = client->log_in();
        }
        turns.release();
        if (login != Client::Login::Done && failed_logins++ == 0) {
          std::cerr << "load: a client could not log in: " << client->last_failure() << '\n';
        }
        client->hang_up();
      });
    }
    for (auto& thread : threads) thread.join();
  }
  if (failed_logins > 0) {
    driven.failure = "some clients could not log in";
    return driven;
  }
  driven.results.resize(static_cast<std::size_t>(clients));
  std::latch ready(clients + 1);
  Clock::time_point until;
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      ready.arrive_and_wait();
      members[static_cast<std::size_t>(i)]->run(until, think,
                                                driven.results[static_cast<std::size_t>(i)]);
    });
  }
  const auto start = Clock::now();
  until =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  ready.arrive_and_wait();
  for (auto& thread : threads) thread.join();
  driven.elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return driven;
}

// The figures of a run, summed over its clients.
struct Totals {
  std::vector<std::uint32_t> latencies;
  int requests = 0;
  int errors = 0;
  int refusals = 0;
  int logins = 0;
  int logins_refused = 0;
};

Totals totals_of(const std::vector<ClientResult>& results) {
  Totals totals;
  int printed_errors = 0;
  for (const ClientResult& result : results) {
    totals.latencies.insert(totals.latencies.end(), result.latencies_us.begin(),
                            result.latencies_us.end());
    totals.requests += result.requests;
    totals.errors += result.errors;
    totals.refusals += result.refusals;
    totals.logins += result.logins;
    totals.logins_refused += result.logins_refused;
    for (const std::string& sample : result.error_samples) {
      if (printed_errors++ < kErrorsShown) {
        std::cerr << "load: error: " << sample.substr(0, 200) << '\n';
      }
    }
  }
  return totals;
}

void print_by_operation(std::string_view name, int clients,
                        const std::vector<ClientResult>& results) {
  std::cerr << "load: " << name << ", " << clients
            << " clients, by operation (p50/p99 ms, count):";
  for (std::size_t op = 0; op < kOperations; ++op) {
    std::vector<std::uint32_t> values;
    for (const ClientResult& result : results) {
      values.insert(values.end(), result.by_operation[op].begin(), result.by_operation[op].end());
    }
    const std::size_t count = values.size();
    if (count == 0) continue;
    std::cerr << ' ' << kOperationNames[op] << ' ' << percentile_ms(values, 0.5) << '/'
              << percentile_ms(values, 0.99) << " (" << count << ')';
  }
  std::cerr << '\n';
}

// The arguments of the service for a run of `clients` clients.
std::vector<std::string> service_arguments(const std::filesystem::path& database, int clients) {
  std::vector<std::string> arguments = {"--db", database.string()};
  // Each address holds a few connections (and some lingering ones as
  // clients reconnect); only more than the default allows need the
  // limit raised (an older build has no such limit).
  const int per_address = clients_per_address(clients) + 16;
  if (per_address > kDefaultPerAddress && server_accepts("--connections-per-address")) {
    arguments.insert(arguments.end(), {"--connections-per-address", std::to_string(per_address)});
  }
  for (std::string& argument : extra_server_arguments()) arguments.push_back(std::move(argument));
  return arguments;
}

void BM_Load(benchmark::State& state, std::optional<Operation> only) {
  const int clients = static_cast<int>(state.range(0));
  const std::chrono::milliseconds think(state.range(1));
  const double seconds = run_seconds();
  const Mix& mix = !only                             ? kMix
                   : *only == Operation::Profile ? kProfilesOnly
                                                 : kPagesOnly;
  for (auto _ : state) {
    ScratchDir folder;
    const std::filesystem::path database = folder.path() / "load.sqlite3";
    std::optional<ServiceProcess> service;
    Endpoint server;
    if (g_address) {
      server = *g_address;
    } else {
      create_accounts(database, clients);
      service.emplace(service_arguments(database, clients), pinned());
      server.port = service->port();
    }
    Driven driven = drive(server, clients, think, mix, seconds);
    if (!driven.failure.empty()) {
      state.SkipWithError(driven.failure.c_str());
      return;
    }
    const double elapsed = driven.elapsed;
    const std::vector<ClientResult>& results = driven.results;
    state.SetIterationTime(elapsed);

    const double peak_mib = service ? service->peak_memory_mib() : 0;
    const double checkers_mib = service ? service->children_peak_memory_mib() : 0;
    const ServiceProcess::Exit exit = service ? service->stop() : ServiceProcess::Exit{};

    Totals totals = totals_of(results);
    std::vector<std::uint32_t>& latencies = totals.latencies;
    const int requests = totals.requests;
    const int errors = totals.errors;
    const int refusals = totals.refusals;
    print_by_operation(only ? kOperationNames[static_cast<std::size_t>(*only)] : "mix", clients,
                       results);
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

    const std::string problems = service ? check_accounts(database, results) : std::string();
    // The unpaced mix has no target of its own: it shows what the whole
    // mix takes at most.
    std::optional<bool> targets;
    if (only) {
      targets = rate >= 30000 && p99 <= 15;
    } else if (clients >= 200 && think.count() > 0) {
      targets = p99 <= 5;
    } else if (clients < 200) {
      targets = p50 <= 3;
    }
    const std::string accounts = !service           ? "accounts not checked (another server)"
                                 : problems.empty() ? "accounts consistent"
                                                    : "INCONSISTENT";
    state.SetLabel(accounts + (errors > 0 ? ", ERRORS"
                               : !targets ? ", no errors"
                               : *targets ? ", targets met"
                                          : ", targets missed"));
    if (!problems.empty()) state.SkipWithError(("inconsistent accounts: " + problems).c_str());
  }
}

// ---- the service and a peer, alternately on the same cores ----

// One row of the comparison table.
struct VersusRow {
  std::string name;
  int clients = 0;
  struct Side {
    std::vector<double> ok_per_s;  // one per round
    std::vector<double> p99_ms;
    std::vector<double> logins_per_s;
    int logins_refused = 0;
    int errors = 0;
  };
  Side service;
  Side peer;
};
std::vector<VersusRow> g_versus;

// Sessions for every account, as a service in use has them.
void add_sessions(const std::filesystem::path& database, int accounts) {
  server::Database db(database);
  server::Transaction transaction(db);
  for (int i = 0; i < accounts; ++i) {
    const server::TokenDigest digest = server::token_digest(server::new_token());
    server::Statement(db,
                      "INSERT INTO sessions (token_hash, user_id, expires_at, started) SELECT ?1, "
                      "id, 4102444800, ?2 FROM users WHERE username = ?3")
        .bind_blob(1, digest.data(), digest.size())
        .bind(2, std::int64_t{i})
        .bind(3, account_name(i))
        .run();
  }
  transaction.commit();
}

// One run against the service (`peer` false) or the peer, on a copy of
// `prepared`.
Driven run_side(bool peer, const std::filesystem::path& prepared, const ScratchDir& folder,
                int clients, const Mix& mix, double seconds) {
  const std::filesystem::path database =
      folder.path() / (peer ? "peer.sqlite3" : "service.sqlite3");
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::filesystem::remove(database.string() + suffix);
  }
  std::filesystem::copy_file(prepared, database);
  std::optional<ServiceProcess> process;
  if (peer) {
    process.emplace(ServiceProcess::Program{
        g_peer, {"-db", database.string(), "-listen", "127.0.0.1:0"}, pinned()});
  } else {
    process.emplace(service_arguments(database, clients), pinned());
  }
  const Endpoint server{"127.0.0.1", process->port()};
  Driven driven = drive(server, clients, std::chrono::milliseconds(0), mix, seconds);
  process->stop();
  return driven;
}

void BM_Versus(benchmark::State& state, const char* name, const Mix* mix) {
  const int clients = static_cast<int>(state.range(0));
  const double seconds = run_seconds();
  for (auto _ : state) {
    ScratchDir folder;
    const std::filesystem::path prepared = folder.path() / "prepared.sqlite3";
    create_accounts(prepared, kPeerAccounts);
    add_sessions(prepared, kPeerAccounts);
    VersusRow row;
    row.name = name;
    row.clients = clients;
    double elapsed = 0;
    for (int round = 0; round < g_rounds; ++round) {
      for (const bool peer : {false, true}) {
        if (peer && g_peer.empty()) continue;
        Driven driven = run_side(peer, prepared, folder, clients, *mix, seconds);
        if (!driven.failure.empty()) {
          state.SkipWithError((std::string(peer ? "peer: " : "service: ") + driven.failure).c_str());
          return;
        }
        elapsed += driven.elapsed;
        Totals totals = totals_of(driven.results);
        print_by_operation(std::string(peer ? "peer " : "service ") + name, clients,
                           driven.results);
        VersusRow::Side& side = peer ? row.peer : row.service;
        side.ok_per_s.push_back((totals.requests - totals.errors - totals.refusals) /
                                driven.elapsed);
        side.p99_ms.push_back(percentile_ms(totals.latencies, 0.99));
        side.logins_per_s.push_back(totals.logins / driven.elapsed);
        side.logins_refused += totals.logins_refused;
        side.errors += totals.errors;
      }
    }
    state.SetIterationTime(elapsed);
    const auto mean = [](const std::vector<double>& values) {
      double sum = 0;
      for (const double value : values) sum += value;
      return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
    };
    state.counters["service_ok_per_s"] = mean(row.service.ok_per_s);
    state.counters["service_p99_ms"] = mean(row.service.p99_ms);
    state.counters["service_errors"] = row.service.errors;
    state.counters["service_logins_refused"] = row.service.logins_refused;
    if (!g_peer.empty()) {
      state.counters["peer_ok_per_s"] = mean(row.peer.ok_per_s);
      state.counters["peer_p99_ms"] = mean(row.peer.p99_ms);
      state.counters["ratio"] = mean(row.service.ok_per_s) / mean(row.peer.ok_per_s);
    }
    g_versus.push_back(std::move(row));
  }
}

// The comparison as a table, with the ratio of each round (the service's
// run and the peer's right after it).
void print_versus_table() {
  if (g_versus.empty()) return;
  const auto fixed = [](double value, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
  };
  const auto list = [&](const std::vector<double>& values, int decimals) {
    std::string out;
    for (const double value : values) out += (out.empty() ? "" : ", ") + fixed(value, decimals);
    return out;
  };
  std::cout << "\nSuccesses per second (each round: the service, then the peer, on cores "
            << (g_cores.empty() ? "not pinned" : g_cores) << ")\n\n";
  std::cout << "| case | service | peer | service / peer, by round | service p99 ms | peer p99 "
               "ms | service logins/s (refused) | peer logins/s (refused) |\n";
  std::cout << "|---|---|---|---|---|---|---|---|\n";
  for (const VersusRow& row : g_versus) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < row.service.ok_per_s.size() && i < row.peer.ok_per_s.size(); ++i) {
      ratios.push_back(row.service.ok_per_s[i] / row.peer.ok_per_s[i]);
    }
    std::cout << "| " << row.name << ", " << row.clients << " | " << list(row.service.ok_per_s, 0)
              << " | " << list(row.peer.ok_per_s, 0) << " | " << list(ratios, 2) << " | "
              << list(row.service.p99_ms, 1) << " | " << list(row.peer.p99_ms, 1) << " | "
              << list(row.service.logins_per_s, 1) << " (" << row.service.logins_refused << ") | "
              << list(row.peer.logins_per_s, 1) << " (" << row.peer.logins_refused << ") |\n";
  }
}

}  // namespace
}  // namespace nuvelta::bench

// Takes --address=HOST:PORT and --host-header=NAME (also as two arguments)
// before the benchmark library reads the rest.
int main(int argc, char** argv) {
  using namespace nuvelta::bench;
  std::vector<char*> rest;
  std::optional<std::string> host_header;
  for (int i = 0; i < argc; ++i) {
    const std::string_view argument = argv[i];
    bool taken = false;
    for (const std::string_view flag :
         {std::string_view("--address"), std::string_view("--host-header"),
          std::string_view("--peer"), std::string_view("--cores"), std::string_view("--rounds")}) {
      std::optional<std::string_view> value;
      if (argument.starts_with(std::string(flag) + "=")) {
        value = argument.substr(flag.size() + 1);
      } else if (argument == flag && i + 1 < argc) {
        value = argv[++i];
      }
      if (!value) continue;
      taken = true;
      if (flag == "--host-header") {
        host_header = std::string(*value);
      } else if (flag == "--peer") {
        g_peer = std::string(*value);
      } else if (flag == "--cores") {
        g_cores = std::string(*value);
      } else if (flag == "--rounds") {
        g_rounds = std::clamp(std::atoi(std::string(*value).c_str()), 1, 10);
      } else if (!(g_address = parse_endpoint(*value))) {
        std::cerr << "nuvelta_load_bench: --address takes a numeric HOST:PORT, not '" << *value
                  << "'\n";
        return 2;
      }
    }
    if (!taken) rest.push_back(argv[i]);
  }
  if (host_header) {
    set_host_header(*host_header);
  } else if (g_address) {
    set_host_header(g_address->host.find(':') != std::string::npos
                        ? "[" + g_address->host + "]:" + std::to_string(g_address->port)
                        : g_address->host + ":" + std::to_string(g_address->port));
  }

  // Clients and their mean pause in ms: 50 ms is about what the desktop
  // client does while a user scrolls through the catalogue and its posters
  // load. The mix once more without pauses, and pages and profiles alone:
  // the most the service can take.
  const auto add = [](const char* name, std::optional<Operation> only) {
    return benchmark::RegisterBenchmark(name, BM_Load, only)
        ->ArgNames({"clients", "think_ms"})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  };
  add("Load", std::nullopt)->Args({50, 50})->Args({200, 50})->Args({200, 0});
  add("Load/page", Operation::Page)->Args({200, 0});
  add("Load/profile", Operation::Profile)->Args({200, 0});
  // The service against a peer (--peer), alternately on the same cores.
  const auto versus = [](const char* name, const Mix* mix) {
    return benchmark::RegisterBenchmark((std::string("Versus/") + name).c_str(), BM_Versus, name,
                                        mix)
        ->ArgNames({"clients"})
        ->Args({50})
        ->Args({200})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
  };
  versus("pages", &kPagesOnly);
  versus("profile", &kProfilesOnly);
  versus("mix", &kPeerMix);

  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  print_versus_table();
  benchmark::Shutdown();
  return 0;
}
