// nuvelta_server: the reference service of the Nuvelta client.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/http_service.h"
#include "core/options.h"
#include "core/password_checkers.h"

namespace {

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace nuvelta::server;

  // Its lines reach a log file or a pipe one at a time, as they are printed:
  // whoever reads the start-up lines (./run, tests) sees each once it is
  // written, not when a buffer fills.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  // A helper that checks passwords for a running server (see
  // core/password_checkers.h).
  if (argc == 2 && argv[1] == kPasswordCheckerArgument) {
    return run_password_checker(kPasswordCheckerFd);
  }

  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const ParsedOptions parsed = parse_options(arguments, NUVELTA_SERVER_MEDIA_DIR);
  if (!parsed.options) {
    (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.text;
    return parsed.exit_code;
  }
  const ServerOptions& options = *parsed.options;

  std::filesystem::path database;
  if (options.db) {
    database = *options.db;
  } else if (auto path = default_database_path(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"))) {
    database = *path;
  } else {
    std::cerr << "nuvelta_server: neither XDG_DATA_HOME nor HOME is set; pass --db FILE\n";
    return 2;
  }

  // SIGINT and SIGTERM are taken by one thread with sigwait, never by a
  // handler, so stopping runs as ordinary code. Blocked here, before any
  // thread starts, so that every thread inherits the mask.
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that hangs up mid-answer must cost a failed write, not the process.
  signal(SIGPIPE, SIG_IGN);

  try {
    HttpService service(options, database, std::cout);
    std::cout << "nuvelta_server listening on " << service.api_url() << std::endl;

    std::atomic<bool> finished = false;
    std::thread signal_waiter([&] {
      int received = 0;
      sigwait(&signals, &received);
      if (finished) return;
      std::cout << "nuvelta_server: stopping" << std::endl;
      // The server may not be listening yet; ask again until it has stopped.
      while (!finished) {
        service.stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });

    const bool ran = service.run();
    finished = true;
    pthread_kill(signal_waiter.native_handle(), SIGTERM);  // wakes it if still waiting
    signal_waiter.join();
    if (!ran) {
      std::cerr << "nuvelta_server: the server stopped with an error\n";
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "nuvelta_server: " << error.what() << '\n';
    return 1;
  }
}
