// The window against a real X server (a private Xvfb) while it waits for the
// service: another window covers part of it and goes, and the area must show
// the window again at once; a real click and a real key press made during
// the wait act only after it. Without Xvfb the tests are skipped.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <optional>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "kit/widgets.h"
#include "service/exchange_wait.h"
#include "service/service_gateway.h"
#include "support/app_fixture.h"
#include "support/held_exchange.h"
#include "support/ui.h"
#include "tiles/tile_view.h"
#include "title/details_window.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::FakeService;
using testing::pump;
using testing::wait_until;

constexpr auto kReplyDelay = 2000ms;

// The display of the private X server, or empty without one.
std::string x_display;

// The private X server's process; it goes with this one, also when this one
// ends by quick_exit (as the client does when its window is closed).
pid_t x_server_pid = -1;

void stop_x_server() {
  if (x_server_pid > 0) {
    ::kill(x_server_pid, SIGTERM);
    ::waitpid(x_server_pid, nullptr, 0);
    x_server_pid = -1;
  }
}

// A private X server for this process.
class PrivateXServer {
 public:
  PrivateXServer() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with this process also when it crashes or is
      // killed, which no destructor or exit handler sees.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      // The server keeps none of this process's files open (a death test's
      // status pipe among them), so that their readers see them end.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != pipe_ends[1]) ::close(fd);
      }
      const std::string fd = std::to_string(pipe_ends[1]);
      // No window manager and no backing store: what covered a window stays
      // on the screen until the window draws itself again.
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1300x24",
               "-nolisten", "tcp", "-br", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipe_ends[1]);
    if (pid_ < 0) return;
    x_server_pid = pid_;
    std::at_quick_exit(stop_x_server);
    std::string number;
    char c = 0;
    while (::read(pipe_ends[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(pipe_ends[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~PrivateXServer() { stop_x_server(); }
  PrivateXServer(const PrivateXServer&) = delete;
  PrivateXServer& operator=(const PrivateXServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A connection of its own to the X server, usable from any one thread: it
// puts plain windows on the screen and reads back what the screen shows.
class XProbe {
 public:
  XProbe() : connection_(xcb_connect(x_display.c_str(), nullptr)) {
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  }
  ~XProbe() { xcb_disconnect(connection_); }
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // The screen's pixels in the rectangle, as 0xRRGGBB, row by row.
  std::vector<std::uint32_t> grab(const QRect& rect) {
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                      static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), ~0U),
        nullptr);
    std::vector<std::uint32_t> pixels;
    if (reply == nullptr) return pixels;
    const int length = xcb_get_image_data_length(reply);
    const std::uint8_t* data = xcb_get_image_data(reply);
    for (int i = 0; i + 3 < length; i += 4) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + i, 4);
      pixels.push_back(pixel & 0xffffffU);
    }
    std::free(reply);
    return pixels;
  }

  // A window of one colour over everything at `rect`.
  xcb_window_t cover(const QRect& rect, std::uint32_t rgb) {
    const xcb_window_t window = xcb_generate_id(connection_);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen_->root,
                      static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                      static_cast<std::uint16_t>(rect.width()),
                      static_cast<std::uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, window);
    sync();
    return window;
  }

  void uncover(xcb_window_t window) {
    xcb_destroy_window(connection_, window);
    sync();
  }

  // What a window manager does when the user drags a window's edge.
  void resize(xcb_window_t window, int width, int height) {
    const std::uint32_t values[] = {static_cast<std::uint32_t>(width),
                                    static_cast<std::uint32_t>(height)};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    sync();
  }

  // What a window manager sends when the user closes a window.
  void ask_to_close(xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&message));
    sync();
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }

  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_screen_t* screen_ = nullptr;
};

constexpr std::uint32_t kCoverColour = 0xff00ff;

class X11WaitTest : public AppTest {
 protected:
  void SetUp() override {
    if (x_display.empty()) GTEST_SKIP() << "Xvfb is not available";
    service.reply("forgot_password", delayed({{"status", "ok"}, {"message", "Wysłano"}}));
    dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
    start_and_settle();
    root->move(0, 0);
    ASSERT_TRUE(wait_until([this] { return root->pos() == QPoint(0, 0); }));
    pump(300ms);
  }

  static FakeService::Reply delayed(const Json& body) {
    FakeService::Reply reply;
    reply.body = body.dump();
    reply.delay = kReplyDelay;
    return reply;
  }

  QRect on_screen(QWidget* widget, const QSize& size) const {
    QRect rect(QPoint(), size);
    rect.moveCenter(widget->mapToGlobal(widget->rect().center()));
    return rect;
  }
};

