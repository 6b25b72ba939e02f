// The poster queue: bounded downloads and decodes, first come first served,
// requests nobody waits for dropped, and results carried to the receiver's
// thread only while it lives.
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "catalogue/poster_budget.h"
#include "catalogue/poster_queue.h"
#include "poster_fixtures.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;

// What the jobs of a test delivered, in order.
struct Results {
  // Guards order and errors, which the delivering threads write while the test's own thread waits.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> order;
  // Holds failed results only, in order of arrival and without their index, so it can be shorter
  // than order.
  std::vector<std::string> errors;

  // The index and its error go in under one lock, so a waiter that sees the count reached also
  // sees the errors of those results.
  void add(int index, const PosterImageResult& result) {
    std::lock_guard lock(mutex);
    order.push_back(index);
    if (!result.ok()) errors.push_back(result.error);
    changed.notify_all();
  }
  // Counts from the start of the test, not from the last call: a second wait after four results
  // asks for 5, not 1. Returns false if the limit passes first, so a stuck queue fails the test
  // instead of hanging it.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return order.size() >= count; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return order.size();
  }
};

// Builds a job that needs no network: the download ignores the URL and hands back `bytes` with an
// empty error, which means success. `results` is captured by reference and must outlive the
// delivery. Tests replace single callbacks afterwards.
PosterJob job_for(int index, Results& results, std::string bytes,
                  std::shared_ptr<const std::atomic<bool>> wanted = nullptr) {
  PosterJob job;
  job.url = "http://127.0.0.1/" + std::to_string(index) + ".jpg";
  job.width = 210;
  job.height = 298;
  job.wanted = std::move(wanted);
  job.download = [bytes = std::move(bytes)](const std::string&) {
    return PosterDownload{bytes, {}};
  };
  job.deliver = [&results, index](const PosterImageResult& result) { results.add(index, result); };
  return job;
}

// A gate that holds downloads until it is opened.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  // Counts arrivals and never goes down, even once the gate has let them through.
  int waiting = 0;

  // The arrival is counted and announced before blocking, so wait_for_waiting can tell that a
  // worker really stands here. The gate is never closed again; later callers pass straight
  // through.
  void pass() {
    std::unique_lock lock(mutex);
    ++waiting;
    // Workers and the test wait on the same condition variable with different predicates, so all
    // of them have to be woken.
    opened_cv.notify_all();
    opened_cv.wait(lock, [&] { return opened; });
  }
  bool wait_for_waiting(int count) {
    std::unique_lock lock(mutex);
    return opened_cv.wait_for(lock, 10s, [&] { return waiting >= count; });
  }
  void open() {
    std::lock_guard lock(mutex);
    opened = true;
    opened_cv.notify_all();
  }
};

// Counts the decodes that have begun and holds each until `count` of them
// have (or a generous time has passed), so that the decodes the queue lets
// run together are seen together however late their threads are scheduled.
struct DecodeMeeting {
  explicit DecodeMeeting(int count) : count(count) {}

  void begin() {
    std::unique_lock lock(mutex);
    ++begun;
    met.notify_all();
    // The outcome is ignored on purpose: if too few decodes ever run together, each goes on after
    // the limit and the test's checks on the peak fail. Since `begun` never falls, decodes after
    // the first `count` do not wait.
    met.wait_for(lock, 20s, [&] { return begun >= count; });
  }

  const int count;
  std::mutex mutex;
  std::condition_variable met;
  int begun = 0;
};

