#pragma once

#include <QMainWindow>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "app/nuvelta_app.h"
#include "catalogue/poster_loader.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "support/fake_service.h"

namespace nuvelta {
class HotSection;
class MoviesTab;
}  // namespace nuvelta

namespace nuvelta::bench {

// A client on a shown window, talking to a scripted service, with the movies
// tab in front: what the window benchmarks measure. They drive it as a user
// does, and through the features' own public operations.
struct BenchWindow {
  // `adjust` may change the options before the client is built.
  explicit BenchWindow(const std::function<void(AppOptions&)>& adjust = {});

  // The control or feature of kind T that the window calls `name`.
  template <typename T = QWidget>
  T* find(const char* name) const {
    return root->findChild<T*>(QString::fromLatin1(name));
  }
  MoviesTab& movies() const;
  HotSection& hot() const;
  // Logs in as a user does, with the service's reply `reply`.
  void log_in(const Json& reply);
  // A key pressed where the window has its focus.
  void press(Qt::Key key) const;

  testing::FakeService service;
  std::unique_ptr<QMainWindow> root;
  NuveltaApp* app = nullptr;  // owned by the window
  AppOptions options;
};

// The program's poster loader on its own, with the options of `window`.
struct PosterLoading {
  explicit PosterLoading(const BenchWindow& window);

  Session session;
  ServiceGateway gateway;
  QueuedPosterLoader loader;
};

// The main of a window benchmark: the headless screen, the application
// object, the benchmarks; then `release`, which destroys every window the
// benchmarks made, before the application object goes.
// A `reporter`, when given, shows the figures in place of the console's own.
int run_window_benchmarks(int argc, char** argv, const std::function<void()>& release,
                          benchmark::BenchmarkReporter* reporter = nullptr);

}  // namespace nuvelta::bench