// The exchanges the window waits for: a password reset, a login and a page
// of the catalogue.
enum class Exchange { Reset, Login, Page };

class X11ExchangeTest : public X11WaitTest, public ::testing::WithParamInterface<Exchange> {
 protected:
  void run_exchange() {
    switch (GetParam()) {
      case Exchange::Reset: testing::click(find<FlatButton>("lbl_forgot_password")); break;
      case Exchange::Login:
        service.reply("login", delayed({{"status", "ok"},
                                        {"token", "t0k3n"},
                                        {"user", {{"username", "ola"}, {"credits", 5}}}}));
        log_in_by_click();
        break;
      case Exchange::Page:
        // The login's own answer comes at once; the catalogue it fetches
        // anew takes its time, while the login tab is still in front.
        service.reply_json("login", {{"status", "ok"},
                                     {"token", "t0k3n"},
                                     {"user", {{"username", "ola"}, {"credits", 5}}}});
        service.reply("movies", delayed(testing::catalogue_page(1, 1, {testing::movie_record(1)})));
        log_in_by_click();
        break;
    }
  }
  void log_in_by_click() {
    testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
    testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
    testing::click(find<FlatButton>("btn_login"));
  }
  std::size_t requests_of_the_exchange() const {
    switch (GetParam()) {
      case Exchange::Reset: return service.requests_for("forgot_password").size();
      case Exchange::Login: return service.requests_for("login").size();
      case Exchange::Page: return service.requests_for("movies").size();
    }
    return 0;
  }
};

TEST_P(X11ExchangeTest, WindowCoveredUncoveredAndResizedDuringTheWaitIsAlwaysDrawn) {
  // 28 x 28 pixels across the login button and its surroundings.
  const QRect sampled = on_screen(find<FlatButton>("btn_login"), QSize(28, 28));
  const QRect covered = sampled.adjusted(-90, -40, 90, 40);
  const QSize larger(1100, 1260);
  // A piece of the area that the window gains when it grows.
  const QRect gained(1000, 600, 28, 28);
  const auto window = static_cast<xcb_window_t>(root->winId());
  XProbe probe;
  const std::vector<std::uint32_t> before = probe.grab(sampled);
  ASSERT_EQ(before.size(), 784u);
  const std::size_t requests_before = requests_of_the_exchange();

  std::vector<std::uint32_t> while_covered;
  std::vector<std::uint32_t> after_uncovering;
  std::vector<std::uint32_t> gained_after_resize;
  std::thread other_window([&] {
    XProbe other;
    std::this_thread::sleep_for(300ms);
    const xcb_window_t cover = other.cover(covered, kCoverColour);
    std::this_thread::sleep_for(400ms);
    while_covered = other.grab(sampled);
    other.uncover(cover);
    std::this_thread::sleep_for(100ms);
    after_uncovering = other.grab(sampled);
    other.resize(window, larger.width(), larger.height());
    std::this_thread::sleep_for(200ms);
    gained_after_resize = other.grab(gained);
  });
  run_exchange();
  other_window.join();

  EXPECT_EQ(requests_of_the_exchange(), requests_before + 1);
  ASSERT_EQ(while_covered, std::vector<std::uint32_t>(784, kCoverColour));
  EXPECT_EQ(after_uncovering, before);
  // The window grew and drew its background out to the new edge while the
  // reply was still on its way.
  EXPECT_EQ(gained_after_resize, std::vector<std::uint32_t>(784, 0x0a0a0a));
}

INSTANTIATE_TEST_SUITE_P(Exchanges, X11ExchangeTest,
                         ::testing::Values(Exchange::Reset, Exchange::Login, Exchange::Page),
                         [](const ::testing::TestParamInfo<Exchange>& exchange) {
                           switch (exchange.param) {
                             case Exchange::Reset: return std::string("Reset");
                             case Exchange::Login: return std::string("Login");
                             case Exchange::Page: return std::string("Page");
                           }
                           return std::string();
                         });

