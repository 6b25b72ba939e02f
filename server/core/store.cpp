/*
 * Keeps accounts, sessions, the movie catalogue, purchases and reset requests in one SQLite file.
 * The constructor brings the schema up to date and fills an empty catalogue before the write queue
 * gets its connection. After that, changes go as jobs to the queue, while plain reads run on a
 * leased connection: the thread's own if it has one, else one from the idle pool. The pool is
 * shared under a mutex; the thread's connection lives in a thread-local and needs no lock. A job
 * that must check before it changes something does its reading inside the job.
 */
#include "core/store.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <iostream>
#include <mutex>
#include <utility>

#include "core/catalogue.h"
#include "core/log_limit.h"

namespace nuvelta::server {

namespace {

// SQL text for the current UTC time, spliced into statements because an expression cannot be
// bound. Its fields have a fixed width and run from year to second, so comparing two such texts as
// strings compares the times; the age sweep in record_password_reset() relies on the same format.
constexpr std::string_view kNow = "strftime('%Y-%m-%d %H:%M:%S', 'now')";
// Counting views never keeps a reader waiting for long.
constexpr std::chrono::milliseconds kViewPatience{100};

// Each entry moves the schema one version up; PRAGMA user_version says how
// many have run. Append, never edit: a database in use has run the old ones.
constexpr std::array<std::string_view, 2> kMigrations = {
    R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  password_hash TEXT NOT NULL,
  credits INTEGER NOT NULL CHECK (credits >= 0),
  created_at TEXT NOT NULL
);
CREATE TABLE sessions (
  token_hash BLOB PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  expires_at INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_by_expiry ON sessions(expires_at);
CREATE TABLE movies (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  description TEXT NOT NULL,
  genre TEXT NOT NULL,
  cost INTEGER NOT NULL CHECK (cost >= 0),
  plays INTEGER NOT NULL DEFAULT 0,
  views INTEGER NOT NULL DEFAULT 0,
  poster TEXT NOT NULL DEFAULT '',
  poster_absolute INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE purchases (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  movie_id INTEGER NOT NULL REFERENCES movies(id),
  price INTEGER NOT NULL,
  purchased_at TEXT NOT NULL,
  UNIQUE (user_id, movie_id)
);
CREATE TABLE password_resets (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  user_id INTEGER REFERENCES users(id) ON DELETE SET NULL,
  requested_at TEXT NOT NULL
);
)sql",
    // Sessions in the order they began, to end an account's oldest; reset
    // requests by age, to drop the expired ones.
    R"sql(
ALTER TABLE sessions ADD COLUMN started INTEGER NOT NULL DEFAULT 0;
CREATE INDEX sessions_by_user ON sessions(user_id, started);
CREATE INDEX password_resets_by_age ON password_resets(requested_at);
)sql",
};

// Microseconds since the epoch, never the same twice in this process: the
// order in which sessions began.
std::int64_t session_sequence() {
  static std::mutex mutex;
  static std::int64_t last = 0;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const std::lock_guard lock(mutex);
  // The clock may repeat or step back, and a thread that read it earlier may get the lock later;
  // taking at least last + 1 keeps the order strict. With last = 1000, a reading of 1000 gives
  // 1001, and a following one of 990 gives 1002.
  last = std::max(last + 1, now);
  return last;
}

// read_movie() fetches these by position, so a column added or moved here must be added or moved
// there too.
constexpr std::string_view kMovieColumns =
    "id, title, description, genre, cost, plays, views, poster, poster_absolute";

MovieRow read_movie(const Statement& row) {
  MovieRow movie;
  movie.id = row.column_int(0);
  movie.title = row.column_text(1);
  movie.description = row.column_text(2);
  movie.genre = row.column_text(3);
  movie.cost = row.column_int(4);
  movie.plays = row.column_int(5);
  movie.views = row.column_int(6);
  movie.poster = row.column_text(7);
  movie.poster_absolute = row.column_int(8) != 0;
  return movie;
}

// The journal mode is changed first because SQLite cannot switch to WAL inside a transaction. The
// version is read only under the write lock, so of two processes starting together the second
// waits, then sees the version the first one left and does not repeat its steps.
void migrate(Database& db) {
  // WAL lets readers go on while one writer writes; the mode sticks to the file.
  db.execute("PRAGMA journal_mode = WAL");
  Transaction transaction(db);
  Statement version_query(db, "PRAGMA user_version");
  version_query.step();
  const std::int64_t version = version_query.column_int(0);
  // The version query was stepped only to its row; ending it keeps it from holding a read open
  // across the schema changes and the commit.
  version_query.reset();
  if (version > static_cast<std::int64_t>(kMigrations.size())) {
    throw std::runtime_error("the database was written by a newer nuvelta_server");
  }
  // The version is also the index of the first entry not yet run: a new file has 0 and runs both,
  // a file at 1 runs only kMigrations[1], and one at 2 runs none.
  for (auto i = static_cast<std::size_t>(version); i < kMigrations.size(); ++i) {
    db.execute(kMigrations[i]);
  }
  db.execute("PRAGMA user_version = " + std::to_string(kMigrations.size()));
  transaction.commit();
}

// Counting and inserting under one write lock keeps two processes from both finding the table
// empty and both filling it. One row is enough to skip the seeding, so later changes to the
// catalogue are not overwritten; that early return rolls back a transaction that wrote nothing.
void seed_demo_catalogue(Database& db) {
  Transaction transaction(db);
  Statement count(db, "SELECT COUNT(*) FROM movies");
  count.step();
  const std::int64_t existing = count.column_int(0);
  count.reset();
  if (existing > 0) return;
  for (const SeedTitle& title : seed_catalogue()) {
    const std::optional<PosterFile> poster = poster_for(title.id);
    // A title without a poster is stored with an empty path and poster_absolute 0.
    const std::string path = poster ? poster_path(*poster) : std::string();
    Statement(db,
              "INSERT INTO movies (id, title, description, genre, cost, plays, views, poster, "
              "poster_absolute) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
        .bind(1, title.id)
        .bind(2, title.title)
        .bind(3, title.description)
        .bind(4, title.genre)
        .bind(5, title.cost)
        .bind(6, title.plays)
        .bind(7, title.views)
        .bind(8, path)
        .bind(9, std::int64_t{poster && poster->absolute ? 1 : 0})
        .run();
  }
  transaction.commit();
}

}  // namespace

namespace {

// The connection a thread keeps for its reads of one store (see
// Store::ThreadConnection), and its reading, if any.
struct ThreadDatabase {
  // Null while the thread keeps no connection; otherwise the only store whose reads may use db.
  const Store* store = nullptr;
  std::unique_ptr<Database> db;
  // Depth of nested Reading objects on this thread; the outermost one opens the transaction.
  int readings = 0;
};
thread_local ThreadDatabase t_database;

}  // namespace

// A connection for one call: the thread's own, or one borrowed from the
// pool and handed back on return.
class Store::Lease {
 public:
  // With the thread's own connection db_ stays empty, so the destructor hands nothing back and the
  // connection remains with its ThreadConnection or Reading.
  explicit Lease(Database& own) : own_(&own) {}
  Lease(Store& store, std::unique_ptr<Database> db) : store_(&store), db_(std::move(db)) {}
  ~Lease() {
    if (db_) store_->give_back(std::move(db_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Database& operator*() const { return own_ != nullptr ? *own_ : *db_; }

 private:
  Database* own_ = nullptr;
  Store* store_ = nullptr;
  std::unique_ptr<Database> db_;
};

// Binds a pooled connection to the calling thread until destruction. If the thread already has
// one, for this store or another, this object does nothing and owns_ tells the destructor to leave
// the binding alone. It must be destroyed on the thread that made it, since t_database is a
// different object in each thread.
Store::ThreadConnection::ThreadConnection(Store& store) : store_(store) {
  if (t_database.store != nullptr) return;  // one at a time
  t_database.store = &store;
  t_database.db = store.take_pooled();
  owns_ = true;
}

Store::ThreadConnection::~ThreadConnection() {
  if (!owns_) return;
  store_.give_back(std::move(t_database.db));
  t_database = ThreadDatabase();
}

// Opens a read transaction on the thread's connection, so that several queries see one state of
// the data. Without a bound connection it borrows one and binds it, which is what makes lease()
// return that same connection to the queries that follow.
Store::Reading::Reading(Store& store) : store_(store) {
  if (t_database.store != &store) {
    if (t_database.store != nullptr) return;  // another store's thread: reads as they come
    t_database.store = &store;
    t_database.db = store.take_pooled();
    borrowed_ = true;
  }
  // Nested readings join the outer snapshot, as SQLite refuses a BEGIN inside a transaction. Only
  // the one that raises the count from 0 to 1 goes on to begin, and only that one commits.
  if (t_database.readings++ > 0) return;
  Statement(*t_database.db, "BEGIN").run();
  began_ = true;
}

Store::Reading::~Reading() {
  // A reading made on a thread bound to another store was never counted, so it must not lower that
  // store's count.
  if (t_database.store != &store_) return;
  --t_database.readings;
  if (began_) {
    try {
      Statement(*t_database.db, "COMMIT").run();
    } catch (const SqliteError&) {
      // Nothing was written: the snapshot ends either way.
      if (sqlite3_get_autocommit(t_database.db->handle()) == 0) {
        // A failed COMMIT can leave the transaction open. The connection outlives this object, and
        // the next BEGIN on it would fail if the old transaction were still there.
        t_database.db->execute("ROLLBACK");
      }
    }
  }
  // Handing back comes after the commit, so the pool receives no connection with a snapshot still
  // open.
  if (borrowed_) {
    store_.give_back(std::move(t_database.db));
    t_database = ThreadDatabase();
  }
}

// The order matters: the first connection creates the tables and rows, and only then does the
// queue get a connection of its own. The first one is not wasted but starts the idle pool.
Store::Store(std::filesystem::path file) : file_(std::move(file)) {
  auto db = open_connection();
  migrate(*db);
  seed_demo_catalogue(*db);
  idle_.push_back(std::move(db));
  writes_ = std::make_unique<WriteQueue>(open_connection());
}

Store::~Store() = default;

std::unique_ptr<Database> Store::open_connection() const {
  auto db = std::make_unique<Database>(file_);
  // This setting belongs to the connection, not the file, so it is made at each opening. In WAL
  // mode NORMAL does not sync on each commit: a power cut may lose the latest commits but does not
  // corrupt the database.
  db->execute("PRAGMA synchronous = NORMAL");
  return db;
}

// Tops the pool up to count idle connections: with 3 idle and 8 asked for, it opens 5. They are
// opened outside the lock so that other threads can go on taking and returning theirs; if some
// come back meanwhile, the pool ends up above count.
void Store::reserve_connections(std::size_t count) {
  std::vector<std::unique_ptr<Database>> opened;
  {
    const std::lock_guard lock(mutex_);
    if (idle_.size() >= count) return;
    count -= idle_.size();
  }
  for (std::size_t i = 0; i < count; ++i) opened.push_back(open_connection());
  const std::lock_guard lock(mutex_);
  for (auto& db : opened) idle_.push_back(std::move(db));
}

// Takes the connection returned last, whose prepared statements were used most recently. When none
// is idle, it opens a new one outside the lock instead of waiting for a return.
std::unique_ptr<Database> Store::take_pooled() {
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Database> db = std::move(idle_.back());
      idle_.pop_back();
      return db;
    }
  }
  return open_connection();
}

// The pool has no upper bound: connections opened for a burst of calls stay here for later ones.
void Store::give_back(std::unique_ptr<Database> db) {
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(db));
}

Store::Lease Store::lease() {
  // The thread's own connection serves every read of the thread, nested
  // ones too (a connection runs several statements at once).
  if (t_database.store == this && t_database.db) return Lease(*t_database.db);
  // The Lease is built directly in the caller's variable, since it can be neither copied nor
  // moved.
  return Lease(*this, take_pooled());
}

// Looks for a taken name or address first, so that password_hash is called only when an account is
// likely to be made. The lease ends before that call, so no connection is held during it. Another
// caller may insert the same account in between; ON CONFLICT DO NOTHING then turns the insert into
// no change.
bool Store::ensure_account(std::string_view username, std::string_view email,
                           const std::function<std::string()>& password_hash,
                           std::int64_t credits) {
  {
    Lease lease = this->lease();
    Statement existing(*lease, "SELECT 1 FROM users WHERE username = ?1 OR email = ?2");
    existing.bind(1, username).bind(2, email);
    if (existing.step()) return false;
  }
  const std::string hash = password_hash();
  bool created = false;
  writes_->run([&](Database& db) {
    Statement(db,
              "INSERT INTO users (username, email, password_hash, credits, created_at) "
              "VALUES (?1, ?2, ?3, ?4, " +
                  std::string(kNow) + ") ON CONFLICT DO NOTHING")
        .bind(1, username)
        .bind(2, email)
        .bind(3, hash)
        .bind(4, credits)
        .run();
    // An insert skipped over a conflict changes 0 rows, so this is false when someone else was
    // first.
    created = db.changes() == 1;
  });
  return created;
}

// The login may match one account's username and another's email. The comparison in ORDER BY is 1
// for a username match and 0 otherwise, so descending order puts the username's owner first. Both
// columns are NOCASE, so ASCII case does not matter.
std::optional<LoginRow> Store::find_login(std::string_view login) {
  Lease lease = this->lease();
  Statement query(*lease,
                  "SELECT id, username, credits, password_hash FROM users "
                  "WHERE username = ?1 OR email = ?1 ORDER BY username = ?1 DESC LIMIT 1");
  query.bind(1, login);
  if (!query.step()) return std::nullopt;
  return LoginRow{{query.column_int(0), query.column_text(1), query.column_int(2)},
                  query.column_text(3)};
}

// An unknown id gives an empty string, not an error.
std::string Store::email_of(std::int64_t user_id) {
  Lease lease = this->lease();
  Statement query(*lease, "SELECT email FROM users WHERE id = ?1");
  query.bind(1, user_id);
  return query.step() ? query.column_text(0) : std::string();
}

// The last statement trims by rank. With a limit of 5, OFFSET 4 finds the fifth newest start and
// deletes what began before it. With fewer than five sessions the subquery is NULL, the comparison
// is not true, and nothing is deleted. Sessions older than the started column hold 0 and so count
// as oldest.
void Store::add_session(const TokenDigest& digest, std::int64_t user_id, std::int64_t now,
                        std::int64_t expires_at) {
  const std::int64_t started = session_sequence();
  writes_->run([&](Database& db) {
    // Sweeping at login keeps the table to the sessions that can still be used.
    Statement(db, "DELETE FROM sessions WHERE expires_at <= ?1").bind(1, now).run();
    Statement(db,
              "INSERT INTO sessions (token_hash, user_id, expires_at, started) "
              "VALUES (?1, ?2, ?3, ?4)")
        .bind_blob(1, digest.data(), digest.size())
        .bind(2, user_id)
        .bind(3, expires_at)
        .bind(4, started)
        .run();
    // The account's newest sessions stay, the new one among them.
    Statement(db,
              "DELETE FROM sessions WHERE user_id = ?1 AND started < (SELECT started FROM "
              "sessions WHERE user_id = ?1 ORDER BY started DESC LIMIT 1 OFFSET ?2)")
        .bind(1, user_id)
        .bind(2, std::int64_t{limits_.sessions_per_account} - 1)
        .run();
  });
}

// Expired rows stay until some login sweeps them, so the time is checked here too. The bounds
// mirror the sweep: a session with expires_at 1000 works at 999 and no longer at 1000.
std::optional<UserRow> Store::session_user(const TokenDigest& digest, std::int64_t now) {
  Lease lease = this->lease();
  Statement query(*lease,
                  "SELECT users.id, users.username, users.credits FROM sessions "
                  "JOIN users ON users.id = sessions.user_id "
                  "WHERE sessions.token_hash = ?1 AND sessions.expires_at > ?2");
  query.bind_blob(1, digest.data(), digest.size()).bind(2, now);
  if (!query.step()) return std::nullopt;
  return UserRow{query.column_int(0), query.column_text(1), query.column_int(2)};
}

std::optional<ProfileRows> Store::session_profile(const TokenDigest& digest, std::int64_t now) {
  Lease lease = this->lease();
  // One row per title bought (or one without a title), in the order bought.
  Statement query(*lease,
                  "SELECT users.id, users.username, users.credits, movies.id, movies.title, "
                  "purchases.purchased_at FROM sessions "
                  "JOIN users ON users.id = sessions.user_id "
                  "LEFT JOIN purchases ON purchases.user_id = users.id "
                  "LEFT JOIN movies ON movies.id = purchases.movie_id "
                  "WHERE sessions.token_hash = ?1 AND sessions.expires_at > ?2 "
                  "ORDER BY purchases.id");
  query.bind_blob(1, digest.data(), digest.size()).bind(2, now);
  if (!query.step()) return std::nullopt;
  ProfileRows rows;
  rows.user = UserRow{query.column_int(0), query.column_text(1), query.column_int(2)};
  // The first row is already fetched and carries the user, so the loop tests after the body. A
  // continue in a do-while jumps to that test, so a skipped row still advances the query.
  do {
    if (query.column_is_null(3)) continue;  // none bought (or the title is gone)
    rows.owned.push_back({query.column_int(3), query.column_text(4), query.column_text(5)});
  } while (query.step());
  return rows;
}

// True only if this call removed the row; a token that is unknown, already ended or swept away
// gives false.
bool Store::end_session(const TokenDigest& digest) {
  bool ended = false;
  writes_->run([&](Database& db) {
    Statement(db, "DELETE FROM sessions WHERE token_hash = ?1")
        .bind_blob(1, digest.data(), digest.size())
        .run();
    ended = db.changes() == 1;
  });
  return ended;
}

// Drops requests past their lifetime, adds the new one, then trims to the newest
// max_password_resets. The age becomes an SQLite time modifier: a count of 3600 gives "-3600
// seconds". An address without an account is recorded all the same, with a NULL user_id.
void Store::record_password_reset(std::string_view email) {
  std::string age = "-";
  age.append(std::to_string(limits_.reset_lifetime.count())).append(" seconds");
  writes_->run([&](Database& db) {
    Statement(db,
              "DELETE FROM password_resets WHERE requested_at < "
              "strftime('%Y-%m-%d %H:%M:%S', 'now', ?1)")
        .bind(1, age)
        .run();
    Statement(db,
              "INSERT INTO password_resets (email, user_id, requested_at) VALUES (?1, "
              "(SELECT id FROM users WHERE email = ?1), " +
                  std::string(kNow) + ")")
        .bind(1, email)
        .run();
    // The newest stay, this one among them.
    Statement(db,
              "DELETE FROM password_resets WHERE id < (SELECT id FROM password_resets "
              "ORDER BY id DESC LIMIT 1 OFFSET ?1)")
        .bind(1, limits_.max_password_resets - 1)
        .run();
  });
}

// The page is read before its views are counted, so the rows in memory are raised by one to match:
// a movie read with 7 views is returned with 8. If counting fails, the numbers stay as read. The
// offset can be dereferenced because rows are only filled in when there is one.
CataloguePage Store::catalogue_page(std::uint64_t page, std::int64_t limit) {
  CataloguePage result = read_catalogue_page(page, limit);
  if (!result.movies.empty() && count_views(limit, *result.pagination.offset)) {
    for (MovieRow& movie : result.movies) ++movie.views;
  }
  return result;
}

CataloguePage Store::read_catalogue_page(std::uint64_t page, std::int64_t limit) {
  CataloguePage result;
  {
    // One snapshot for the count and the rows; a reader takes no lock.
    const Reading reading(*this);
    Lease lease = this->lease();
    Database& db = *lease;
    Statement count(db, "SELECT COUNT(*) FROM movies");
    count.step();
    result.pagination = paginate(count.column_int(0), page, limit);
    // Ends the count before the rows are read; the surrounding Reading, not this statement, is
    // what keeps the snapshot.
    count.reset();
    // Without an offset there is no page to read, and the result carries the pagination with no
    // movies.
    if (result.pagination.offset) {
      Statement rows(db, "SELECT " + std::string(kMovieColumns) +
                             " FROM movies ORDER BY id LIMIT ?1 OFFSET ?2");
      rows.bind(1, limit).bind(2, *result.pagination.offset);
      while (rows.step()) result.movies.push_back(read_movie(rows));
    }
  }
  return result;
}

// The subquery picks movies by the same order, limit and offset as the page read: limit 20 and
// offset 40 raise the 41st to the 60th by id. Both values are captured by copy, so the job does
// not depend on the caller's variables.
WriteQueue::Job Store::views_job(std::int64_t limit, std::int64_t offset) {
  return [limit, offset](Database& db) {
    Statement(db,
              "UPDATE movies SET views = views + 1 WHERE id IN "
              "(SELECT id FROM movies ORDER BY id LIMIT ?1 OFFSET ?2)")
        .bind(1, limit)
        .bind(2, offset)
        .run();
  };
}

namespace {

void note_views_not_counted() {
  log_line("views not counted",
           "views not counted in time; the database is busy or refuses writes");
}

}  // namespace

bool Store::count_views(std::int64_t limit, std::int64_t offset) {
  const bool counted = writes_->run_within(views_job(limit, offset), kViewPatience);
  if (!counted) note_views_not_counted();
  return counted;
}

bool Store::count_page_views(std::int64_t limit, std::optional<std::int64_t> offset) {
  return offset && count_views(limit, *offset);
}

void Store::count_page_views(std::int64_t limit, std::optional<std::int64_t> offset,
                             std::function<void(bool counted)> counted) {
  // With no page there is nothing to update, so the callback gets false at once, before this
  // function returns.
  if (!offset) {
    counted(false);
    return;
  }
  // Every page asked for in one batch is counted by one update.
  WriteQueue::Merged merged;
  // Equal keys must mean the same update. The space keeps limit 12 with offset 3 ("12 3") apart
  // from limit 1 with offset 23 ("1 23").
  merged.key = std::to_string(limit) + " " + std::to_string(*offset);
  // Here times stands for the number of requests merged into this run: three requests for one page
  // add 3 to each of its movies in a single statement.
  merged.run = [limit, offset = *offset](Database& db, int times) {
    Statement(db,
              "UPDATE movies SET views = views + ?3 WHERE id IN "
              "(SELECT id FROM movies ORDER BY id LIMIT ?1 OFFSET ?2)")
        .bind(1, limit)
        .bind(2, offset)
        .bind(3, std::int64_t{times})
        .run();
  };
  writes_->submit_within(std::move(merged), kViewPatience,
                         [counted = std::move(counted)](bool done) {
                           if (!done) note_views_not_counted();
                           counted(done);
                         });
}

// A bound parameter in ORDER BY would be a constant, not a column, so the order is spliced from
// one of two fixed texts. The id breaks ties, so movies with equal numbers keep the same order
// from call to call.
std::vector<MovieRow> Store::hot(HotOrder order, int count) {
  Lease lease = this->lease();
  const std::string_view order_by =
      order == HotOrder::ByPlays ? "plays DESC, id" : "views DESC, id";
  Statement rows(*lease, "SELECT " + std::string(kMovieColumns) + " FROM movies ORDER BY " +
                             std::string(order_by) + " LIMIT ?1");
  rows.bind(1, std::int64_t{count});
  std::vector<MovieRow> movies;
  while (rows.step()) movies.push_back(read_movie(rows));
  return movies;
}

// A missing movie returns the result as constructed, while a missing account throws, since the
// caller is expected to have a valid session. Ownership is checked before the balance, so someone
// who owns the title is told so even with too few points.
PurchaseResult Store::purchase(std::int64_t user_id, std::int64_t movie_id) {
  PurchaseResult result;
  // Checked, charged and recorded in one transaction.
  writes_->run([&](Database& db) {
    // The job fills a variable outside itself, so it starts from a blank result; if it ran again,
    // nothing of an earlier attempt would remain.
    result = PurchaseResult();
    Statement movie(db, "SELECT title, cost FROM movies WHERE id = ?1");
    movie.bind(1, movie_id);
    if (!movie.step()) return;
    result.title = movie.column_text(0);
    result.cost = movie.column_int(1);
    movie.reset();

    Statement balance(db, "SELECT credits FROM users WHERE id = ?1");
    balance.bind(1, user_id);
    if (!balance.step()) throw std::runtime_error("the session's account is gone");
    result.balance = balance.column_int(0);
    balance.reset();

    Statement owned(db, "SELECT 1 FROM purchases WHERE user_id = ?1 AND movie_id = ?2");
    owned.bind(1, user_id).bind(2, movie_id);
    const bool already_owned = owned.step();
    owned.reset();
    if (already_owned) {
      result.outcome = PurchaseResult::Outcome::AlreadyOwned;
      return;
    }
    // A balance equal to the cost is enough: 30 credits buy a title of cost 30 and leave 0, while
    // 29 end here with nothing written.
    if (result.balance < result.cost) {
      result.outcome = PurchaseResult::Outcome::TooFewPoints;
      return;
    }

    Statement(db, "UPDATE users SET credits = credits - ?1 WHERE id = ?2 AND credits >= ?1")
        .bind(1, result.cost)
        .bind(2, user_id)
        .run();
    // The UPDATE repeats the balance condition and so touches no row if the check above no longer
    // holds. Throwing then stops the job before a purchase is recorded that was not paid for.
    if (db.changes() != 1) throw std::runtime_error("the balance changed inside a transaction");
    Statement(db,
              "INSERT INTO purchases (user_id, movie_id, price, purchased_at) VALUES "
              "(?1, ?2, ?3, " +
                  std::string(kNow) + ")")
        .bind(1, user_id)
        .bind(2, movie_id)
        .bind(3, result.cost)
        .run();
    // Follows the UPDATE by arithmetic instead of a second query: 50 credits less a cost of 30
    // reports 20.
    result.balance -= result.cost;
    result.outcome = PurchaseResult::Outcome::Bought;
  });
  return result;
}

// Checks the right to watch and counts the play in one job, so plays rises only for streams that
// are allowed. A missing movie returns the result as constructed.
StreamResult Store::start_stream(std::int64_t user_id, std::int64_t movie_id) {
  StreamResult result;
  writes_->run([&](Database& db) {
    result = StreamResult();
    Statement movie(db,
                    "SELECT title, cost, EXISTS (SELECT 1 FROM purchases "
                    "WHERE user_id = ?1 AND movie_id = movies.id) FROM movies WHERE id = ?2");
    movie.bind(1, user_id).bind(2, movie_id);
    if (!movie.step()) return;
    result.title = movie.column_text(0);
    result.cost = movie.column_int(1);
    const bool owned = movie.column_int(2) != 0;
    movie.reset();
    // Titles of cost 0 need no purchase. A title of cost 30 is refused unless the EXISTS column
    // gave 1 for this user.
    if (result.cost > 0 && !owned) {
      result.outcome = StreamResult::Outcome::NotOwned;
      return;
    }
    Statement(db, "UPDATE movies SET plays = plays + 1 WHERE id = ?1").bind(1, movie_id).run();
    result.outcome = StreamResult::Outcome::Allowed;
  });
  return result;
}

}  // namespace nuvelta::server