TEST(PosterQueue, NeverRunsMoreThanItsBoundsAndFinishesEverything) {
  struct Bounds {
    int downloads;
    int decodes;
  };
  const std::string jpeg = poster_fixture("photo.jpg");
  // The last pair has more decode slots than downloads. Threads are bounded by the downloads, so
  // at most min(8, 2) = 2 decodes can run there.
  for (const Bounds bounds : {Bounds{8, 2}, Bounds{4, 3}, Bounds{2, 8}}) {
    PosterQueue queue(bounds.downloads, bounds.decodes);
    Results results;
    constexpr int kJobs = 48;
    for (int i = 0; i < kJobs; ++i) queue.submit(job_for(i, results, jpeg));
    ASSERT_TRUE(results.wait_for(kJobs)) << results.size();
    const PosterQueue::Counts counts = queue.counts();
    EXPECT_LE(counts.peak_decoding, std::min(bounds.decodes, bounds.downloads));
    EXPECT_LE(counts.peak_downloading, bounds.downloads);
    EXPECT_LE(counts.threads, bounds.downloads);
    // Shows that the counter moves at all; the upper bounds above would also hold for a peak stuck
    // at zero.
    EXPECT_GE(counts.peak_decoding, 1);
    // Read straight after the last result arrives, so this relies on the queue having counted a
    // delivery by the time it calls deliver.
    EXPECT_EQ(counts.delivered, static_cast<std::uint64_t>(kJobs));
    // The message is evaluated only when the check fails, and then errors is not empty, so front()
    // has an element to return.
    EXPECT_TRUE(results.errors.empty()) << results.errors.front();
  }
}

// Many decodes that could all run at once are held to the decode bound.
TEST(PosterQueue, DecodesWaitForAFreeSlot) {
  PosterQueue queue(12, 2);
  Results results;
  Gate gate;
  DecodeMeeting meeting(2);
  const std::string jpeg = poster_fixture("photo.jpg");
  for (int i = 0; i < 12; ++i) {
    PosterJob job = job_for(i, results, jpeg);
    job.download = [&gate, jpeg](const std::string&) {
      gate.pass();
      return PosterDownload{jpeg, {}};
    };
    // The first decode stays in the meeting until a second begins, so the overlap does not depend
    // on how fast a decode is.
    job.decode = [&meeting](const std::string& body) {
      meeting.begin();
      return make_poster_picture(body, 210, 298);
    };
    queue.submit(std::move(job));
  }
  // All twelve downloads are in progress at once; then they all end.
  ASSERT_TRUE(gate.wait_for_waiting(12));
  EXPECT_EQ(queue.counts().downloading, 12);
  gate.open();
  ASSERT_TRUE(results.wait_for(12));
  // An exact match is possible because the meeting forces two decodes to overlap, while twelve
  // finished downloads press for a third.
  EXPECT_EQ(queue.counts().peak_decoding, 2);
}

