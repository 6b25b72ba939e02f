// The poster loader under load, against a scriptable service on loopback
// serving 1000 x 1500 photographic JPEGs. Run headless:
//   build/release/bench/nuvelta_poster_load_bench
//
// BM_TwoThousandPosters: 2,000 requests started at once. Reports the peak
// resident memory of the process during the run (target 512 MiB), how many
// labels ended with their poster or with the failure text (all of them),
// and the longest time the UI thread did not get back to its event loop
// (target 50 ms).
//
// BM_VisibleFirst: after a rebuild of 1,000 tiles, the time until the
// posters of the visible tiles are all shown, against the same after a
// rebuild of only those tiles (target: a ratio of 2 at most).
#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kit/widgets.h"
#include "bench_window.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "tiles/tile_view.h"
#include "catalogue/poster_queue.h"
#include "tiles/poster_target.h"
#include "poster_samples.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"
#include "support/headless.h"

namespace nuvelta {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kVariants = 4;  // distinct source pictures, served under many URLs

// With NUVELTA_POSTER_LOAD_BENCH_QUICK set (as the tests run it, under the
// sanitizers too) every case runs on a tenth of the posters and a fifth of
// the tiles: the same paths, not the figures.
bool quick() {
  return std::getenv("NUVELTA_POSTER_LOAD_BENCH_QUICK") != nullptr;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's resident memory at its peak since the last reset, in MiB.
double peak_rss_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

void reset_peak_rss() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// One client on a shown window, and a service with the posters; made at
// first use and destroyed before the application object.
struct Client : bench::BenchWindow {
  Client() {
    for (int v = 0; v < kVariants; ++v) {
      const auto rgba = bench::photographic_rgba(1000, 1500, 100 + static_cast<std::uint64_t>(v));
      testing::FakeService::Reply reply;
      reply.content_type = "image/jpeg";
      reply.body = bench::encode_jpeg(rgba, 1000, 1500);
      service.serve("/posters/" + std::to_string(v) + ".jpg", reply);
    }
  }

  // A poster URL unique to `n`.
  std::string poster_path(int n) const {
    return "posters/" + std::to_string(n % kVariants) + ".jpg?n=" + std::to_string(n);
  }
};
std::unique_ptr<Client> shared_client;

Client& client() {
  if (!shared_client) shared_client = std::make_unique<Client>();
  return *shared_client;
}

// Watches the UI thread: the longest gap between two turns of its loop.
class StallWatch {
 public:
  StallWatch() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const Clock::time_point now = Clock::now();
      longest_ = std::max(longest_, now - last_);
      last_ = now;
    });
  }
  void start() {
    last_ = Clock::now();
    longest_ = {};
    timer_.start();
  }
  // A stretch of UI work that the timer cannot see into is timed by hand.
  void note(Clock::duration busy) { longest_ = std::max(longest_, busy); }
  double longest_ms() const { return std::chrono::duration<double, std::milli>(longest_).count(); }

 private:
  QTimer timer_;
  Clock::time_point last_;
  Clock::duration longest_{};
};

class Label : public QObject, public PosterTarget {
 public:
  QObject* poster_owner() override { return this; }
  void show_poster(const QImage& image) override {
    image_ = image;
    done = true;
  }
  void show_poster_text(const QString& text) override {
    text_ = text;
    image_ = QImage();
    done = true;
  }
  bool shown() const { return image_.size() == QSize(210, 298); }
  bool failed() const { return text_ == QStringLiteral("Plakat niedostępny"); }

  bool done = false;
  QImage image_;
  QString text_;
};

bool queue_idle() {
  const PosterQueue::Counts counts = PosterQueue::shared().counts();
  return counts.queued == 0 && counts.downloading == 0 && counts.decoding == 0;
}

void wait_for_idle_queue() {
  const auto until = Clock::now() + 120s;
  while (!queue_idle() && Clock::now() < until) QTest::qWait(5);
  QTest::qWait(20);
}

