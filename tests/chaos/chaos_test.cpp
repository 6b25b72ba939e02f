// A chaos run: a scripted service answers every exchange at random from a
// grammar of bad replies while a driver logs in and out, types searches,
// chooses genres, scrolls, opens windows, buys and plays. After every step
// the client must still hold together. The seed and the count are fixed, so
// a run can be repeated; longer runs by hand:
//   NUVELTA_CHAOS_SEED=7 NUVELTA_CHAOS_EXCHANGES=20000 nuvelta_chaos_tests
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "kit/widgets.h"
#include "bad_replies.h"
#include "catalogue/movie_grid.h"
#include "support/app_fixture.h"
#include "support/ui.h"
#include "title/details_window.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

std::uint32_t setting(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10)) : fallback;
}

// The peak resident memory of this process, in MiB.
long peak_memory_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  }
  return -1;
}

class ChaosTest : public AppTest {
 protected:
  void SetUp() override {
    service.handle_everything([this](const FakeService::Request& request) {
      std::lock_guard lock(mutex_);
      ++exchanges_;
      if (request.path == "/api.php") return replies_.api_reply(request.endpoint());
      return replies_.image_reply();
    });
    start([this](AppOptions& options) {
      options.api_connect_timeout = 200ms;
      options.api_read_timeout = 200ms;
      options.api_total_timeout = 800ms;
      options.poster_timeout = 200ms;
      options.poster_total_timeout = 800ms;
      options.search_delay = 20ms;
      options.load_more_delay = 20ms;
      options.hot_layout_delay = 20ms;
      options.vlc_path = "/nonexistent/vlc";
      options.programs = starts_;
    });
    root->show();
    // While an exchange is awaited, the window's local event loop runs: a
    // meddler acts then, at most once an exchange, as timers, queued calls,
    // the window system and accessibility tools may.
    QObject::connect(&meddler_, &QTimer::timeout, app, [this] {
      if (!app->exchange_in_progress()) {
        meddled_ = false;
      } else if (!meddled_ && meddle_pick(3) == 0) {
        meddled_ = true;
        meddle();
      }
    });
    meddler_.start(15);
  }

  // Everything here must either happen harmlessly now or wait until the
  // exchange has ended.
  void meddle() {
    switch (meddle_pick(9)) {
      case 0: root->resize(400 + meddle_pick(1500), 600 + meddle_pick(900)); break;
      case 1:
        for (auto* window : root->findChildren<MovieDetailsWindow*>()) window->close();
        break;
      case 2: app->fetch_movies(false, true); break;
      case 3: app->do_logout(); break;
      case 4: app->open_profile_tab(); break;
      case 5:
        if (!app->genre_options.isEmpty()) app->set_genre(app->genre_options.back());
        break;
      case 6: QTest::keyClicks(app->search_entry, QStringLiteral("e")); break;
      case 7: wheel(app->movies_canvas, -240); break;
      default: app->request_load_more(); break;
    }
  }
  int meddle_pick(int count) {
    return std::uniform_int_distribution<int>(0, count - 1)(meddle_random_);
  }

  int exchanges() {
    std::lock_guard lock(mutex_);
    return exchanges_;
  }

  // One random action of a user.
  void act() {
    switch (pick(11)) {
      case 0:
        app->entry_login->setText(QStringLiteral("chaos"));
        app->entry_password->setText(QStringLiteral("tajne"));
        app->do_login();
        break;
      case 1: app->do_logout(); break;
      case 2:
        type_into(app->search_entry, QString::fromStdString(std::string(pick(3), 'a' + pick(26))));
        pump(std::chrono::milliseconds(pick(60)));
        break;
      case 3:
        if (!app->genre_options.isEmpty()) {
          app->set_genre(app->genre_options[pick(static_cast<int>(app->genre_options.size()))]);
        }
        break;
      case 4:
        app->show_tab(app->tab_movies, app->btn_tab_movies);
        wheel(app->movies_canvas, (pick(2) == 0 ? -1 : 1) * 120 * (1 + pick(10)));
        break;
      case 5: open_some_window(); break;
      case 6: click(app->btn_tab_profile); break;
      case 7: root->resize(400 + pick(1500), 600 + pick(900)); break;
      case 8:
        for (auto* window : root->findChildren<MovieDetailsWindow*>()) window->close();
        break;
      case 9: app->fetch_movies(false, true); break;
      default: break;
    }
    pump(std::chrono::milliseconds(pick(30)));
  }

  void open_some_window() {
    if (app->all_movies.empty()) return;
    const MovieRef movie =
        app->all_movies[static_cast<std::size_t>(pick(static_cast<int>(app->all_movies.size())))];
    app->open_movie_details(movie->json());
    auto windows = root->findChildren<MovieDetailsWindow*>();
    if (windows.isEmpty()) return;
    MovieDetailsWindow* window = windows.back();
    const char* button = pick(2) == 0 ? "btn_buy" : "btn_open";
    if (QWidget* target = window->findChild<QWidget*>(QString::fromLatin1(button))) {
      click(target);
    }
  }

  // What must hold after every step, whatever the service said.
  void check_invariants(int step) {
    ASSERT_FALSE(app->is_loading) << "step " << step;
    // Nothing that ran while an exchange was awaited even asked for another.
    // (The service cannot tell: it goes on answering requests that the
    // client has given up on.)
    ASSERT_FALSE(console().contains(QStringLiteral("wymiana z API już trwa"))) << "step " << step;
    ASSERT_EQ(app->pending_load_more, app->delayed_fetch_armed()) << "step " << step;
    ASSERT_EQ(app->loaded_movie_ids.size(), app->all_movies.size()) << "step " << step;
    for (const MovieRef& movie : app->all_movies) {
      ASSERT_TRUE(app->loaded_movie_ids.contains(movie->identity())) << "step " << step;
    }
    for (const auto& request : service.requests()) {
      if (request.path == "/api.php") continue;
      ASSERT_FALSE(request.header("Authorization").has_value())
          << "a poster request carried the token: " << request.path;
    }
    service.clear_requests();
  }

  int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(driver_); }

  std::mutex mutex_;
  BadReplies replies_{setting("NUVELTA_CHAOS_SEED", 20261218)};
  int exchanges_ = 0;
  std::mt19937 driver_{setting("NUVELTA_CHAOS_SEED", 20261218) + 1};
  std::shared_ptr<StartRecorder> starts_ = std::make_shared<StartRecorder>();
  QTimer meddler_;
  bool meddled_ = false;
  std::mt19937 meddle_random_{setting("NUVELTA_CHAOS_SEED", 20261218) + 2};
  UrlRecorder browser_{{QStringLiteral("http"), QStringLiteral("https")}};
};

TEST_F(ChaosTest, ClientHoldsTogetherThroughBadReplies) {
  const int target = static_cast<int>(setting("NUVELTA_CHAOS_EXCHANGES", 2000));
  int step = 0;
  while (exchanges() < target) {
    act();
    check_invariants(step++);
    if (HasFatalFailure()) return;
    ASSERT_LT(step, 50 * target) << "the driver stopped causing exchanges";
  }
  const long peak = peak_memory_mib();
  RecordProperty("steps", step);
  RecordProperty("peak_memory_mib", static_cast<int>(peak));
  std::printf("chaos: %d exchanges in %d steps, peak memory %ld MiB\n", exchanges(), step, peak);
  EXPECT_LT(peak, 1536) << "memory grew without bound";
}

}  // namespace
}  // namespace nuvelta::testing
