#include "catalogue/poster_queue.h"

#include <QMetaObject>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace nuvelta {

int poster_decode_slots() {
  return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

struct PosterQueue::State {
  State(int download_slots, int decode_slots, std::chrono::milliseconds idle_time,
        std::uint64_t budget)
      : downloads(std::max(1, download_slots)),
        decodes(std::max(1, decode_slots)),
        idle_for(idle_time),
        decode_budget(budget) {}

  const int downloads;
  const int decodes;
  const std::chrono::milliseconds idle_for;
  const std::uint64_t decode_budget;

  mutable std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable decode_free;
  // Jobs with their place in the order: urgent ones count down from -1,
  // the others up from 0, so the lowest goes first.
  std::deque<std::pair<std::int64_t, PosterJob>> jobs;
  std::int64_t next_sequence = 0;
  std::int64_t next_urgent = -1;
  // What the decodes since the last hand-back have taken.
  std::uint64_t burst_bytes = 0;
  bool decoded_since_trim = false;
  bool closing = false;
  int threads = 0;
  int idle = 0;
  // The downloaded jobs waiting for a decode slot, by their order.
  std::set<std::int64_t> waiting_to_decode;
  Counts counts;
};

namespace {

bool still_wanted(const PosterJob& job) {
  return !job.wanted || job.wanted->load();
}

PosterImageResult failure(std::string error) {
  PosterImageResult result;
  result.error = std::move(error);
  return result;
}

void deliver(PosterJob& job, PosterImageResult result) {
  try {
    if (job.deliver) job.deliver(std::move(result));
  } catch (...) {
    // A receiver that cannot take its result loses it; the worker lives on.
  }
}

PosterDownload download(PosterJob& job) {
  try {
    if (!job.download) return {{}, "no way to download the poster"};
    return job.download(job.url);
  } catch (const std::exception& error) {
    return {{}, error.what()};
  } catch (...) {
    return {{}, "the download failed"};
  }
}

PosterImageResult decode(const PosterJob& job, const std::string& body) {
  try {
    if (job.decode) return job.decode(body);
    return make_poster_picture(body, job.width, job.height, job.image_limits);
  } catch (const std::exception& error) {
    return failure(error.what());
  } catch (...) {
    return failure("the picture could not be made");
  }
}

// Hands the memory freed by a burst of decodes back to the system: the
// arenas of the worker threads keep it otherwise.
void give_back_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

// One job, from the queue's point of view; the lock is held on entry and on
// return.
void run(const std::shared_ptr<PosterQueue::State>& state, std::int64_t sequence, PosterJob& job,
         std::unique_lock<std::mutex>& lock) {
  auto& counts = state->counts;
  if (!still_wanted(job)) {
    ++counts.dropped;
    return;
  }
  ++counts.downloading;
  counts.peak_downloading = std::max(counts.peak_downloading, counts.downloading);
  lock.unlock();
  PosterDownload fetched = download(job);
  lock.lock();
  --counts.downloading;
  if (!still_wanted(job)) {
    // Abandoned during its download, or finished for nobody.
    ++counts.dropped;
    return;
  }
  if (!fetched.error.empty()) {
    ++counts.delivered;
    lock.unlock();
    deliver(job, failure(std::move(fetched.error)));
    lock.lock();
    return;
  }

  lock.unlock();
  const DecodeEstimate estimate = estimate_decode(fetched.body, job.width, job.height);
  std::string too_large = check_decode_estimate(estimate, job.max_decode_bytes);
  lock.lock();
  if (!too_large.empty()) {
    ++counts.refused;
    ++counts.delivered;
    lock.unlock();
    fetched.body = std::string();
    deliver(job, failure(std::move(too_large)));
    lock.lock();
    return;
  }
  const std::uint64_t cost = estimate.bytes;

  state->waiting_to_decode.insert(sequence);
  counts.waiting_to_decode = static_cast<int>(state->waiting_to_decode.size());
  state->decode_free.wait(lock, [&] {
    return !still_wanted(job) ||
           (counts.decoding < state->decodes && *state->waiting_to_decode.begin() == sequence &&
            (counts.decoding == 0 || counts.decoding_bytes + cost <= state->decode_budget));
  });
  state->waiting_to_decode.erase(sequence);
  counts.waiting_to_decode = static_cast<int>(state->waiting_to_decode.size());
  if (!still_wanted(job)) {
    // The next in line may now be first.
    state->decode_free.notify_all();
    ++counts.dropped;
    return;
  }
  ++counts.decoding;
  counts.peak_decoding = std::max(counts.peak_decoding, counts.decoding);
  counts.decoding_bytes += cost;
  counts.peak_decoding_bytes = std::max(counts.peak_decoding_bytes, counts.decoding_bytes);
  state->burst_bytes += cost;
  state->decoded_since_trim = true;
  // The next in line may fit beside this one.
  state->decode_free.notify_all();
  lock.unlock();
  PosterImageResult result = decode(job, fetched.body);
  fetched.body = std::string();
  lock.lock();
  --counts.decoding;
  counts.decoding_bytes -= cost;
  state->decode_free.notify_all();
  if (counts.decoding == 0 && state->burst_bytes >= kPosterTrimAfterBytes) {
    state->burst_bytes = 0;
    state->decoded_since_trim = false;
    ++counts.trims;
    lock.unlock();
    give_back_memory();
    lock.lock();
  }
  // Counted as it is handed over, so that whoever sees the result also sees
  // it counted.
  ++counts.delivered;
  lock.unlock();
  deliver(job, std::move(result));
  lock.lock();
}

void work(std::shared_ptr<PosterQueue::State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    ++state->idle;
    const bool woken = state->work_ready.wait_for(
        lock, state->idle_for, [&] { return !state->jobs.empty() || state->closing; });
    --state->idle;
    if (state->jobs.empty()) {
      if (!woken || state->closing) break;
      continue;
    }
    auto [sequence, job] = std::move(state->jobs.front());
    state->jobs.pop_front();
    run(state, sequence, job, lock);
    // The job's callbacks are released here, without the lock.
    lock.unlock();
    job = PosterJob();
    lock.lock();
  }
  --state->threads;
  state->counts.threads = state->threads;
  if (state->threads == 0 && state->decoded_since_trim) {
    // The last worker ends after a quiet spell: what the posters of the
    // last burst left free (bodies, pictures handed over) goes back too.
    state->decoded_since_trim = false;
    ++state->counts.trims;
    lock.unlock();
    give_back_memory();
    lock.lock();
  }
}

}  // namespace

