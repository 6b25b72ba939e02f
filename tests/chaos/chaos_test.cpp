// A chaos run: a scripted service answers every exchange at random from a
// grammar of bad replies while a driver logs in and out, types searches,
// chooses genres, scrolls, opens windows, buys and plays. After every step
// the client must still hold together. The seed and the count are fixed, so
// a run can be repeated; longer runs by hand:
//   NUVELTA_CHAOS_SEED=7 NUVELTA_CHAOS_EXCHANGES=20000 nuvelta_chaos_tests
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMainWindow>
#include <QMenu>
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
#include "catalogue/movies_tab.h"
#include "tiles/tile_view.h"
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
      if (!app->service().in_progress()) {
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
      // What a screen reader's actions and the genre menu do meanwhile.
      case 2: press_action(find("btn_login")); break;
      case 3: press_action(find("btn_logout_top")); break;
      case 4: press_action(find("btn_tab_profile")); break;
      case 5: genre_entries().back()->trigger(); break;
      case 6: QTest::keyClicks(find<QLineEdit>("search_entry"), QStringLiteral("e")); break;
      case 7: wheel(find<TileView>("movies_canvas"), -240); break;
      default:
        if (QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(&grid())->child(0)) {
          tile->actionInterface()->doAction(QStringLiteral("Szczegóły"));
        }
        break;
    }
  }
  static void press_action(QWidget* widget) {
    QAccessible::queryAccessibleInterface(widget)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
  }
  QList<QAction*> genre_entries() const { return find<QMenu>("genre_menu_widget")->actions(); }
  void log_in_by_click() {
    click(find("btn_tab_login"));
    type_into(find<QLineEdit>("entry_login"), QStringLiteral("chaos"));
    type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
    click(find("btn_login"));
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
      case 0: log_in_by_click(); break;
      case 1: click(find("btn_logout_top")); break;
      case 2:
        click(find("btn_tab_movies"));
        type_into(find<QLineEdit>("search_entry"),
                  QString::fromStdString(std::string(pick(3), 'a' + pick(26))));
        pump(std::chrono::milliseconds(pick(60)));
        break;
      case 3: {
        click(find("btn_tab_movies"));
        const QList<QAction*> entries = genre_entries();
        entries[pick(static_cast<int>(entries.size()))]->trigger();
        break;
      }
      case 4:
        click(find("btn_tab_movies"));
        wheel(find<TileView>("movies_canvas"), (pick(2) == 0 ? -1 : 1) * 120 * (1 + pick(10)));
        break;
      case 5: open_some_window(); break;
      case 6: click(find<FlatButton>("btn_tab_profile")); break;
      case 7: root->resize(400 + pick(1500), 600 + pick(900)); break;
      case 8:
        for (auto* window : root->findChildren<MovieDetailsWindow*>()) window->close();
        break;
      case 9:
        // The keys take the view to the end of the grid, which asks for more.
        click(find("btn_tab_movies"));
        QTest::keyClick(root->focusWidget() != nullptr ? root->focusWidget() : root.get(),
                        Qt::Key_End);
        break;
      default: break;
    }
    pump(std::chrono::milliseconds(pick(30)));
  }

  // A click on a tile of the grid, and on a button of the window it opens.
  void open_some_window() {
    if (grid().tile_count() == 0) return;
    click(find("btn_tab_movies"));
    const int position = pick(grid().tile_count());
    click_at(&grid(), grid().parts_at(position).poster.center());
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
    ASSERT_FALSE(movies().feed().loading()) << "step " << step;
    // Nothing that ran while an exchange was awaited even asked for another.
    // (The service cannot tell: it goes on answering requests that the
    // client has given up on.)
    ASSERT_FALSE(console().contains(QStringLiteral("wymiana z API już trwa"))) << "step " << step;
    const CatalogueFeed& feed = movies().feed();
    ASSERT_EQ(feed.load_more_pending(), movies().delayed_fetch_armed()) << "step " << step;
    ASSERT_EQ(feed.loaded_ids().size(), feed.records().size()) << "step " << step;
    for (const MovieRef& movie : feed.records()) {
      ASSERT_TRUE(feed.loaded_ids().contains(movie->identity())) << "step " << step;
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
