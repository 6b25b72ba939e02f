// Costs of the catalogue's hot path: rebuilding the grid, applying the
// filters and taking in a page. Run headless, on cores of its own (other
// work on the machine moves the figures):
//   taskset -c 8-10 build/release/bench/nuvelta_grid_bench
// The grid's benchmarks, at 100 to 100,000 records, end with one table of
// the medians of their three rounds and the load average when each row was
// taken; --benchmark_filter='BM_(RebuildGrid|RebuildGridNewRecords|StartOver|
// SearchKeystroke|ScrollFrame)/' gives the table alone.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench_window.h"
#include "catalogue/filters.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "catalogue/poster_queue.h"
#include "tiles/poster_target.h"
#include "kit/widgets.h"
#include "service/api_client.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"
#include "support/headless.h"

namespace nuvelta {
namespace {

// A record of realistic size: a 30-character title, a 200-character
// description; with a poster path unless told otherwise.
Json realistic_record(int id, bool with_poster = true) {
  static const char* const kGenres[] = {"Dramat", "Komedia",  "Akcja",  "Thriller",
                                        "Sci-Fi", "Animacja", "Horror", "Średniowiecze"};
  std::string title = "Tytuł filmu numer " + std::to_string(id) + " – wersja";
  title.resize(30, 'x');
  std::string description =
      "Opowieść o ludziach, którzy w małym mieście nad rzeką odkrywają tajemnicę sprzed lat. "
      "Każdy z nich ma coś do ukrycia, a prawda okazuje się bardziej zawiła, niż ktokolwiek "
      "przypuszczał. Film nr " +
      std::to_string(id);
  description.resize(200, '.');
  Json record = Json::object();
  record["id"] = id;
  record["title"] = title;
  record["description"] = description;
  record["genre"] = kGenres[id % 8];
  record["cost"] = id % 5 == 0 ? 0 : 15;
  record["plays"] = id * 7;
  record["views"] = id * 31;
  if (with_poster) record["poster_url"] = "posters/" + std::to_string(id % 60) + ".jpg";
  return record;
}

std::vector<MovieRef> realistic_movies(int count, int first_id = 1, bool with_posters = true) {
  std::vector<MovieRef> movies;
  movies.reserve(static_cast<std::size_t>(count));
  for (int id = first_id; id < first_id + count; ++id)
    movies.push_back(make_movie(realistic_record(id, with_posters)));
  return movies;
}

// One page of `count` realistic records, the only one.
Json catalogue_of(int count, int first_id = 1, bool with_posters = true) {
  Json records = Json::array();
  for (int id = first_id; id < first_id + count; ++id) {
    records.push_back(realistic_record(id, with_posters));
  }
  return {{"status", "ok"},
          {"data", records},
          {"pagination",
           {{"current_page", 1}, {"total_pages", 1}, {"per_page", count}, {"has_next_page", false}}}};
}

// One client for all benchmarks, made at first use; it is destroyed before
// the application object, as every window must be.
struct Client : bench::BenchWindow {
  Client()
      : BenchWindow([](AppOptions& options) {
          options.show_api_console = true;  // as a build with the console has it
        }) {}