PosterQueue::PosterQueue(int downloads, int decodes, std::chrono::milliseconds idle,
                         std::uint64_t decode_budget)
    : state_(std::make_shared<State>(downloads, decodes, idle, decode_budget)) {}

PosterQueue::~PosterQueue() {
  std::lock_guard lock(state_->mutex);
  state_->closing = true;
  state_->work_ready.notify_all();
}

PosterQueue& PosterQueue::shared() {
  // Never destroyed: workers may still run while the process exits.
  static auto* queue = [] {
#if defined(__GLIBC__)
    // The decoders' large buffers are mapped for each decode and unmapped
    // as it ends. Otherwise the allocator raises its threshold to the size
    // of the first such buffer freed, and from then on the buffers of every
    // worker stay in that worker's arena after the decode.
    mallopt(M_MMAP_THRESHOLD, kPosterMapThresholdBytes);
#endif
    return new PosterQueue(kPosterDownloads, poster_decode_slots());
  }();
  return *queue;
}

void PosterQueue::submit(PosterJob job) {
  const bool urgent = job.urgent;
  std::unique_lock lock(state_->mutex);
  if (urgent) {
    state_->jobs.emplace_front(state_->next_urgent--, std::move(job));
  } else {
    state_->jobs.emplace_back(state_->next_sequence++, std::move(job));
  }
  if (static_cast<std::size_t>(state_->idle) < state_->jobs.size() &&
      state_->threads < state_->downloads) {
    try {
      std::thread(work, state_).detach();
      ++state_->threads;
      state_->counts.threads = state_->threads;
    } catch (const std::system_error&) {
      if (state_->threads == 0) {
        // No worker to run it: the job fails here and now.
        PosterJob refused;
        if (urgent) {
          refused = std::move(state_->jobs.front().second);
          state_->jobs.pop_front();
        } else {
          refused = std::move(state_->jobs.back().second);
          state_->jobs.pop_back();
        }
        lock.unlock();
        deliver(refused, failure("no worker thread could be started"));
        return;
      }
    }
  }
  state_->work_ready.notify_one();
}

PosterQueue::Counts PosterQueue::counts() const {
  std::lock_guard lock(state_->mutex);
  Counts counts = state_->counts;
  counts.queued = state_->jobs.size();
  counts.threads = state_->threads;
  return counts;
}

std::shared_ptr<const std::atomic<bool>> liveness_of(QObject* owner) {
  auto alive = std::make_shared<std::atomic<bool>>(owner != nullptr);
  if (owner != nullptr) {
    QObject::connect(owner, &QObject::destroyed, [alive] { alive->store(false); });
  }
  return alive;
}

void PosterMailbox::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (receiver_ == nullptr) return;
  tasks_.push_back(std::move(task));
  // While the lock is held the receiver cannot finish closing, so it is
  // alive here; a call still pending when it is destroyed is discarded with
  // its other events.
  QMetaObject::invokeMethod(receiver_, "take_next", Qt::QueuedConnection);
}

void PosterMailbox::run_next() {
  std::function<void()> task;
  {
    std::lock_guard lock(mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  task();
}

void PosterMailbox::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
  dropped.swap(tasks_);
}

PosterInbox::PosterInbox(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<PosterMailbox>(this)) {}

PosterInbox::~PosterInbox() {
  mailbox_->close();
}

void PosterInbox::take_next() {
  mailbox_->run_next();
}

}  // namespace nuvelta
