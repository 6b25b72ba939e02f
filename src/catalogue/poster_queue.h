#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "catalogue/poster_budget.h"
#include "catalogue/poster_image.h"

namespace nuvelta {

// How many poster downloads run at once: enough that a few stalled servers
// never hold up the rest.
inline constexpr int kPosterDownloads = 16;
// How long an idle worker thread waits for work before it ends.
inline constexpr std::chrono::milliseconds kPosterWorkerIdle{5'000};

// How many posters decode at once: one for each core.
int poster_decode_slots();

// What a download gave: the body, or why there is none.
struct PosterDownload {
  std::string body;
  std::string error;  // empty on success
};

// One poster request as the queue runs it.
struct PosterJob {
  std::string url;
  int width = 0;
  int height = 0;
  PosterImageLimits image_limits;
  // An image whose decode is estimated to take more is refused undecoded.
  std::uint64_t max_decode_bytes = kPosterMaxDecodeBytes;
  // Goes ahead of every job not urgent; of urgent jobs the newest goes first.
  bool urgent = false;
  // False once nobody waits for the result; a job found so before its
  // download or before its decode is dropped without a word.
  std::shared_ptr<const std::atomic<bool>> wanted;
  // Runs on a worker thread.
  std::function<PosterDownload(const std::string& url)> download;
  // Turns the body into the picture, on a worker thread; when empty,
  // make_poster_picture with the size and limits above.
  std::function<PosterImageResult(const std::string& body)> decode;
  // Receives the picture or the failure, on the worker thread.
  std::function<void(PosterImageResult)> deliver;
};

// Runs poster jobs on worker threads in the order they were submitted
// (urgent ones first, the newest of them first), with at most `downloads`
// jobs downloading or waiting to decode and at most `decodes` decoding at
// once. Before its decode, each image's peak memory is estimated from its
// header: an image over its job's maximum is refused, and a decode starts
// only while the estimates of all running decodes stay within
// `decode_budget` bytes (one runs alone whatever its estimate). Of the jobs
// waiting to decode, the one first in that order goes first. After a burst
// of decodes the freed memory is handed back to the system. A job nobody
// waits for any more is dropped without a word, also after its download.
// The threads are started as work comes and end when idle; they are
// detached, so they never keep the process alive or make it wait at exit,
// and what they share stays allocated while any of them runs, also past the
// queue's own life.
class PosterQueue {
 public:
  PosterQueue(int downloads, int decodes, std::chrono::milliseconds idle = kPosterWorkerIdle,
              std::uint64_t decode_budget = kPosterDecodeBudgetBytes);
  // Jobs already submitted still run; the threads then end.
  ~PosterQueue();
  PosterQueue(const PosterQueue&) = delete;
  PosterQueue& operator=(const PosterQueue&) = delete;

  // The queue of the program, made on first use and never destroyed.
  static PosterQueue& shared();

  // Returns at once.
  void submit(PosterJob job);

  struct Counts {
    std::size_t queued = 0;
    int downloading = 0;
    int decoding = 0;
    int waiting_to_decode = 0;
    int threads = 0;
    int peak_downloading = 0;
    int peak_decoding = 0;
    std::uint64_t decoding_bytes = 0;  // the estimates of the decodes running
    std::uint64_t peak_decoding_bytes = 0;
    std::uint64_t refused = 0;  // too large to decode
    std::uint64_t trims = 0;    // times the freed memory was handed back
    std::uint64_t dropped = 0;
    std::uint64_t delivered = 0;  // counted as each result is handed on
  };
  Counts counts() const;

  // What the queue's threads share; defined beside them.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A flag that stays true while `owner` lives. It is cleared on the owner's
// thread as the owner is destroyed, and may be read on any thread.
std::shared_ptr<const std::atomic<bool>> liveness_of(QObject* owner);

class PosterInbox;

// Carries tasks from any thread to the thread of its inbox, where they run
// one at a time in the order posted; once the inbox is gone they are
// dropped. The tasks themselves cross under the mailbox's own lock; the
// event loop is only told that one is waiting.
class PosterMailbox {
 public:
  explicit PosterMailbox(PosterInbox* receiver) : receiver_(receiver) {}

  void post(std::function<void()> task);
  // On the inbox's thread: runs the oldest waiting task, if any.
  void run_next();
  // On the inbox's thread, before it is destroyed: nothing is posted to it
  // after this returns, and the tasks still waiting are dropped.
  void close();

 private:
  std::mutex mutex_;
  PosterInbox* receiver_;
  std::deque<std::function<void()>> tasks_;
};

// A receiver of poster results on the thread that makes it; its mailbox
// closes when it is destroyed, so results that come later are dropped.
class PosterInbox : public QObject {
  Q_OBJECT

 public:
  explicit PosterInbox(QObject* parent = nullptr);
  ~PosterInbox() override;
  PosterInbox(const PosterInbox&) = delete;
  PosterInbox& operator=(const PosterInbox&) = delete;

  const std::shared_ptr<PosterMailbox>& mailbox() const { return mailbox_; }

  // Called through the event loop, once for each task posted.
  Q_INVOKABLE void take_next();

 private:
  std::shared_ptr<PosterMailbox> mailbox_;
};

}  // namespace nuvelta