TEST(PosterQueue, ServesRequestsInTheOrderTheyCame) {
  // With one download and one decode at a time nothing can overtake, so the order of delivery is
  // the order of submission.
  PosterQueue queue(1, 1);
  Results results;
  const std::string png = poster_fixture("wide.png");
  for (int i = 0; i < 10; ++i) queue.submit(job_for(i, results, png));
  ASSERT_TRUE(results.wait_for(10));
  EXPECT_EQ(results.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Downloads end in any order; decodes then go in the order of the requests,
// so that the tiles made first are shown first.
TEST(PosterQueue, DecodesInTheOrderAskedForWhateverOrderDownloadsEnd) {
  // Four downloads let every request be in progress at once; the single decode slot makes the
  // finished ones queue up.
  PosterQueue queue(4, 1);
  auto results = std::make_shared<Results>();
  const std::string png = poster_fixture("wide.png");
  // Shared with the workers, and opened whatever happens, so that no worker
  // is left waiting on them.
  auto gates = std::make_shared<std::array<Gate, 5>>();  // downloads 0-3, first decode
  // A failed ASSERT returns from the test early. This object is declared after the queue, so it is
  // destroyed first and opens the gates before the queue's destructor runs.
  struct OpenAtEnd {
    std::shared_ptr<std::array<Gate, 5>> gates;
    ~OpenAtEnd() {
      for (Gate& gate : *gates) gate.open();
    }
  } open_at_end{gates};
  Gate& first_decode = (*gates)[4];
  auto order = std::make_shared<std::pair<std::mutex, std::vector<int>>>();
  for (int i = 0; i < 4; ++i) {
    PosterJob job = job_for(i, *results, png);
    job.download = [gates, i, png](const std::string&) {
      // Request 0 skips its gate, so its decode takes the only slot while the others are still
      // downloading.
      if (i != 0) (*gates)[static_cast<std::size_t>(i)].pass();
      return PosterDownload{png, {}};
    };
    job.decode = [gates, order, i](const std::string& body) {
      if (i == 0) (*gates)[4].pass();
      {
        // The order is noted when a decode gets going, after request 0 has passed its gate, and
        // not when its result is delivered.
        std::lock_guard lock(order->first);
        order->second.push_back(i);
      }
      return make_poster_picture(body, 10, 10);
    };
    // Replaces the callback from job_for, which holds a plain reference, with one that shares
    // ownership of the results.
    job.deliver = [results, i](const PosterImageResult& result) { results->add(i, result); };
    queue.submit(std::move(job));
  }
  // Polls for up to about two seconds (1000 times 2 ms) and returns the count it ended on, so a
  // failed check shows the real number.
  const auto wait_for_waiting = [&](int count) {
    for (int i = 0; i < 1000 && queue.counts().waiting_to_decode < count; ++i) {
      std::this_thread::sleep_for(2ms);
    }
    return queue.counts().waiting_to_decode;
  };
  // 0 holds the only decode slot; then 3 is downloaded, then 2, then 1.
  ASSERT_TRUE(first_decode.wait_for_waiting(1));
  // Each download must be seen waiting for a decode before the next gate opens, which fixes the
  // arrival order as 3, 2, 1. The count goes from 0 to 1, 2 and 3, since request 0 is already
  // decoding and does not count.
  for (const int i : {3, 2, 1}) {
    const int before = queue.counts().waiting_to_decode;
    (*gates)[static_cast<std::size_t>(i)].open();
    ASSERT_EQ(wait_for_waiting(before + 1), before + 1) << i;
  }
  // Freeing the slot makes the queue choose among three waiting bodies; first come by arrival
  // would give 3, 2, 1 instead of 1, 2, 3.
  first_decode.open();
  ASSERT_TRUE(results->wait_for(4));
  std::lock_guard lock(order->first);
  EXPECT_EQ(order->second, (std::vector<int>{0, 1, 2, 3}));
}

TEST(PosterQueue, DropsRequestsNobodyWaitsForBeforeTheirDownload) {
  PosterQueue queue(1, 1);
  Results results;
  Gate gate;
  std::atomic<int> downloads{0};
  const std::string png = poster_fixture("wide.png");
  PosterJob first = job_for(0, results, png);
  first.download = [&](const std::string&) {
    ++downloads;
    gate.pass();
    return PosterDownload{png, {}};
  };
  queue.submit(std::move(first));
  ASSERT_TRUE(gate.wait_for_waiting(1));
  // While the only slot is busy, three requests come; two lose their
  // receiver before the slot frees.
  std::vector<std::shared_ptr<std::atomic<bool>>> wanted;
  for (int i = 1; i <= 3; ++i) {
    wanted.push_back(std::make_shared<std::atomic<bool>>(true));
    PosterJob job = job_for(i, results, png, wanted.back());
    job.download = [&, png](const std::string&) {
      ++downloads;
      return PosterDownload{png, {}};
    };
    queue.submit(std::move(job));
  }
  // Index 0 belongs to job 1 and index 2 to job 3, so job 2 is the one still wanted.
  wanted[0]->store(false);
  wanted[2]->store(false);
  gate.open();
  ASSERT_TRUE(results.wait_for(2));
  // Only the two wanted ones were fetched and delivered.
  std::this_thread::sleep_for(50ms);
  // The pause before this gives job 3, last in line, time to be dropped, or to show up here if it
  // were not.
  EXPECT_EQ(results.order, (std::vector<int>{0, 2}));
  EXPECT_EQ(downloads.load(), 2);
  EXPECT_EQ(queue.counts().dropped, 2u);
}

TEST(PosterQueue, DropsARequestGivenUpDuringItsDownload) {
  PosterQueue queue(2, 2);
  Results results;
  auto wanted = std::make_shared<std::atomic<bool>>(true);
  PosterJob job = job_for(0, results, {}, wanted);
  const std::string png = poster_fixture("wide.png");
  job.download = [wanted, png](const std::string&) {
    wanted->store(false);  // the label went away meanwhile
    return PosterDownload{png, {}};
  };
  queue.submit(std::move(job));
  // A dropped job delivers nothing that could be waited for, so the counter is polled for up to
  // about a second.
  for (int i = 0; i < 200 && queue.counts().dropped == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(queue.counts().dropped, 1u);
  // Giving up a request is silent: deliver is not called, not even with an error.
  EXPECT_EQ(results.size(), 0u);
}

TEST(PosterQueue, DownloadAndDecodeFailuresAreDelivered) {
  PosterQueue queue(2, 2);
  Results results;
  PosterJob failed_download = job_for(0, results, {});
  failed_download.download = [](const std::string&) {
    return PosterDownload{{}, "HTTP 404 Not Found"};
  };
  queue.submit(std::move(failed_download));
  PosterJob thrown = job_for(1, results, {});
  // The return type is spelled out because a body that only throws would be deduced as returning
  // void.
  thrown.download = [](const std::string&) -> PosterDownload {
    throw std::runtime_error("out of sockets");
  };
  queue.submit(std::move(thrown));
  // The download succeeds here and no decode is set, so the failure comes from the queue's own
  // decoding.
  queue.submit(job_for(2, results, "<html></html>"));
  ASSERT_TRUE(results.wait_for(3));
  std::vector<std::string> errors = results.errors;
  // Two workers may deliver in any order, so the messages are sorted. The capital H sorts first;
  // the "not an image" message has to sort after "out of sockets" for the checks below to match.
  std::sort(errors.begin(), errors.end());
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0], "HTTP 404 Not Found");
  EXPECT_EQ(errors[1], "out of sockets");
  EXPECT_NE(errors[2].find("not an image"), std::string::npos);
}

TEST(PosterQueue, IdleWorkersEnd) {
  PosterQueue queue(4, 2, 30ms);
  Results results;
  for (int i = 0; i < 4; ++i) queue.submit(job_for(i, results, poster_fixture("wide.png")));
  ASSERT_TRUE(results.wait_for(4));
  // Allows about a second, far more than the 30 ms of idling after which a worker ends.
  for (int i = 0; i < 200 && queue.counts().threads > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(queue.counts().threads, 0);
  // Work that comes later starts new ones.
  queue.submit(job_for(4, results, poster_fixture("wide.png")));
  EXPECT_TRUE(results.wait_for(5));
}

// Tasks posted to this thread run only while its events are processed, and no event loop runs in
// these tests. Nothing reports a timeout, so callers must check the outcome themselves.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done() && std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(1ms);
  }
}