  // The catalogue started over on `reply`, as a login does it.
  void start_over_on(const Json& reply) {
    service.reply_json("movies", reply);
    movies().start_over();
  }
  MovieGrid& grid() const { return *find<MovieGrid>("scrollable_frame"); }
};
std::unique_ptr<Client> shared_client;

Client& client() {
  if (!shared_client) shared_client = std::make_unique<Client>();
  return *shared_client;
}

// The record counts of the grid's benchmarks; a quick run (as ./test's
// smoke run has it) takes the small ones only.
bool quick() {
  return std::getenv("NUVELTA_GRID_BENCH_QUICK") != nullptr;
}
void record_counts(benchmark::internal::Benchmark* bench, bool with_posters) {
  for (const int records : {100, 1000, 10'000, 20'000, 100'000}) {
    if (quick() && records > 1000) continue;
    bench->Args({records, 0});
    if (with_posters) bench->Args({records, 1});
  }
}

QLineEdit& search_entry() {
  return *client().find<QLineEdit>("search_entry");
}

// Sets the search text and applies the filters at once, as the pause after
// typing does it.
void search_for(const QString& text) {
  search_entry().setText(text);
  client().movies().apply_filters();
  client().grid().ensure_layout();
}

// Paints what the grid's view shows, as the next frame on the screen.
void paint_frame() {
  QWidget* view = client().find("movies_canvas");
  static QImage canvas;
  if (canvas.size() != view->size()) canvas = QImage(view->size(), QImage::Format_RGB32);
  QPainter painter(&canvas);
  view->render(&painter);
}

// No record matches this search.
const QString kNoMatch = QStringLiteral("tego nie ma nigdzie");

// A rebuild as every page, pause in typing, genre choice and profile fetch
// makes it: the grid goes from another list (here an empty one, made while
// the timing is paused) to all the records, drawn before. The second
// argument says whether the records have posters, whose requests the tiles
// near the view start (the service here answers them with 404); without,
// the figure is the grid's own work.
void BM_RebuildGrid(benchmark::State& state) {
  Client& shared = client();
  search_for(QString());
  shared.start_over_on(catalogue_of(static_cast<int>(state.range(0)), 1, state.range(1) != 0));
  paint_frame();
  for (auto _ : state) {
    state.PauseTiming();
    search_for(kNoMatch);
    state.ResumeTiming();
    search_for(QString());
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
  search_for(QString());
}
BENCHMARK(BM_RebuildGrid)
    ->Apply([](benchmark::internal::Benchmark* bench) { record_counts(bench, true); })
    ->ArgNames({"records", "posters"})
    ->Repetitions(quick() ? 1 : 3)
    ->Unit(benchmark::kMillisecond);

// The same with records that the grid has never drawn: a new catalogue is
// taken in (with the timing paused) while a search lets none of it through,
// then the search is cleared.
void BM_RebuildGridNewRecords(benchmark::State& state) {
  Client& shared = client();
  int first = 1'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    search_for(kNoMatch);
    shared.start_over_on(
        catalogue_of(static_cast<int>(state.range(0)), first, state.range(1) != 0));
    first += static_cast<int>(state.range(0));
    state.ResumeTiming();
    search_for(QString());
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
}
BENCHMARK(BM_RebuildGridNewRecords)
    ->Apply([](benchmark::internal::Benchmark* bench) { record_counts(bench, true); })
    ->ArgNames({"records", "posters"})
    ->Repetitions(quick() ? 1 : 3)
    ->Unit(benchmark::kMillisecond);

// A whole start over on a new catalogue of one page, as a login makes it:
// the exchange on loopback, the reading of the reply, the taking in of the
// records and the grid rebuilt, with posters.
void BM_StartOver(benchmark::State& state) {
  Client& shared = client();
  search_for(QString());
  int first = 5'000'000;
  for (auto _ : state) {
    state.PauseTiming();
    const Json reply = catalogue_of(static_cast<int>(state.range(0)), first);
    first += static_cast<int>(state.range(0));
    shared.service.reply_json("movies", reply);
    state.ResumeTiming();
    shared.movies().start_over();
    shared.grid().ensure_layout();
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
}
BENCHMARK(BM_StartOver)
    ->Apply([](benchmark::internal::Benchmark* bench) { record_counts(bench, false); })
    ->ArgNames({"records", "posters"})
    ->Repetitions(quick() ? 1 : 3)
    ->Unit(benchmark::kMillisecond);

// One keystroke in the search field, from the filters to the first frame
// painted: by turns a letter that narrows the grid ("numer 1" to
// "numer 12") and the Backspace that widens it again.
void BM_SearchKeystroke(benchmark::State& state) {
  Client& shared = client();
  search_for(QString());
  shared.start_over_on(catalogue_of(static_cast<int>(state.range(0)), 1, state.range(1) != 0));
  search_for(QStringLiteral("numer 1"));
  paint_frame();
  bool longer = true;
  for (auto _ : state) {
    search_for(longer ? QStringLiteral("numer 12") : QStringLiteral("numer 1"));
    paint_frame();
    longer = !longer;
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
  search_for(QString());
}
BENCHMARK(BM_SearchKeystroke)
    ->Apply([](benchmark::internal::Benchmark* bench) { record_counts(bench, true); })
    ->ArgNames({"records", "posters"})
    ->Repetitions(quick() ? 1 : 3)
    ->Unit(benchmark::kMillisecond);

// One frame of scrolling down the grid by a wheel unit: the scroll, the
// posters near the view asked for (the service answers 404) and the frame
// painted. From the top to the end and back to the top.
void BM_ScrollFrame(benchmark::State& state) {
  Client& shared = client();
  search_for(QString());
  shared.start_over_on(catalogue_of(static_cast<int>(state.range(0)), 1, state.range(1) != 0));
  auto* view = shared.find<QAbstractScrollArea>("movies_canvas");
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(0);
  paint_frame();
  int step = std::max(1, view->viewport()->height() / 10);
  for (auto _ : state) {
    if (bar->value() >= bar->maximum()) step = -std::abs(step);
    if (bar->value() <= bar->minimum()) step = std::abs(step);
    bar->setValue(bar->value() + step);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    paint_frame();
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
}
BENCHMARK(BM_ScrollFrame)
    ->Apply([](benchmark::internal::Benchmark* bench) { record_counts(bench, true); })
    ->ArgNames({"records", "posters"})
    ->Repetitions(quick() ? 1 : 3)
    ->Unit(benchmark::kMillisecond);

// One poster request on the UI thread, as a tile that comes near the view
// makes it: the job built and handed to the queue. Each request withdraws
// the one before, which the workers then drop without a download.
class RequestTarget : public QObject, public PosterTarget {
 public:
  QObject* poster_owner() override { return this; }
  void show_poster(const QImage&) override {}
  void show_poster_text(const QString&) override {}
};

void BM_PosterRequest(benchmark::State& state) {
  bench::PosterLoading posters(client());
  RequestTarget target;
  const QString url =
      QString::fromStdString(client().service.root_url() + "/posters/1.jpg?request");
  const Json id = 7;
  for (auto _ : state) {
    posters.loader.load_poster(url, target, id, QSize(210, 298));
  }
  target.withdraw_poster();
  QTest::qWait(50);
}
BENCHMARK(BM_PosterRequest)->Unit(benchmark::kMicrosecond);

// A burst of 1,000 requests, as for a grid whose every tile comes into view
// at once; the figure is for one request. Between rounds the requests are
// withdrawn and the queue left to drop them.
void BM_PosterRequestBurst(benchmark::State& state) {
  bench::PosterLoading posters(client());
  constexpr int kBurst = 1000;
  std::vector<std::unique_ptr<RequestTarget>> targets;
  for (int i = 0; i < kBurst; ++i) targets.push_back(std::make_unique<RequestTarget>());
  const QString url =
      QString::fromStdString(client().service.root_url() + "/posters/1.jpg?request");
  const Json id = 7;
  for (auto _ : state) {
    for (auto& target : targets) posters.loader.load_poster(url, *target, id, QSize(210, 298));
    state.PauseTiming();
    for (auto& target : targets) target->withdraw_poster();
    while (PosterQueue::shared().counts().queued > 0 ||
           PosterQueue::shared().counts().downloading > 0) {
      QTest::qWait(2);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBurst);
}
BENCHMARK(BM_PosterRequestBurst)->Unit(benchmark::kMillisecond);

// Drawing what the grid shows after a rebuild.
void BM_PaintVisibleGrid(benchmark::State& state) {
  Client& shared = client();
  shared.start_over_on(catalogue_of(1000));
  QWidget* view = shared.find("movies_canvas");
  QImage canvas(view->size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&canvas);
    view->render(&painter);
  }
}
BENCHMARK(BM_PaintVisibleGrid)->Unit(benchmark::kMillisecond);

// Applying the filters to 10,000 records, without the rebuild.
void BM_ApplyFilters(benchmark::State& state) {
  const std::vector<MovieRef> movies = realistic_movies(10'000);
  const QString search = state.range(0) == 0   ? QString()
                         : state.range(0) == 1 ? QStringLiteral("  TAJEMNICĘ sprzed ")
                                               : QStringLiteral("nigdzie tego nie ma");
  const QString genre = state.range(1) == 0 ? kAllGenres : QStringLiteral("Dramat");
  CatalogueIndex index;
  index.sync(movies);  // kept up to date as pages come in
  for (auto _ : state) {
    index.sync(movies);
    benchmark::DoNotOptimize(index.filter(movies, search, genre));
  }
}
// Building the filter index of 10,000 records from scratch, which a start
// over of the catalogue needs (pages add to it as they come).
void BM_IndexCatalogue(benchmark::State& state) {
  const std::vector<MovieRef> movies = realistic_movies(10'000);
  for (auto _ : state) {
    CatalogueIndex index;
    index.sync(movies);
    benchmark::DoNotOptimize(index);
  }
}
BENCHMARK(BM_IndexCatalogue)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ApplyFilters)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);

// Taking in one page of five into a catalogue of 95, as the End key asks
// for it: the scroll, the load check, the exchange on loopback, the records,
// the genre menu, the filters and the rebuild. Page 1 brings the 95; the
// delayed fetch of the next one is due at once.
void BM_TakeInPage(benchmark::State& state) {
  bench::BenchWindow window([](AppOptions& options) {
    options.show_api_console = true;
    options.load_more_delay = std::chrono::milliseconds(0);
  });
  window.service.handle("movies", [](const testing::FakeService::Request& request) {
    const bool first = request.query_value("page") == "1";
    std::vector<Json> page;
    for (int id = first ? 1 : 96; id <= (first ? 95 : 100); ++id) {
      page.push_back(realistic_record(id));
    }
    testing::FakeService::Reply reply;
    reply.body = Json{{"status", "ok"},
                      {"data", page},
                      {"pagination",
                       {{"current_page", first ? 1 : 2},
                        {"total_pages", 40},
                        {"per_page", 5},
                        {"has_next_page", true}}}}
                     .dump();
    return reply;
  });
  for (auto _ : state) {
    state.PauseTiming();
    window.movies().start_over();
    QTest::qWait(10);
    state.ResumeTiming();
    window.press(Qt::Key_End);
    while (window.movies().feed().last_page() < 2) QTest::qWait(1);
  }
  state.counters["records"] = static_cast<double>(window.movies().feed().records().size());
}
BENCHMARK(BM_TakeInPage)->Unit(benchmark::kMillisecond);

// Reading the body of a page of 20,000 realistic records: with the reply's
// own parser (1), which keeps the digits of balances, and with the library's
// (0), for comparison.
void BM_ParseLongPage(benchmark::State& state) {
  static const std::string body = [] {
    Json page = {{"status", "ok"}, {"data", Json::array()}};
    for (int id = 1; id <= 20'000; ++id) page["data"].push_back(realistic_record(id));
    page["pagination"] = {
        {"current_page", 1}, {"total_pages", 1}, {"per_page", 20'000}, {"has_next_page", false}};
    return page.dump();
  }();
  const bool own = state.range(0) == 1;
  for (auto _ : state) {
    if (own) {
      benchmark::DoNotOptimize(parse_reply(body));
    } else {
      benchmark::DoNotOptimize(Json::parse(body, nullptr, /*allow_exceptions=*/false));
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_ParseLongPage)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// A reply of 50 MB that is not JSON, with the API console on: the exchange
// on loopback and its console line. The line shows the body's start only, so
// the pane never wraps megabytes.
void BM_NotJsonReplyOf50MB(benchmark::State& state) {
  Client& shared = client();
  testing::FakeService::Reply reply;
  reply.body = std::string(50'000'000, 'x');
  reply.content_type = "text/html";
  shared.service.reply("get_hot", reply);
  // The road to the service as the client has it, with the console on.
  bench::PosterLoading road(shared);
  for (auto _ : state) {
    benchmark::DoNotOptimize(road.gateway.call("get_hot"));
  }
}
BENCHMARK(BM_NotJsonReplyOf50MB)->Unit(benchmark::kMillisecond)->Iterations(3);

// The figures of the grid's benchmarks as one table: a row for each record
// count, the median of the rounds in each column, and the load average of
// the machine (over one minute) when the row's figures were taken.
class GridTable : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.aggregate_name == "median";
      if (run.run_type == Run::RT_Aggregate && !median) continue;
      const std::string name = run.run_name.function_name;
      const std::string args = run.run_name.args;
      const auto records = parse_arg(args, "records");
      const auto posters = parse_arg(args, "posters");
      if (records < 0) continue;
      const std::string column = column_of(name, posters);
      if (column.empty()) continue;
      // A median replaces the single rounds of its case.
      Cell& cell = cells_[{records, column}];
      if (median || !cell.median) {
        cell.ms = run.GetAdjustedRealTime();
        cell.median = median;
      }
      loads_[records] = load_average();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    static const char* const kColumns[] = {
        "rebuild, records drawn before", "rebuild, never drawn",
        "never drawn, with poster requests", "start over (exchange, reading, rebuild)",
        "search keystroke to first frame", "scroll, one frame"};
    std::string out = "\n| records |";
    for (const char* column : kColumns) out += std::string(" ") + column + " |";
    out += " load average |\n|---|";
    for (std::size_t i = 0; i < std::size(kColumns); ++i) out += "---|";
    out += "---|\n";
    for (const auto& [records, load] : loads_) {
      out += "| " + thousands(records) + " |";
      for (const char* column : kColumns) {
        const auto found = cells_.find({records, column});
        out += found == cells_.end() ? " – |" : " " + milliseconds(found->second.ms) + " |";
      }
      char text[32];
      std::snprintf(text, sizeof text, " %.2f |\n", load);
      out += text;
    }
    std::fputs(out.c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  struct Cell {
    double ms = 0;
    bool median = false;
  };

  static long parse_arg(const std::string& args, const std::string& key) {
    const std::size_t at = args.find(key + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(args.c_str() + at + key.size() + 1, nullptr, 10);
  }
  static std::string column_of(const std::string& name, long posters) {
    if (name == "BM_RebuildGrid") return posters == 0 ? "rebuild, records drawn before" : "";
    if (name == "BM_RebuildGridNewRecords")
      return posters == 0 ? "rebuild, never drawn" : "never drawn, with poster requests";
    if (name == "BM_StartOver") return "start over (exchange, reading, rebuild)";
    if (name == "BM_SearchKeystroke") return posters == 1 ? "search keystroke to first frame" : "";
    if (name == "BM_ScrollFrame") return posters == 1 ? "scroll, one frame" : "";
    return "";
  }
  static double load_average() {
    double load = 0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
      if (std::fscanf(file, "%lf", &load) != 1) load = 0;
      std::fclose(file);
    }
    return load;
  }
  static std::string thousands(long value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
      grouped += digits[i];
    }
    return grouped;
  }
  static std::string milliseconds(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, ms < 10 ? "%.2f ms" : ms < 100 ? "%.1f ms" : "%.0f ms", ms);
    return text;
  }

  std::map<std::pair<long, std::string>, Cell> cells_;
  std::map<long, double> loads_;
};

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  nuvelta::GridTable table;
  return nuvelta::bench::run_window_benchmarks(
      argc, argv, [] { nuvelta::shared_client.reset(); }, &table);
}
