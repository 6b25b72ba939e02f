#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

#include "app/nuvelta_app.h"
#include "support/fake_service.h"

namespace nuvelta::bench {

// A client on a shown window, talking to a scripted service, with the movies
// tab in front: what the window benchmarks measure.
struct BenchWindow {
  // `adjust` may change the options before the client is built.
  explicit BenchWindow(const std::function<void(AppOptions&)>& adjust = {});

  testing::FakeService service;
  std::unique_ptr<QMainWindow> root;
  NuveltaApp* app = nullptr;  // owned by the window
};

// The main of a window benchmark: the headless screen, the application
// object, the benchmarks; then `release`, which destroys every window the
// benchmarks made, before the application object goes.
int run_window_benchmarks(int argc, char** argv, const std::function<void()>& release);

}  // namespace nuvelta::bench
