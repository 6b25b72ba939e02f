// Costs of the catalogue's hot path: rebuilding the grid, applying the
// filters and taking in a page. Run headless:
//   build/release/bench/nuvelta_grid_bench --benchmark_repetitions=10
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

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

// A rebuild as every page, pause in typing, genre choice and profile fetch
// makes it: the old tiles destroyed, the new ones made and laid out. The
// second argument says whether the records have posters, whose requests
// the tiles near the view start (the service here answers them with 404);
// without, the figure is the grid's own work.
void BM_RebuildGrid(benchmark::State& state) {
  Client& shared = client();
  // The first layout measures the records' texts.
  shared.start_over_on(catalogue_of(static_cast<int>(state.range(0)), 1, state.range(1) != 0));
  for (auto _ : state) {
    shared.movies().apply_filters();
    shared.grid().ensure_layout();
  }
  state.counters["tiles"] = static_cast<double>(shared.grid().tile_count());
}
BENCHMARK(BM_RebuildGrid)
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->ArgNames({"records", "posters"})
    ->Unit(benchmark::kMillisecond);

// The same with records never drawn before, whose texts must be measured:
// a start over on a new catalogue, with its exchange on loopback and the
// taking in of its records.
void BM_RebuildGridNewRecords(benchmark::State& state) {
  Client& shared = client();
  int first = 100'000;
  for (auto _ : state) {
    state.PauseTiming();
    shared.service.reply_json(
        "movies", catalogue_of(static_cast<int>(state.range(0)), first, state.range(1) != 0));
    first += static_cast<int>(state.range(0));
    state.ResumeTiming();
    shared.movies().start_over();
    shared.grid().ensure_layout();
  }
}
BENCHMARK(BM_RebuildGridNewRecords)
    ->ArgsProduct({{100, 1000}, {0, 1}})
    ->ArgNames({"records", "posters"})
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

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  return nuvelta::bench::run_window_benchmarks(argc, argv, [] { nuvelta::shared_client.reset(); });
}
