// Costs of the hot section with long rows: drawing both rows anew, a whole
// fetch over loopback, and painting and scrolling a row. Run headless:
//   build/release/bench/nuvelta_hot_bench --benchmark_repetitions=5
#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <string>

#include "bench_window.h"
#include <QWheelEvent>

#include "hot/hot_row.h"
#include "hot/hot_section.h"
#include "tiles/tile_view.h"
#include "support/fake_dialogs.h"
#include "support/fake_service.h"
#include "support/headless.h"

namespace nuvelta {
namespace {

// A record of realistic size: a 40-character title, a 200-character description.
Json hot_record(int id) {
  std::string title = "Tytuł gorącego filmu numer " + std::to_string(id) + " – wersja";
  title.resize(40, 'x');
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
  record["genre"] = "Dramat";
  record["cost"] = 15;
  record["plays"] = id * 7;
  record["views"] = id * 31;
  record["poster_url"] = "posters/" + std::to_string(id % 60) + ".jpg";
  return record;
}

Json hot_reply(int count) {
  Json list = Json::array();
  for (int id = 1; id <= count; ++id) list.push_back(hot_record(id));
  return Json{{"status", "ok"}, {"data", {{"most_watched", list}, {"trending", list}}}};
}

// One client for all benchmarks, logged in so that the hot section is
// placed; it is destroyed before the application object.
struct Client : bench::BenchWindow {
  Client() : BenchWindow([](AppOptions& options) { options.show_api_console = true; }) {
    service.reply_json("get_hot", hot_reply(0));
    log_in(Json{{"status", "ok"},
                {"token", "token"},
                {"user", {{"username", "ola"}, {"credits", 100}}}});
    QTest::qWait(200);  // the section is laid out
  }
  HotRow& row(const char* name) const { return *find<HotRow>(name); }
  TileView& view(const char* name) const { return *find<TileView>(name); }
};
std::unique_ptr<Client> shared_client;

Client& client() {
  if (!shared_client) shared_client = std::make_unique<Client>();
  return *shared_client;
}

// Drawing both rows anew, `range(0)` records each, with the first paint of
// what shows. The rows are drawn by a fetch, whose exchange on loopback and
// reading of the reply the figure includes (BM_FetchHot has them alone at
// the larger sizes).
void BM_RenderHotRows(benchmark::State& state) {
  Client& shared = client();
  const int count = static_cast<int>(state.range(0));
  shared.service.reply_json("get_hot", hot_reply(count));
  for (auto _ : state) {
    shared.hot().fetch_hot();
    shared.view("hot_canvas_1").viewport()->repaint();
    shared.view("hot_canvas_2").viewport()->repaint();
  }
  state.counters["tiles"] = static_cast<double>(shared.row("hot_frame_1").tile_count() +
                                                shared.row("hot_frame_2").tile_count());
}
// The record counts of the rows; a quick run (as ./test's smoke run has
// it) takes the small ones only.
void record_counts(benchmark::internal::Benchmark* bench, std::initializer_list<int> counts) {
  const bool quick = std::getenv("NUVELTA_GRID_BENCH_QUICK") != nullptr;
  for (const int records : counts) {
    if (!quick || records <= 1000) bench->Arg(records);
  }
}

BENCHMARK(BM_RenderHotRows)
    ->Apply([](benchmark::internal::Benchmark* bench) {
      record_counts(bench, {10, 100, 1000, 10'000, 20'000, 100'000});
    })
    ->Unit(benchmark::kMillisecond);

// The whole of fetch_hot: the exchange on loopback, the reading, the records
// and the drawing of both rows.
void BM_FetchHot(benchmark::State& state) {
  Client& shared = client();
  shared.service.reply_json("get_hot", hot_reply(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    shared.hot().fetch_hot();
    shared.view("hot_canvas_1").viewport()->repaint();
  }
  state.counters["bytes"] =
      static_cast<double>(hot_reply(static_cast<int>(state.range(0))).dump().size());
}
BENCHMARK(BM_FetchHot)
    ->Apply([](benchmark::internal::Benchmark* bench) {
      record_counts(bench, {100, 1000, 10'000, 20'000, 100'000});
    })
    ->Unit(benchmark::kMillisecond);

// One turn of Shift and the wheel in the middle of a row of 10,000: the step
// and the repaint of the row area.
void BM_ScrollLongRow(benchmark::State& state) {
  Client& shared = client();
  shared.service.reply_json("get_hot", hot_reply(10'000));
  shared.hot().fetch_hot();
  TileView& view = shared.view("hot_canvas_1");
  // To the middle of the row, by Shift and the wheel.
  QScrollBar* bar = view.horizontalScrollBar();
  const auto turn = [&view](int delta) {
    const QPoint centre = view.rect().center();
    QWheelEvent event(centre, view.mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(QApplication::widgetAt(view.mapToGlobal(centre)), &event);
  };
  while (bar->value() < bar->maximum() / 2) turn(-120);
  int direction = 1;
  for (auto _ : state) {
    turn(-120 * direction);
    direction = -direction;
    view.viewport()->repaint();
  }
}
BENCHMARK(BM_ScrollLongRow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  return nuvelta::bench::run_window_benchmarks(argc, argv, [] { nuvelta::shared_client.reset(); });
}