void BM_TwoThousandPosters(benchmark::State& state) {
  Client& shared = client();
  bench::PosterLoading posters(shared);
  const int requests = quick() ? 200 : 2000;
  for (auto _ : state) {
    wait_for_idle_queue();
    std::vector<std::unique_ptr<Label>> labels;
    labels.reserve(requests);
    for (int i = 0; i < requests; ++i) labels.push_back(std::make_unique<Label>());
    reset_peak_rss();
    StallWatch watch;
    watch.start();
    const Clock::time_point started = Clock::now();
    for (int i = 0; i < requests; ++i) {
      posters.loader.load_poster(
          QString::fromStdString(shared.service.root_url() + "/" + shared.poster_path(i)),
          *labels[static_cast<std::size_t>(i)], i, QSize(210, 298));
    }
    const double submit_ms = ms_since(started);
    watch.note(Clock::now() - started);
    const auto until = Clock::now() + 300s;
    std::size_t finished = 0;
    while (Clock::now() < until) {
      QTest::qWait(5);
      finished = static_cast<std::size_t>(std::count_if(
          labels.begin(), labels.end(), [](const auto& label) { return label->done; }));
      if (finished == labels.size()) break;
    }
    const double total_ms = ms_since(started);
    state.SetIterationTime(total_ms / 1000.0);
    const auto shown = std::count_if(labels.begin(), labels.end(),
                                     [](const auto& label) { return label->shown(); });
    const auto failed = std::count_if(labels.begin(), labels.end(),
                                      [](const auto& label) { return label->failed(); });
    state.counters["peak_rss_mib"] = peak_rss_mib();
    state.counters["rss_target_mib"] = 512;
    state.counters["longest_ui_stall_ms"] = watch.longest_ms();
    state.counters["stall_target_ms"] = 50;
    state.counters["submit_ms"] = submit_ms;
    state.counters["shown"] = static_cast<double>(shown);
    state.counters["failed"] = static_cast<double>(failed);
    state.counters["unfinished"] = static_cast<double>(labels.size() - finished);
    state.counters["posters_per_s"] = requests / (total_ms / 1000.0);
  }
}
BENCHMARK(BM_TwoThousandPosters)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Records with a poster each, numbered from `first`.
std::vector<Json> records(const Client& shared, int count, int first) {
  std::vector<Json> movies;
  for (int id = first; id < first + count; ++id) {
    Json record = Json::object();
    record["id"] = id;
    record["title"] = "Film " + std::to_string(id);
    record["description"] = "Opis filmu " + std::to_string(id);
    record["genre"] = "Dramat";
    record["cost"] = 10;
    record["plays"] = id;
    record["poster_url"] = shared.poster_path(id);
    movies.push_back(record);
  }
  return movies;
}

// The grid started over on `movies`, the only page of the catalogue.
void show_catalogue(Client& shared, const std::vector<Json>& movies) {
  shared.service.reply_json(
      "movies", Json{{"status", "ok"},
                     {"data", movies},
                     {"pagination",
                      {{"current_page", 1}, {"total_pages", 1}, {"has_next_page", false}}}});
  shared.movies().start_over();
}

// The tiles at least partly inside the visible part of the grid's view.
std::vector<const PaintedTile*> visible_tiles(const Client& shared) {
  std::vector<const PaintedTile*> visible;
  const auto* view = shared.find<TileView>("movies_canvas");
  const auto* grid = shared.find<MovieGrid>("scrollable_frame");
  const int top = view->view_start();
  const int bottom = top + view->height();
  for (const PaintedTile* tile : grid->tiles()) {
    const QRect frame = grid->tile_frame(tile->position());
    if (frame.bottom() >= top && frame.top() < bottom) visible.push_back(tile);
  }
  return visible;
}

// Rebuilds the grid with `movies` and times until the tiles visible after
// the rebuild show their posters; the rest is then left to finish.
double time_visible(Client& shared, const std::vector<Json>& movies, std::size_t* count,
                    double* rebuild_ms = nullptr) {
  wait_for_idle_queue();
  const Clock::time_point started = Clock::now();
  show_catalogue(shared, movies);
  if (rebuild_ms != nullptr) *rebuild_ms = ms_since(started);
  const std::vector<const PaintedTile*> visible = visible_tiles(shared);
  *count = visible.size();
  const auto until = Clock::now() + 60s;
  while (Clock::now() < until) {
    if (std::none_of(visible.begin(), visible.end(), [](const PaintedTile* tile) {
          return tile->poster_text() == QStringLiteral("Ładowanie plakatu...");
        })) {
      break;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  const double took = ms_since(started);
  // Drop the rest: the next rebuild replaces every tile.
  show_catalogue(shared, {});
  return took;
}

void BM_VisibleFirst(benchmark::State& state) {
  Client& shared = client();
  std::vector<double> crowded;
  std::vector<double> alone;
  std::vector<double> rebuilds;
  std::size_t visible = 0;
  // The same records each time, as every page of the catalogue rebuilds the
  // grid from the records it already has; their texts are measured once.
  const std::vector<Json> many = records(shared, quick() ? 200 : 1000, 10'000);
  show_catalogue(shared, many);
  for (auto _ : state) {
    double rebuild = 0;
    const double with_many = time_visible(shared, many, &visible, &rebuild);
    rebuilds.push_back(rebuild);
    const std::vector<Json> few(many.begin(),
                                many.begin() + static_cast<std::ptrdiff_t>(visible));
    std::size_t visible_alone = 0;
    const double with_few = time_visible(shared, few, &visible_alone);
    crowded.push_back(with_many);
    alone.push_back(with_few);
    state.SetIterationTime(with_many / 1000.0);
  }
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  state.counters["visible_tiles"] = static_cast<double>(visible);
  state.counters["visible_ms_after_1000"] = median(crowded);
  state.counters["visible_ms_alone"] = median(alone);
  state.counters["rebuild_1000_ms"] = median(rebuilds);
  state.counters["ratio"] = median(crowded) / median(alone);
  state.counters["ratio_target"] = 2;
}
BENCHMARK(BM_VisibleFirst)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  return nuvelta::bench::run_window_benchmarks(argc, argv, [] { nuvelta::shared_client.reset(); });
}
