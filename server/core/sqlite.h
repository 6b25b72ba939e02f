#pragma once

// Thin RAII layer over SQLite: a connection, a prepared statement and a
// transaction guard. Every query of the service goes through Statement, so
// values always travel as bound parameters, never spliced into SQL text.

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuvelta::server {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Database {
 public:
  // Opens (creating if needed) the file, with a busy timeout so that writers
  // queue behind each other instead of failing.
  explicit Database(const std::filesystem::path& file);

  sqlite3* handle() const { return db_.get(); }

  // Runs SQL text that takes no parameters (schema, pragmas).
  void execute(std::string_view sql);
  // How long a statement waits for another process's lock before failing.
  void set_busy_timeout(std::chrono::milliseconds timeout);
  std::int64_t last_insert_id() const;
  int changes() const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
 public:
  Statement(Database& db, std::string_view sql);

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
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
  };
  Database& db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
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
