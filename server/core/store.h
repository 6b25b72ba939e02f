#pragma once

// Everything the service keeps, in one SQLite file: accounts, sessions, the
// catalogue, purchases and password-reset requests. Safe to call from many
// threads at once: each read runs on a connection of its own and never
// waits (WAL): the thread's own one (see ThreadConnection), else one leased
// from a pool; every write runs on one writer thread, many in one
// transaction (WriteQueue), so writers never sleep in SQLite's busy
// handler. The busy timeout is left for other processes' locks. Nothing is
// cached beyond a read: the database is what counts, whoever changes it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "core/protocol.h"
#include "core/sqlite.h"
#include "core/write_queue.h"

namespace nuvelta::server {

struct UserRow {
  std::int64_t id = 0;
  std::string username;
  std::int64_t credits = 0;
};

struct LoginRow {
  UserRow user;
  std::string password_hash;
};

struct CataloguePage {
  Pagination pagination;
  std::vector<MovieRow> movies;
};

struct OwnedTitle {
  std::int64_t id = 0;
  std::string title;
  std::string purchase_date;  // "YYYY-MM-DD HH:MM:SS", UTC
};

struct ProfileRows {
  UserRow user;
  std::vector<OwnedTitle> owned;
};

struct PurchaseResult {
  enum class Outcome { Bought, AlreadyOwned, NoSuchMovie, TooFewPoints };
  Outcome outcome = Outcome::NoSuchMovie;
  std::string title;
  std::int64_t cost = 0;
  std::int64_t balance = 0;  // after the purchase (unchanged unless Bought)
};

struct StreamResult {
  enum class Outcome { Allowed, NoSuchMovie, NotOwned };
  Outcome outcome = Outcome::NoSuchMovie;
  std::string title;
  std::int64_t cost = 0;
};

enum class HotOrder { ByPlays, ByViews };

// What the store keeps at most (see AccountLimits, where they are set).
struct StoreLimits {
  int sessions_per_account = 10;
  std::chrono::seconds reset_lifetime{60 * 60};
  std::int64_t max_password_resets = 10'000;
};

class Store {
 public:
  // Opens the file, creating and migrating the schema as needed, and seeds
  // the demo catalogue into an empty one.
  explicit Store(std::filesystem::path file);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Opens connections until `count` are pooled, so that none has to be
  // opened while requests wait (opening one is slow while password checks
  // churn through memory).
  void reserve_connections(std::size_t count);

  // A connection of the pool kept by one thread for its reads while this
  // lives (a thread that reads all the time: no turns at the pool's lock),
  // then given back.
  class ThreadConnection {
   public:
    explicit ThreadConnection(Store& store);
    ~ThreadConnection();
    ThreadConnection(const ThreadConnection&) = delete;
    ThreadConnection& operator=(const ThreadConnection&) = delete;

   private:
    Store& store_;
    bool owns_ = false;
  };

  // The reads of this thread, while it lives, in one read transaction: one
  // snapshot for all of them, and the database's read lock taken once
  // rather than for each. Nests; a thread holds no reading while it waits
  // for anything.
  class Reading {
   public:
    explicit Reading(Store& store);
    ~Reading();
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    Store& store_;
    bool began_ = false;
    bool borrowed_ = false;  // the thread had no connection of its own
  };

  // Before the first request.
  void set_limits(const StoreLimits& limits) { limits_ = limits; }

  // Creates the account unless one with this name or e-mail exists; true if
  // created. An existing account keeps its password and balance, and
  // `password_hash` (slow by design) runs only for a new one.
  bool ensure_account(std::string_view username, std::string_view email,
                      const std::function<std::string()>& password_hash, std::int64_t credits);

  // The account whose name or e-mail address (both compared without case)
  // is `login`; a name wins over another account's address.
  std::optional<LoginRow> find_login(std::string_view login);
  // The e-mail address of an account ("" when there is none).
  std::string email_of(std::int64_t user_id);

  // Also drops the sessions that have expired by `now`, and the account's
  // oldest ones beyond StoreLimits::sessions_per_account.
  void add_session(const TokenDigest& digest, std::int64_t user_id, std::int64_t now,
                   std::int64_t expires_at);
  // The account of an unexpired session.
  std::optional<UserRow> session_user(const TokenDigest& digest, std::int64_t now);
  // The account of an unexpired session and the titles it has bought (in
  // the order bought), in one query.
  std::optional<ProfileRows> session_profile(const TokenDigest& digest, std::int64_t now);
  // Ends the session; false when there was none.
  bool end_session(const TokenDigest& digest);

  // Also drops the requests older than StoreLimits::reset_lifetime, and
  // the oldest beyond StoreLimits::max_password_resets.
  void record_password_reset(std::string_view email);

  // One page of the catalogue in id order; every title on it gets a view,
  // as far as the database lets it: counting is best-effort, and a page is
  // served even when the views cannot be written (then they stay as read).
  CataloguePage catalogue_page(std::uint64_t page, std::int64_t limit);
  // The same in two steps, for a caller that does not wait: the page as
  // read, then its views, counted as far as the database lets it:
  // `counted` is called once, on another thread (or at once), with true
  // once they are counted, false when they were not within the patience
  // above (they are counted later, as far as the database lets them).
  // `offset` is the page's (none for a page past the end: nothing to count).
  CataloguePage read_catalogue_page(std::uint64_t page, std::int64_t limit);
  void count_page_views(std::int64_t limit, std::optional<std::int64_t> offset,
                        std::function<void(bool counted)> counted);
  // The same, waiting: true once they are counted.
  bool count_page_views(std::int64_t limit, std::optional<std::int64_t> offset);
  std::vector<MovieRow> hot(HotOrder order, int count);

  // Checks the balance, charges it and records the ownership in one
  // transaction.
  PurchaseResult purchase(std::int64_t user_id, std::int64_t movie_id);

  // Allows owned and free titles; an allowed one gets a play.
  StreamResult start_stream(std::int64_t user_id, std::int64_t movie_id);

 private:
  class Lease;
  Lease lease();
  std::unique_ptr<Database> take_pooled();
  void give_back(std::unique_ptr<Database> db);
  std::unique_ptr<Database> open_connection() const;
  bool count_views(std::int64_t limit, std::int64_t offset);
  static WriteQueue::Job views_job(std::int64_t limit, std::int64_t offset);

  std::filesystem::path file_;
  StoreLimits limits_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Database>> idle_;
  std::unique_ptr<WriteQueue> writes_;  // last: ends first
};

}  // namespace nuvelta::server