TEST_F(X11WaitTest, RealClickAndKeyDuringTheWaitActOnlyAfterIt) {
  root->activateWindow();
  find<QLineEdit>("entry_login")->setFocus();
  ASSERT_TRUE(wait_until(
      [this] { return find<QLineEdit>("entry_login")->hasFocus() && root->isActiveWindow(); }));
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  auto* movies_entry = find<FlatButton>("btn_tab_movies");
  const QPoint menu_entry = movies_entry->mapToGlobal(movies_entry->rect().center());

  std::thread user([&] {
    std::this_thread::sleep_for(300ms);
    const std::string click = "xdotool key q mousemove --sync " + std::to_string(menu_entry.x()) +
                              " " + std::to_string(menu_entry.y()) + " click 1";
    EXPECT_EQ(std::system(click.c_str()), 0);
  });
  QString text_during;
  QWidget* tab_during = nullptr;
  QObject timers;
  QTimer::singleShot(1200ms, &timers, [&] {
    text_during = find<QLineEdit>("entry_login")->text();
    tab_during = front_tab();
  });
  // Asked for as a screen reader asks, so that the focus stays in the entry.
  QAccessible::queryAccessibleInterface(find<FlatButton>("lbl_forgot_password"))
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  user.join();

  EXPECT_EQ(text_during, QStringLiteral("ola"));
  EXPECT_EQ(tab_during, find<PanelFrame>("tab_login"));
  // Once the exchange has ended, the key is typed and then the click
  // changes the tab.
  ASSERT_TRUE(wait_until(
      [this] { return find<QLineEdit>("entry_login")->text() == QStringLiteral("olaq"); }));
  ASSERT_TRUE(wait_until([this] { return front_tab() == find("tab_movies"); }));
}

// What a user does with the real pointer and keyboard, through the X server.
void xdotool(const std::string& arguments) {
  EXPECT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

std::string at(const QPoint& global) {
  return "mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y());
}

// The window while the user acts on it during a wait that the test ends: the
// user's input goes through the X server, and the service answers once the
// window has taken it all in.
class X11HeldInputTest : public X11WaitTest {
 protected:
  // A catalogue of 40 titles on one page.
  void SetUp() override {
    std::vector<Json> records;
    for (int id = 1; id <= 40; ++id) records.push_back(testing::movie_record(id));
    service.reply_json("movies", testing::catalogue_page(1, 1, records));
    X11WaitTest::SetUp();
  }
  void during_the_wait(testing::Gate& gate, std::vector<testing::WaitStep> steps) {
    testing::during_the_wait(app->service(), gate, &timers_, std::move(steps));
  }
  // Once this much input has come to the window during the wait.
  std::function<bool()> came(std::size_t pieces) const {
    return [this, pieces] { return app->service().held_input_tally().came >= pieces; };
  }
  bool all_delivered() const {
    return !app->service().in_progress() && app->service().held_input() == 0;
  }
  void reset_behind(testing::Gate& gate) {
    service.handle("forgot_password", gate.answer({{"status", "ok"}, {"message", "Wysłano"}}));
    dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
  }
  void ask_for_a_reset_as_a_screen_reader_does() {
    QAccessible::queryAccessibleInterface(find<FlatButton>("lbl_forgot_password"))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
  }
  void show_catalogue() {
    testing::click(find<FlatButton>("btn_tab_movies"));
    ASSERT_TRUE(wait_until([&] { return catalogue_idle() && grid().tile_count() == 40; }));
    ASSERT_TRUE(wait_until([&] { return grid().isVisible(); }));
    pump(200ms);
  }
  int visible_details_windows() const {
    int open = 0;
    for (auto* window : root->findChildren<MovieDetailsWindow*>()) open += window->isVisible();
    return open;
  }

 private:
  QObject timers_;
};

TEST_F(X11HeldInputTest, RealKeysHeldDuringTheWaitComeAsTheWindowSystemsWithTheirShortcuts) {
  root->activateWindow();
  find<QLineEdit>("entry_login")->setFocus();
  ASSERT_TRUE(wait_until(
      [this] { return find<QLineEdit>("entry_login")->hasFocus() && root->isActiveWindow(); }));
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  // What accessibility does: it hears only the keys that come from the
  // window system.
  struct Listener : QObject {
    std::vector<bool> q_presses;  // spontaneous or not
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Q) {
        q_presses.push_back(event->spontaneous());
      }
      return false;
    }
  } listener;
  qApp->installEventFilter(&listener);
  testing::Gate gate;
  reset_behind(gate);
  // q, then Ctrl+F: a press and a release each, and those of Control.
  during_the_wait(gate, {{{}, [] { xdotool("key q ctrl+f"); }}, {came(6), [] {}}});
  ask_for_a_reset_as_a_screen_reader_does();

  ASSERT_TRUE(wait_until([this] { return all_delivered(); }));
  ASSERT_TRUE(wait_until([this] { return find<QLineEdit>("search_entry")->hasFocus(); }));
  qApp->removeEventFilter(&listener);
  EXPECT_EQ(find<QLineEdit>("entry_login")->text(), QStringLiteral("olaq"));
  ASSERT_FALSE(listener.q_presses.empty());
  EXPECT_TRUE(listener.q_presses.front());
  EXPECT_EQ(front_tab(), find("tab_movies"));
}

