// The database's one writer: writes that nobody waits for are told once
// whether they committed in time (and still happen later when they did
// not), and writes many ask for at once run once for a whole batch.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/sqlite.h"
#include "core/write_queue.h"
#include "test_server.h"

namespace nuvelta::server::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What a write was told, as it is told on another thread.
struct Told {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> answers;

  WriteQueue::Done done() {
    return [this](bool committed) {
      {
        const std::lock_guard lock(mutex);
        answers.push_back(committed);
      }
      changed.notify_all();
    };
  }
  // The answers once there are `count` of them (or after a generous bound).
  std::vector<bool> wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, seconds(30), [&] { return answers.size() >= count; });
    return answers;
  }
};

class WriteQueueTest : public ::testing::Test {
 protected:
  WriteQueueTest() {
    Database db(file());
    db.execute("PRAGMA journal_mode = WAL");
    db.execute("CREATE TABLE counts (name TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    db.execute("INSERT INTO counts VALUES ('a', 0), ('b', 0)");
  }

  std::filesystem::path file() const { return folder_.path() / "queue.sqlite3"; }
  std::int64_t value(const std::string& name) const {
    return query_int(file(), "SELECT value FROM counts WHERE name = '" + name + "'");
  }
  static WriteQueue::Job add_one(const std::string& name) {
    return [name](Database& db) {
      Statement(db, "UPDATE counts SET value = value + 1 WHERE name = ?1").bind(1, name).run();
    };
  }

  TempDir folder_;
};

TEST_F(WriteQueueTest, AWriteNobodyWaitsForIsToldOnceItHasCommitted) {
  WriteQueue queue(std::make_unique<Database>(file()));
  Told told;
  queue.submit_within(add_one("a"), seconds(20), told.done());
  EXPECT_EQ(told.wait_for(1), std::vector<bool>{true});
  EXPECT_EQ(value("a"), 1);
}

TEST_F(WriteQueueTest, AWriteThatCannotCommitInTimeIsToldSoAndHappensLater) {
  Told told;
  {
    WriteQueue queue(std::make_unique<Database>(file()));
    {
      // Another process holds the write lock.
      Database other(file());
      other.execute("BEGIN IMMEDIATE");
      queue.submit_within(add_one("a"), milliseconds(50), told.done());
      EXPECT_EQ(told.wait_for(1), std::vector<bool>{false});
      EXPECT_EQ(value("a"), 0);
      other.execute("ROLLBACK");
    }
    // Done once the lock is gone; the queue finishes what it holds.
  }
  EXPECT_EQ(value("a"), 1);
  // Told once only, though it committed after all.
  EXPECT_EQ(told.answers, std::vector<bool>{false});
}

TEST_F(WriteQueueTest, MergedWritesOfOneBatchRunOnceForAllWhoAsked) {
  WriteQueue queue(std::make_unique<Database>(file()));
  // The writer is held by a write of its own while the merged ones queue,
  // so that they make one batch.
  std::mutex mutex;
  std::condition_variable changed;
  bool writing = false;
  bool released = false;
  std::thread holder([&] {
    queue.run([&](Database&) {
      std::unique_lock lock(mutex);
      writing = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    });
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, seconds(30), [&] { return writing; }));
  }
  std::vector<std::pair<std::string, int>> runs;
  const auto merged = [&](const std::string& name) {
    WriteQueue::Merged write;
    write.key = name;
    write.run = [&runs, name](Database& db, int times) {
      runs.emplace_back(name, times);
      Statement(db, "UPDATE counts SET value = value + ?2 WHERE name = ?1")
          .bind(1, name)
          .bind(2, std::int64_t{times})
          .run();
    };
    return write;
  };
  Told told;
  for (int i = 0; i < 5; ++i) queue.submit_within(merged("a"), seconds(20), told.done());
  queue.submit_within(merged("b"), seconds(20), told.done());
  {
    const std::lock_guard lock(mutex);
    released = true;
  }
  changed.notify_all();
  holder.join();
  EXPECT_EQ(told.wait_for(6), std::vector<bool>(6, true));
  EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"a", 5}, {"b", 1}}), runs);
  EXPECT_EQ(value("a"), 5);
  EXPECT_EQ(value("b"), 1);
}

}  // namespace
}  // namespace nuvelta::server::testing
