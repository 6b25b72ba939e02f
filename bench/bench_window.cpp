/*
 * Drives the application's main window for benchmarks with simulated clicks and keys, answering
 * its requests with canned replies. Constructing a BenchWindow shows the window and clicks the
 * movies tab; log_in and press then act on that same window. Windows need the QApplication that
 * run_window_benchmarks creates, so build them only while it runs.
 */
#include "bench_window.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <benchmark/benchmark.h>

#include "catalogue/movies_tab.h"
#include "hot/hot_section.h"
#include "kit/widgets.h"
#include "support/fake_dialogs.h"
#include "support/headless.h"

namespace nuvelta::bench {

BenchWindow::BenchWindow(const std::function<void(AppOptions&)>& adjust) {
  service.reply_json("movies", testing::empty_catalogue_page());
  options.base_url = service.base_url();
  options.dialogs = std::make_shared<testing::FakeDialogs>();
  // Runs after the defaults are set and before the app receives them, so a caller can override
  // either one.
  if (adjust) adjust(options);
  root = std::make_unique<QMainWindow>();
  app = new NuveltaApp(root.get(), options);
  root->show();
  (void)QTest::qWaitForWindowExposed(root.get());
  QTest::qWait(300);  // the guest's first page
  QTest::mouseClick(find("btn_tab_movies"), Qt::LeftButton);
}

MoviesTab& BenchWindow::movies() const {
  return *find<MoviesTab>("tab_movies");
}

HotSection& BenchWindow::hot() const {
  return *find<HotSection>("hot_wrapper");
}

void BenchWindow::log_in(const Json& reply) {
  // Registered before the form is submitted, so the login request finds its answer ready.
  service.reply_json("login", reply);
  QTest::mouseClick(find("btn_tab_login"), Qt::LeftButton);
  for (const char* name : {"entry_login", "entry_password"}) {
    auto* entry = find<QLineEdit>(name);
    entry->setFocus();
    entry->clear();
    QTest::keyClicks(entry, QStringLiteral("ola"));
  }
  QTest::mouseClick(find("btn_login"), Qt::LeftButton);
}

void BenchWindow::press(Qt::Key key) const {
  QWidget* focus = root->focusWidget();
  // With no focused child, the key goes to the window itself.
  QTest::keyClick(focus != nullptr ? focus : root.get(), key);
}

// The loader takes the gateway, so the class must declare gateway first.
PosterLoading::PosterLoading(const BenchWindow& window)
    : gateway(service_options(window.options), session),
      loader(poster_options(window.options), gateway) {}

int run_window_benchmarks(int argc, char** argv, const std::function<void()>& release,
                          benchmark::BenchmarkReporter* reporter) {
  // Qt picks its platform plugin when QApplication is constructed, so this comes first.
  testing::use_headless_screen();
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (reporter != nullptr) {
    benchmark::RunSpecifiedBenchmarks(reporter);
  } else {
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  // QApplication is still alive here, so widgets kept between benchmarks can be destroyed; the
  // early return above skips this.
  if (release) release();
  return 0;
}

}  // namespace nuvelta::bench
