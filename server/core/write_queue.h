#pragma once

// Every write of the service runs on one thread, as many as are waiting in
// one transaction (group commit). Writers never take turns on a lock, so
// none waits behind a writer that was preempted while holding it, and one
// commit serves a whole batch.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/sqlite.h"

namespace nuvelta::server {

class WriteQueue {
 public:
  using Job = std::function<void(Database&)>;

  // Writes through `db`, a connection of its own.
  explicit WriteQueue(std::unique_ptr<Database> db);
  // Finishes what is queued, then stops.
  ~WriteQueue();
  WriteQueue(const WriteQueue&) = delete;
  WriteQueue& operator=(const WriteQueue&) = delete;

  // Runs `job` and returns once its transaction has committed; rethrows
  // what the job, or the commit, threw. A job may run more than once (when
  // another job of its batch fails, each is run again on its own); only the
  // run that commits counts, so a job keeps its results in what it
  // captures and sets them anew each time.
  void run(Job job);

  // Like run(), for writes that may be skipped: waits at most `patience`
  // and says whether the write has committed by then. One that has not
  // still happens later, unless too many such writes wait already.
  bool run_within(Job job, std::chrono::milliseconds patience);

  // Like run_within(), without waiting: `done` is called once, on another
  // thread (or at once, when too many such writes wait already), with
  // whether the write has committed within `patience`.
  using Done = std::function<void(bool committed)>;
  void submit_within(Job job, std::chrono::milliseconds patience, Done done);

  // A write that many may ask for at once (a count to raise): those of one
  // batch with the same key run as one, told how many asked.
  struct Merged {
    std::string key;
    std::function<void(Database&, int times)> run;
  };
  void submit_within(Merged merged, std::chrono::milliseconds patience, Done done);

 private:
  using Clock = std::chrono::steady_clock;
  struct Task;
  std::shared_ptr<Task> submit(Job job, bool droppable, Done done = {},
                               Clock::time_point deadline = {}, Merged merged = {});
  void loop();
  void execute(std::deque<std::shared_ptr<Task>>& batch);
  // Tells the writes that nobody waits for when their patience is over.
  void watch_deadlines();

  std::unique_ptr<Database> db_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<Task>> queue_;
  std::size_t droppable_ = 0;
  bool stopping_ = false;
  // The writes that nobody waits for, by deadline.
  std::deque<std::shared_ptr<Task>> deadlines_;
  std::condition_variable deadline_added_;
  bool deadlines_stopping_ = false;
  std::thread thread_;
  std::thread deadline_thread_;
};

}  // namespace nuvelta::server