TEST_F(X11HeldInputTest, RealClicksOnATilesDetailsDuringTheWaitOpenOneWindow) {
  show_catalogue();
  const QPoint details = grid().mapToGlobal(grid().parts_at(1).details_button.center());
  testing::Gate gate;
  reset_behind(gate);
  during_the_wait(gate, {{{}, [&] { xdotool(at(details) + " click --repeat 200 --delay 1 1"); }},
                         {came(400), [] {}}});
  ask_for_a_reset_as_a_screen_reader_does();

  ASSERT_TRUE(wait_until([this] { return all_delivered(); }));
  ASSERT_TRUE(wait_until([this] { return visible_details_windows() >= 1; }));
  pump(300ms);
  EXPECT_EQ(visible_details_windows(), 1);
}

TEST_F(X11HeldInputTest, RealClickOnATileRebuiltDuringTheWaitActsOnNothing) {
  service.reply_json(
      "login",
      {{"status", "ok"}, {"token", "t0k3n"}, {"user", {{"username", "ola"}, {"credits", 5}}}});
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  testing::click(find<FlatButton>("btn_login"));
  ASSERT_TRUE(wait_until([this] { return session().is_logged_in() && catalogue_idle(); }));
  show_catalogue();
  ASSERT_LT(grid().weighted_columns(), 5);
  testing::Gate gate;
  service.handle("stream", gate.answer({{"status", "error"}, {"message", "Nie"}}));
  service.clear_requests();
  const auto window = static_cast<xcb_window_t>(root->winId());
  const int grid_width = grid().width();
  QPoint aimed;
  during_the_wait(gate, {{{}, [&] { XProbe().resize(window, 1300, root->height()); }},
                         {[&] { return grid().width() > grid_width; },
                          [&] {
                            aimed = grid().mapToGlobal(grid().parts_at(2).details_button.center());
                            xdotool(at(aimed) + " click 1");
                          }},
                         {came(2), [] {}}});
  testing::click_at(&grid(), grid().parts_at(0).open_button.center());

  ASSERT_TRUE(wait_until([this] { return all_delivered() && grid().weighted_columns() == 5; }));
  ASSERT_TRUE(wait_until([this] { return catalogue_idle(); }));
  pump(300ms);
  const auto streams = service.requests_for("stream");
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].json_body().at("movie_id"), Json(1));
  EXPECT_EQ(visible_details_windows(), 0);
  EXPECT_EQ(app->service().held_input_tally().refused, 1u);
}

TEST_F(X11HeldInputTest, RealWheelTurnsDuringTheWaitScrollOnceAfterIt) {
  show_catalogue();
  auto* view = find<TileView>("movies_canvas");
  const int start = view->view_start();
  const QPoint over = grid().mapToGlobal(grid().parts_at(0).poster.center());
  testing::Gate gate;
  reset_behind(gate);
  constexpr int kTurns = 2000;
  std::size_t held_during = 0;
  during_the_wait(
      gate,
      {{{},
        [&] { xdotool(at(over) + " click --repeat " + std::to_string(kTurns) + " --delay 0 5"); }},
       {came(kTurns), [&] { held_during = app->service().held_input(); }}});
  ask_for_a_reset_as_a_screen_reader_does();

  ASSERT_TRUE(wait_until([this] { return all_delivered(); }));
  EXPECT_LE(held_during, 2u);
  ASSERT_TRUE(wait_until([&] { return view->view_start() > start; }));
}

using X11WaitDeathTest = X11WaitTest;

TEST_F(X11WaitDeathTest, WindowManagersCloseDuringTheWaitEndsTheProgramAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        FakeService::Reply never;
        never.stall = FakeService::Stall::Silent;
        service.reply("forgot_password", never);
        dialogs->answers.emplace_back(QStringLiteral("ola@example.com"));
        const auto window = static_cast<xcb_window_t>(root->winId());
        std::thread window_manager([window] {
          std::this_thread::sleep_for(500ms);
          XProbe().ask_to_close(window);
        });
        window_manager.detach();
        QTimer::singleShot(0, app,
                           [this] { testing::click(find<FlatButton>("lbl_forgot_password")); });
        QApplication::exec();
        std::fprintf(stderr, "the main loop ended\n");
        std::exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace nuvelta

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bool listing = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
  }
  std::unique_ptr<nuvelta::PrivateXServer> server;
  if (!listing) {
    server = std::make_unique<nuvelta::PrivateXServer>();
    nuvelta::x_display = server->display();
  }
  if (nuvelta::x_display.empty()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  } else {
    qputenv("DISPLAY", QByteArray::fromStdString(nuvelta::x_display));
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  int status = 0;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  return status;
}
