#pragma once

// Thin RAII layer over SQLite: a connection, a prepared statement and a
// transaction guard. Every query of the service goes through Statement, so
// values always travel as bound parameters, never spliced into SQL text.
//
// A connection keeps the statements it has prepared (one per SQL text, up
// to kStatementCacheSize): preparing is most of the cost of a small query.
// SQLite's global memory statistics are switched off before the first
// connection opens; they take one process-wide lock on every allocation,
// which the service's many connections would otherwise queue on.

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nuvelta::server {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// SQL texts whose statements a connection keeps prepared.
inline constexpr std::size_t kStatementCacheSize = 64;

// Sets SQLite up for many connections in many threads (no global memory
// statistics); Database does it before opening its first connection, and
// it must happen before any other use of SQLite. Safe to call again.
void configure_sqlite();

class Database {
 public:
  // Opens (creating if needed) the file, with a busy timeout so that writers
  // queue behind each other instead of failing.
  explicit Database(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() const { return db_.get(); }

  // Runs SQL text that takes no parameters (schema, pragmas).
  void execute(std::string_view sql);
  // How long a statement waits for another process's lock before failing.
  void set_busy_timeout(std::chrono::milliseconds timeout);
  std::int64_t last_insert_id() const;
  int changes() const;
  // Statements kept prepared on this connection.
  std::size_t cached_statements() const { return cache_.size(); }

 private:
  friend class Statement;
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct Cached {
    sqlite3_stmt* statement = nullptr;
    bool in_use = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  // A prepared statement for `sql`, from the cache when it is there and
  // free; `entry` is set when it is a cached one (its place stays put while
  // the cache grows), which goes back with give_back().
  sqlite3_stmt* take_statement(std::string_view sql, Cached*& entry);
  static void give_back(Cached& entry);

  std::unique_ptr<sqlite3, Closer> db_;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
};

class Statement {
 public:
  // Borrows the connection's prepared statement for `sql` (preparing it on
  // first use); it goes back reset and with its bindings cleared.
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);
  Statement& bind_blob(int index, const void* data, std::size_t size);
  Statement& bind_null(int index);

  // Advances to the next row; false once the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();
  // Ends a statement that was not stepped to its end, so that it holds no
  // read open when its transaction commits.
  void reset();

  std::int64_t column_int(int index) const;
  std::string column_text(int index) const;
  bool column_is_null(int index) const;

 private:
  Database& db_;
  Database::Cached* entry_ = nullptr;  // none: finalized on destruction
  sqlite3_stmt* statement_ = nullptr;
};

inline constexpr std::chrono::milliseconds kBusyTimeout{10'000};

// BEGIN IMMEDIATE takes the write lock at once, so two writers never both
// read first and then collide on upgrading their locks. Rolls back unless
// commit() was called.
class Transaction {
 public:
  enum class Kind { Deferred, Immediate };
  explicit Transaction(Database& db, Kind kind = Kind::Immediate);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace nuvelta::server