TEST(PosterMailbox, RunsTasksOnTheReceiversThreadInOrder) {
  auto inbox = std::make_unique<PosterInbox>();
  std::vector<int> ran;
  bool on_main = true;
  const QThread* main_thread = QThread::currentThread();
  // The worker only posts; `ran` and `on_main` are touched by the tasks, on the receiver's thread,
  // and so need no lock.
  std::thread worker([mailbox = inbox->mailbox(), &ran, &on_main, main_thread] {
    for (int i = 0; i < 5; ++i) {
      mailbox->post([&ran, &on_main, main_thread, i] {
        // Once false it stays false, so a single task on the wrong thread is enough to fail the
        // test.
        on_main = on_main && QThread::currentThread() == main_thread;
        ran.push_back(i);
      });
    }
  });
  worker.join();
  EXPECT_TRUE(ran.empty());  // nothing runs until the loop is free
  pump_until([&] { return ran.size() == 5; });
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(on_main);
}

TEST(PosterMailbox, DropsTasksOnceTheReceiverIsGone) {
  auto inbox = std::make_unique<PosterInbox>();
  std::shared_ptr<PosterMailbox> mailbox = inbox->mailbox();
  int ran = 0;
  mailbox->post([&ran] { ++ran; });  // pending when the receiver goes
  inbox.reset();
  // The second case, a post made after the receiver has gone. The shared pointer keeps the mailbox
  // itself valid for the call.
  std::thread([mailbox, &ran] { mailbox->post([&ran] { ++ran; }); }).join();
  // Gives a task that was wrongly kept the chance to run, so that zero means dropped and not
  // merely still pending.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ran, 0);
}

