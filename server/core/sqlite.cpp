/*
 * Wraps SQLite's C calls so that errors become SqliteError exceptions and handles are released by
 * destructors. A Statement takes its prepared statement from the Database's cache or, when that
 * cannot serve it, gets one of its own to finalize. Binding comes first, then stepping, then
 * reading columns of the current row. Transaction runs its BEGIN, COMMIT and ROLLBACK through the
 * same Statement path. A Statement points into its Database, so the Database must outlive it.
 */
#include "core/sqlite.h"

#include <mutex>

namespace nuvelta::server {

namespace {

// sqlite3_errmsg() describes the latest call on the connection, so call this before anything else
// uses it. Without a connection, the general text for the code has to do.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view context) {
  std::string what(context);
  what += ": ";
  what += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError(code, what);
}

}  // namespace

void configure_sqlite() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Fails (harmlessly) once SQLite is initialised; the statistics are
    // then on, which costs speed only.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Must follow sqlite3_config(), which is refused once the library is initialised.
    sqlite3_initialize();
  });
}

// NOMUTEX leaves out SQLite's per-connection lock, so two threads must not use one Database at the
// same time.
Database::Database(const std::filesystem::path& file) {
  configure_sqlite();
  sqlite3* raw = nullptr;
  const int code =
      sqlite3_open_v2(file.c_str(), &raw,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);  // owned even when opening failed, as SQLite asks
  if (code != SQLITE_OK) fail(raw, code, "cannot open database " + file.string());
  // Later errors carry the detailed code, such as 517 (SQLITE_BUSY_SNAPSHOT) instead of plain 5
  // (SQLITE_BUSY).
  sqlite3_extended_result_codes(raw, 1);
  set_busy_timeout(kBusyTimeout);
  // SQLite keeps this setting per connection; without it the REFERENCES and ON DELETE clauses of a
  // schema may have no effect.
  execute("PRAGMA foreign_keys = ON");
}

Database::~Database() {
  // Runs before db_ is destroyed, so the cached statements are gone when the connection closes.
  for (auto& [text, entry] : cache_) sqlite3_finalize(entry.statement);
}

sqlite3_stmt* Database::take_statement(std::string_view sql, Cached*& entry) {
  entry = nullptr;
  const auto found = cache_.find(sql);
  if (found != cache_.end() && !found->second.in_use) {
    found->second.in_use = true;
    entry = &found->second;
    return found->second.statement;
  }
  // Kept only when there is room and the text is not held already (the
  // same text twice at once gets a second, passing statement).
  const bool keep = found == cache_.end() && cache_.size() < kStatementCacheSize;
  sqlite3_stmt* raw = nullptr;
  // The length is passed because a view need not end in a zero byte. Just the first statement in
  // the text is compiled.
  const int code = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                      keep ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
  if (code != SQLITE_OK) {
    sqlite3_finalize(raw);
    fail(db_.get(), code, "cannot prepare statement");
  }
  if (keep) entry = &cache_.emplace(std::string(sql), Cached{raw, true}).first->second;
  return raw;
}

void Database::give_back(Cached& entry) {
  // The result is ignored: sqlite3_reset() repeats the error of the last step, which step() has
  // already thrown.
  sqlite3_reset(entry.statement);
  // A reset keeps bound values, so the next borrower would otherwise inherit them.
  sqlite3_clear_bindings(entry.statement);
  entry.in_use = false;
}

void Database::execute(std::string_view sql) {
  // sqlite3_exec() needs a terminating zero; it runs several statements separated by semicolons.
  const std::string text(sql);
  char* message = nullptr;
  const int code = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    std::string what = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw SqliteError(code, "SQL failed: " + what);
  }
}

void Database::set_busy_timeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count()));
}

std::int64_t Database::last_insert_id() const {
  return sqlite3_last_insert_rowid(db_.get());
}

int Database::changes() const {
  return sqlite3_changes(db_.get());
}

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
  statement_ = db.take_statement(sql, entry_);
}

Statement::~Statement() {
  if (entry_ != nullptr) {
    Database::give_back(*entry_);
  } else {
    sqlite3_finalize(statement_);
  }
}

// Parameters count from 1, and binding is refused while a statement is part way through its rows.
Statement& Statement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(statement_, index, value);
  if (code != SQLITE_OK) fail(db_.handle(), code, "cannot bind");
  return *this;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before step().
Statement& Statement::bind(int index, std::string_view value) {
  const int code = sqlite3_bind_text64(statement_, index, value.data(), value.size(),
                                       SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK) fail(db_.handle(), code, "cannot bind");
  return *this;
}

Statement& Statement::bind_blob(int index, const void* data, std::size_t size) {
  const int code = sqlite3_bind_blob64(statement_, index, data, size, SQLITE_TRANSIENT);
  if (code != SQLITE_OK) fail(db_.handle(), code, "cannot bind");
  return *this;
}

Statement& Statement::bind_null(int index) {
  const int code = sqlite3_bind_null(statement_, index);
  if (code != SQLITE_OK) fail(db_.handle(), code, "cannot bind");
  return *this;
}

bool Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  fail(db_.handle(), code, "statement failed");
}

void Statement::run() {
  while (step()) {
  }
}

void Statement::reset() {
  sqlite3_reset(statement_);
}

// Columns count from 0, unlike parameters; NULL reads as 0.
std::int64_t Statement::column_int(int index) const {
  return sqlite3_column_int64(statement_, index);
}

std::string Statement::column_text(int index) const {
  const unsigned char* text = sqlite3_column_text(statement_, index);
  // Asked after sqlite3_column_text(), so that the size is that of the UTF-8 form.
  const int size = sqlite3_column_bytes(statement_, index);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(statement_, index) == SQLITE_NULL;
}

// Kept prepared like any other statement.
Transaction::Transaction(Database& db, Kind kind) : db_(db) {
  Statement(db_, kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN").run();
}

// When BEGIN throws, the object was never constructed and no ROLLBACK is sent.
Transaction::~Transaction() {
  if (!open_) return;
  try {
    Statement(db_, "ROLLBACK").run();
  } catch (const SqliteError&) {
    // SQLite may already have rolled back on its own (e.g. after SQLITE_FULL).
  }
}

void Transaction::commit() {
  Statement(db_, "COMMIT").run();
  // Reached after a successful COMMIT; if that throws, open_ stays true and the destructor rolls
  // back.
  open_ = false;
}

}  // namespace nuvelta::server
