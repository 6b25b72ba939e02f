// What the window manager is told about the details window, read from the X
// server as xprop and xwininfo read it (the program runs under under_xvfb).
#include <QApplication>
#include <QMainWindow>
#include <QScreen>
#include <QStackedLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "kit/widgets.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

// The output of an X tool about the window `id`, without the final newline.
// Started through the C library rather than QProcess: ThreadSanitizer's
// runtime in clang 14 fails a check of its own when a process is cloned the
// way QProcess does it.
QString x_tool(const QString& tool, WId id, const QStringList& extra) {
  QStringList words{tool, QStringLiteral("-id"), QString::number(id)};
  words += extra;
  std::string command = "timeout 10";
  for (const QString& word : words) {
    // Every word quoted for the shell: single quotes, and each one inside
    // closed, escaped and opened again.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    command += " '" + quoted.toStdString() + "'";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr) << command;
  if (pipe == nullptr) return {};
  std::string output;
  char chunk[4096];
  while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return QString::fromStdString(output).trimmed();
}

QString window_id_text(WId id) {
  return QStringLiteral("0x") + QString::number(id, 16);
}

// A line of xwininfo, as "Width: 720".
QString wininfo_line(WId id, const QString& key) {
  for (const QString& line : x_tool(QStringLiteral("xwininfo"), id, {}).split(QLatin1Char('\n'))) {
    if (line.trimmed().startsWith(key + QLatin1Char(':'))) return line.trimmed().simplified();
  }
  return {};
}

// Where the details window should be, in the screen's pixels: 720 x 860 of
// its own pixels as far as the screen's free part holds them, centred on the
// main window within that part (no window manager puts a frame around it).
QString expected_geometry(const QWidget& main_window) {
  const QScreen* screen = main_window.screen();
  const QRect available = screen->availableGeometry();
  const QSize size = QSize(720, 860).boundedTo(available.size());
  const QPoint centre = main_window.frameGeometry().center();
  const int x = std::max(available.left(),
                         std::min(centre.x() - size.width() / 2, available.right() + 1 - size.width()));
  const int y = std::max(available.top(), std::min(centre.y() - size.height() / 2,
                                                   available.bottom() + 1 - size.height()));
  const qreal ratio = screen->devicePixelRatio();
  const auto physical = [ratio](int length) { return QString::number(qRound(length * ratio)); };
  std::printf("screen %dx%d of the window's pixels at %g: the details window %dx%d+%d+%d\n",
              available.width(), available.height(), ratio, size.width(), size.height(), x, y);
  return physical(size.width()) + QLatin1Char('x') + physical(size.height()) + QLatin1Char('+') +
         physical(x) + QLatin1Char('+') + physical(y);
}

class DetailsOnX11Test : public TitleTest {};

// The window on the screen, as "720x768+322+0" (xwininfo's outer corner).
QString geometry_on_screen(WId id) {
  const auto value = [id](const char* key) {
    return wininfo_line(id, QString::fromLatin1(key)).section(QLatin1Char(':'), 1).trimmed();
  };
  return value("Width") + QLatin1Char('x') + value("Height") + QLatin1Char('+') +
         value("Absolute upper-left X") + QLatin1Char('+') + value("Absolute upper-left Y");
}

TEST_F(DetailsOnX11Test, IsTransientForTheMainWindowNonModalAndFitsTheScreen) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  start_logged_in();
  MovieDetailsWindow* first = open_details(full_record(7));
  MovieDetailsWindow* second = open_details(full_record(8));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (MovieDetailsWindow* window : {first, second}) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(
        x_tool(QStringLiteral("xprop"), window->winId(), {QStringLiteral("WM_TRANSIENT_FOR")}),
        QStringLiteral("WM_TRANSIENT_FOR(WINDOW): window id # ") + window_id_text(root->winId()));
    // Not modal: the window manager is not asked to hold the main window back.
    EXPECT_FALSE(x_tool(QStringLiteral("xprop"), window->winId(), {QStringLiteral("_NET_WM_STATE")})
                     .contains(QStringLiteral("_NET_WM_STATE_MODAL")));
    // It fits the screen's free part, as large as there is room for, over
    // the main window: centred on it as far as the screen allows.
    EXPECT_EQ(geometry_on_screen(window->winId()), expected_geometry(*root));
    // The title the window manager shows carries no direction marks.
    EXPECT_EQ(x_tool(QStringLiteral("xprop"), window->winId(),
                     {QStringLiteral("-notype"), QStringLiteral("_NET_WM_NAME")}),
              QStringLiteral("_NET_WM_NAME = \"Noc w Łodzi\""));
  }
  // The main window is no one's transient.
  EXPECT_EQ(x_tool(QStringLiteral("xprop"), root->winId(), {QStringLiteral("WM_TRANSIENT_FOR")}),
            QStringLiteral("WM_TRANSIENT_FOR:  not found."));

  // With both open the main window still takes the user's clicks.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  click(find<FlatButton>("btn_tab_movies"));
  EXPECT_EQ(front_tab(), find("tab_movies"));
  EXPECT_TRUE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
}

}  // namespace
}  // namespace nuvelta::testing
