#include "core/write_queue.h"

#include <sqlite3.h>

#include <pthread.h>

#include <atomic>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace nuvelta::server {

namespace {

// Writes that may be skipped (view counts) wait in the queue up to this
// many; past that they are dropped, so that a database that will not take
// writes cannot grow the queue without end.
constexpr std::size_t kMaxDroppable = 10'000;
constexpr std::size_t kMaxBatch = 256;

void roll_back(Database& db) {
  if (sqlite3_get_autocommit(db.handle()) != 0) return;  // nothing open
  try {
    db.execute("ROLLBACK");
  } catch (const SqliteError&) {
  }
}

}  // namespace

struct WriteQueue::Task {
  Job job;
  Merged merged;  // when job is empty
  bool droppable = false;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  // For a write nobody waits for: told once, when it has committed or
  // failed, or when its deadline has passed.
  Done tell;
  std::atomic<bool> told = false;
  Clock::time_point deadline;

  void tell_once(bool committed) {
    if (tell && !told.exchange(true)) tell(committed);
  }

  void run(Database& db, int times) const {
    if (job) {
      job(db);
    } else {
      merged.run(db, times);
    }
  }

  void finish(std::exception_ptr failure) {
    tell_once(failure == nullptr);
    {
      const std::lock_guard lock(mutex);
      done = true;
      error = std::move(failure);
    }
    finished.notify_all();
  }
};

WriteQueue::WriteQueue(std::unique_ptr<Database> db)
    : db_(std::move(db)),
      thread_([this] { loop(); }),
      deadline_thread_([this] { watch_deadlines(); }) {}

WriteQueue::~WriteQueue() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  thread_.join();
  // Every write has been told by now.
  {
    const std::lock_guard lock(mutex_);
    deadlines_stopping_ = true;
  }
  deadline_added_.notify_all();
  deadline_thread_.join();
}

std::shared_ptr<WriteQueue::Task> WriteQueue::submit(Job job, bool droppable, Done done,
                                                     Clock::time_point deadline, Merged merged) {
  auto task = std::make_shared<Task>();
  task->job = std::move(job);
  task->merged = std::move(merged);
  task->droppable = droppable;
  task->tell = std::move(done);
  task->deadline = deadline;
  bool first_deadline = false;
  {
    const std::lock_guard lock(mutex_);
    if (droppable) {
      if (droppable_ >= kMaxDroppable) return nullptr;
      ++droppable_;
    }
    queue_.push_back(task);
    if (task->tell) {
      // In the order of their deadlines (mostly the order they came in).
      auto at = deadlines_.end();
      while (at != deadlines_.begin() && (*(at - 1))->deadline > deadline) --at;
      first_deadline = at == deadlines_.begin();
      deadlines_.insert(at, task);
    }
  }
  ready_.notify_one();
  if (first_deadline) deadline_added_.notify_one();
  return task;
}

void WriteQueue::submit_within(Job job, std::chrono::milliseconds patience, Done done) {
  const std::shared_ptr<Done> told = std::make_shared<Done>(std::move(done));
  if (!submit(std::move(job), true, [told](bool committed) { (*told)(committed); },
              Clock::now() + patience)) {
    (*told)(false);
  }
}

void WriteQueue::submit_within(Merged merged, std::chrono::milliseconds patience, Done done) {
  const std::shared_ptr<Done> told = std::make_shared<Done>(std::move(done));
  if (!submit({}, true, [told](bool committed) { (*told)(committed); }, Clock::now() + patience,
              std::move(merged))) {
    (*told)(false);
  }
}

void WriteQueue::watch_deadlines() {
  pthread_setname_np(pthread_self(), "writer clock");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (deadlines_.empty()) {
      if (deadlines_stopping_) return;
      deadline_added_.wait(lock);
      continue;
    }
    const std::shared_ptr<Task> first = deadlines_.front();
    if (first->told) {
      deadlines_.pop_front();
      continue;
    }
    if (Clock::now() < first->deadline) {
      deadline_added_.wait_until(lock, first->deadline);
      continue;
    }
    deadlines_.pop_front();
    lock.unlock();
    first->tell_once(false);
    lock.lock();
  }
}

void WriteQueue::run(Job job) {
  const std::shared_ptr<Task> task = submit(std::move(job), false);
  std::unique_lock lock(task->mutex);
  task->finished.wait(lock, [&] { return task->done; });
  if (task->error) std::rethrow_exception(task->error);
}

bool WriteQueue::run_within(Job job, std::chrono::milliseconds patience) {
  const std::shared_ptr<Task> task = submit(std::move(job), true);
  if (!task) return false;
  std::unique_lock lock(task->mutex);
  return task->finished.wait_for(lock, patience, [&] { return task->done; }) && !task->error;
}

void WriteQueue::loop() {
  pthread_setname_np(pthread_self(), "writer");
  for (;;) {
    std::deque<std::shared_ptr<Task>> batch;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        if (queue_.front()->droppable) --droppable_;
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
    }
    execute(batch);
  }
}

void WriteQueue::execute(std::deque<std::shared_ptr<Task>>& batch) {
  Database& db = *db_;
  // When the write lock cannot be had (another process holds it past the
  // busy timeout), everything waiting fails at once rather than waiting
  // again one by one.
  const auto fail_from = [&](std::size_t first, const std::exception_ptr& error) {
    for (std::size_t i = first; i < batch.size(); ++i) batch[i]->finish(error);
  };
  {
    std::optional<Transaction> transaction;
    try {
      transaction.emplace(db);
    } catch (...) {
      fail_from(0, std::current_exception());
      return;
    }
    try {
      // Merged writes run once for all who asked, where the first asked.
      std::unordered_map<std::string_view, int> asked;
      for (const auto& task : batch) {
        if (!task->job) ++asked[task->merged.key];
      }
      for (const auto& task : batch) {
        if (task->job) {
          task->job(db);
        } else if (int& times = asked[task->merged.key]; times > 0) {
          task->merged.run(db, times);
          times = 0;
        }
      }
      transaction->commit();
      for (const auto& task : batch) task->finish(nullptr);
      return;
    } catch (...) {
      transaction.reset();
      roll_back(db);
    }
  }
  // A job or the commit failed: each job on its own, so that one failure
  // fails only its own request.
  for (std::size_t i = 0; i < batch.size(); ++i) {
    std::optional<Transaction> transaction;
    try {
      transaction.emplace(db);
    } catch (...) {
      fail_from(i, std::current_exception());
      return;
    }
    try {
      batch[i]->run(db, 1);
      transaction->commit();
      batch[i]->finish(nullptr);
    } catch (...) {
      transaction.reset();
      roll_back(db);
      batch[i]->finish(std::current_exception());
    }
  }
}

}  // namespace nuvelta::server