TEST(PosterLiveness, FollowsItsOwner) {
  auto owner = std::make_unique<QObject>();
  const auto alive = liveness_of(owner.get());
  EXPECT_TRUE(alive->load());
  // The flag is shared and can still be read after its owner is destroyed.
  owner.reset();
  EXPECT_FALSE(alive->load());
  // Without an owner there is still a flag to read, and it is false from the start.
  EXPECT_FALSE(liveness_of(nullptr)->load());
}

// A window's poster, asked for while the grid's backlog waits, goes ahead of
// it; of several such, the newest first.
TEST(PosterQueue, UrgentJobsGoAheadOfTheBacklog) {
  PosterQueue queue(1, 1);
  Results results;
  Gate gate;
  const std::string png = poster_fixture("wide.png");
  PosterJob first = job_for(0, results, png);
  first.download = [&gate, png](const std::string&) {
    gate.pass();
    return PosterDownload{png, {}};
  };
  queue.submit(std::move(first));
  ASSERT_TRUE(gate.wait_for_waiting(1));
  const auto submit = [&](int index, bool urgent) {
    PosterJob job = job_for(index, results, png);
    job.urgent = urgent;
    queue.submit(std::move(job));
  };
  // Job 0 holds the only slot, so all seven of these are waiting before the queue has to choose.
  for (int i = 1; i <= 4; ++i) submit(i, false);
  submit(10, true);
  submit(5, false);
  submit(11, true);
  gate.open();
  ASSERT_TRUE(results.wait_for(8));
  // Job 11 came after 10 and goes before it, while the ordinary jobs keep their order: 5 stays
  // behind 4 although it was submitted between the two urgent ones.
  EXPECT_EQ(results.order, (std::vector<int>{0, 11, 10, 1, 2, 3, 4, 5}));
}

// What a decode takes is estimated before it starts; decodes run together
// only while their estimates fit the budget, one alone whatever its size.
TEST(PosterQueue, DecodesStayWithinTheBudget) {
  const std::string jpeg = poster_fixture("photo.jpg");
  const std::uint64_t each = estimate_decode(jpeg, 210, 298).bytes;
  ASSERT_GT(each, 0u);
  struct Case {
    std::uint64_t budget;
    int most_at_once;
  };
  // With an estimate of 100 bytes the budgets would be 250, 300 and 50. Two fit in 250 and a third
  // does not; three fill 300 exactly, so reaching the budget is allowed; none fits in 50, yet one
  // still runs alone.
  for (const Case c : {Case{each * 2 + each / 2, 2}, Case{each * 3, 3}, Case{each / 2, 1}}) {
    // Eight slots of each kind are more than any case lets run, so the budget is what limits the
    // decodes.
    PosterQueue queue(8, 8, kPosterWorkerIdle, c.budget);
    Results results;
    std::mutex mutex;
    int running = 0;
    int most = 0;
    DecodeMeeting meeting(c.most_at_once);
    for (int i = 0; i < 12; ++i) {
      PosterJob job = job_for(i, results, jpeg);
      job.decode = [&](const std::string& body) {
        {
          std::lock_guard lock(mutex);
          most = std::max(most, ++running);
        }
        meeting.begin();
        // Keeps the decodes running a little after they have met, so that one too many would have
        // time to start and raise `most`.
        std::this_thread::sleep_for(20ms);
        {
          std::lock_guard lock(mutex);
          --running;
        }
        return make_poster_picture(body, 210, 298);
      };
      queue.submit(std::move(job));
    }
    ASSERT_TRUE(results.wait_for(12));
    EXPECT_TRUE(results.errors.empty()) << results.errors.front();
    EXPECT_EQ(most, c.most_at_once) << c.budget;
    const PosterQueue::Counts counts = queue.counts();
    EXPECT_EQ(counts.peak_decoding, c.most_at_once);
    // A decode that runs alone may exceed the budget, as in the last case, so the byte bound
    // applies only to the others.
    if (c.most_at_once > 1) {
      EXPECT_LE(counts.peak_decoding_bytes, c.budget);
    }
    EXPECT_EQ(counts.decoding_bytes, 0u);
  }
}

