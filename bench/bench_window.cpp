/*
 * Builds the client window that benchmarks measure and runs them within one QApplication's
 * lifetime.
 */
#include "bench_window.h"

#include <QApplication>
#include <QTest>

#include <benchmark/benchmark.h>

#include "kit/widgets.h"
#include "support/fake_dialogs.h"
#include "support/headless.h"

namespace nuvelta::bench {

BenchWindow::BenchWindow(const std::function<void(AppOptions&)>& adjust) {
  service.reply_json("movies", testing::empty_catalogue_page());
  AppOptions options;
  options.base_url = service.base_url();
  options.dialogs = std::make_shared<testing::FakeDialogs>();
  // Runs after the defaults are set, so it can replace them; calling an empty function would
  // throw.
  if (adjust) adjust(options);
  root = std::make_unique<QMainWindow>();
  app = new NuveltaApp(root.get(), options);
  root->show();
  (void)QTest::qWaitForWindowExposed(root.get());
  QTest::qWait(300);  // the guest's first page
  app->show_tab(app->tab_movies, app->btn_tab_movies);
}

int run_window_benchmarks(int argc, char** argv, const std::function<void()>& release) {
  // Qt picks its platform while QApplication is constructed, so this must come first.
  testing::use_headless_screen();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows; leftovers end the run before any benchmark
  // starts.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (release) release();
  return 0;
}

}  // namespace nuvelta::bench