// The header of a PNG of `width` x `height` RGB pixels, and no pixels.
std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  // The length is given because the literal contains zero bytes, which would otherwise end the
  // string early: 8 bytes of signature, 4 of chunk length and 4 of chunk type.
  std::string out("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  for (const std::uint32_t value : {width, height}) {
    // PNG stores numbers with the highest byte first: 7000 is 0x1B58 and becomes 00 00 1B 58.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  }
  // Five bytes finish the header, 8 bits per channel and RGB among them, and four zeros stand
  // where the checksum goes. None is computed, so this serves for reading the size; the tests that
  // use it bring their own decode.
  out += std::string("\x08\x02\0\0\0\0\0\0\0", 9);
  return out;
}

TEST(PosterQueue, RefusesAnImageTooLargeToDecodeWithoutDecodingIt) {
  PosterQueue queue(2, 2);
  Results results;
  std::atomic<int> decodes{0};
  PosterJob job = job_for(0, results, png_header_only(7000, 7000));
  // Should never be called: the size in the header is enough to refuse the image, and the refusal
  // reaches the receiver as an ordinary error.
  job.decode = [&decodes](const std::string&) {
    ++decodes;
    return PosterImageResult{};
  };
  queue.submit(std::move(job));
  ASSERT_TRUE(results.wait_for(1));
  ASSERT_EQ(results.errors.size(), 1u);
  EXPECT_NE(results.errors[0].find("too large"), std::string::npos) << results.errors[0];
  EXPECT_NE(results.errors[0].find("7000 x 7000"), std::string::npos) << results.errors[0];
  EXPECT_EQ(decodes.load(), 0);
  EXPECT_EQ(queue.counts().refused, 1u);
}

// Once a burst of large decodes is over, the memory is handed back; small
// ones do not bother.
TEST(PosterQueue, HandsMemoryBackAfterABurst) {
  // A budget of 2^40 bytes holds nothing back, so all four decodes may overlap.
  PosterQueue queue(4, 4, kPosterWorkerIdle, std::uint64_t{1} << 40);
  Results results;
  // Returns a valid picture of one pixel and allocates next to nothing, so what sets the two
  // rounds apart is the size their headers claim.
  const auto tiny = [](const std::string&) {
    PosterImageResult result;
    result.picture.width = 1;
    result.picture.height = 1;
    result.picture.rgb.assign(3, 0);
    return result;
  };
  for (int i = 0; i < 4; ++i) {
    PosterJob job = job_for(i, results, png_header_only(100, 100));
    job.decode = tiny;
    queue.submit(std::move(job));
  }
  ASSERT_TRUE(results.wait_for(4));
  EXPECT_EQ(queue.counts().trims, 0u);
  for (int i = 4; i < 8; ++i) {
    PosterJob job = job_for(i, results, png_header_only(3000, 3000));  // about 54 MB each
    job.decode = tiny;
    queue.submit(std::move(job));
  }
  ASSERT_TRUE(results.wait_for(8));
  const PosterQueue::Counts counts = queue.counts();
  EXPECT_GE(counts.trims, 1u);
  // How often the decodes fall idle depends on scheduling: four that overlap make one burst, four
  // that run one after another can make four.
  EXPECT_LE(counts.trims, 4u);
}

TEST(PosterQueue, WiredInBounds) {
  EXPECT_EQ(kPosterDownloads, 16);
  // hardware_concurrency may return 0 when the number is unknown; there must still be one slot.
  EXPECT_EQ(poster_decode_slots(),
            static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
}

}  // namespace
}  // namespace nuvelta
