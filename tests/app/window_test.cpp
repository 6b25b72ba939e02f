/*
 * Drives the whole main window the way a user does and reads the result back from its widgets.
 * Most tests script the service's replies, start the client through the AppTest fixture, click or
 * log in, and then look at the front tab, the recorded dialogs and the requests the service
 * received. Widgets are reached by object name, so those names are part of what is tested. A reply
 * has to be scripted before the step that fetches it. Later groups check the default limits, the
 * icon file, overlong service texts and small screens.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>

#include "app/api_console.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "catalogue/poster_loader.h"
#include "hot/hot_section.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "support/app_fixture.h"
#include "support/fsi_pdi.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::click;
using testing::hover;
using testing::unhover;

class WindowTest : public AppTest {
 protected:
  // Looks the control up by object name and type; the tests use the result without a null check.
  FlatButton* button(const char* name) const { return find<FlatButton>(name); }
  ElidedLabel* label(const char* name) const { return find<ElidedLabel>(name); }
};

TEST_F(WindowTest, OpensOnTheLoginTabWithTheGuestUserBar) {
  start_and_settle();
  EXPECT_EQ(root->windowTitle(), QStringLiteral("NUVELTA — Oglądaj więcej"));
  EXPECT_EQ(root->size(), QSize(834, 1194));
  EXPECT_EQ(front_tab(), find("tab_login"));
  EXPECT_EQ(label("lbl_username_top")->text(), "Gość");
  EXPECT_EQ(label("lbl_balance")->text(), "Zaloguj się");
  EXPECT_EQ(button("btn_logout_top")->text(), "⎋");
  // Texts that fit are shown whole.
  EXPECT_EQ(label("lbl_username_top")->shown_text(), "Gość");
  EXPECT_EQ(label("lbl_balance")->shown_text(), "Zaloguj się");
  // For a guest the logout button is dimmed and has the plain arrow cursor, as there is no session
  // to end.
  EXPECT_EQ(button("btn_logout_top")->foreground(), rgb(0x303030));
  EXPECT_EQ(button("btn_logout_top")->cursor().shape(), Qt::ArrowCursor);

  EXPECT_EQ(button("btn_tab_login")->text(), "🔐 Logowanie");
  EXPECT_EQ(button("btn_tab_movies")->text(), "🎬 Baza filmów");
  EXPECT_EQ(button("btn_tab_profile")->text(), "👤 Mój profil");
  EXPECT_EQ(button("btn_tab_login")->foreground(), ACCENT_AMBER);
  EXPECT_EQ(button("btn_tab_login")->background(), BG_PANEL);
  EXPECT_EQ(button("btn_tab_movies")->foreground(), TEXT_MUTED);
  EXPECT_EQ(button("btn_tab_movies")->background(), BG_MAIN);
  // The entries stand from the left in menu order, in the menu's frame.
  const QList<FlatButton*> entries =
      find("menu_frame")->findChildren<FlatButton*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_EQ(entries.size(), 3);
  // findChildren does not tell where a widget stands, so the order on screen is read from the x
  // positions.
  EXPECT_LT(button("btn_tab_login")->x(), button("btn_tab_movies")->x());
  EXPECT_LT(button("btn_tab_movies")->x(), button("btn_tab_profile")->x());
}

// The controls that tools and tests reach by name are there once each, of
// the kind they are.
TEST_F(WindowTest, WidgetsAreFoundByTheNamesOfTheirFields) {
  start_and_settle();
  EXPECT_NE(find<ElidedLabel>("lbl_username_top"), nullptr);
  EXPECT_NE(find<ElidedLabel>("lbl_balance"), nullptr);
  for (const char* name : {"btn_logout_top", "btn_tab_login", "btn_tab_movies", "btn_tab_profile",
                           "btn_login", "lbl_forgot_password", "genre_button"}) {
    EXPECT_NE(find<FlatButton>(name), nullptr) << name;
  }
  for (const char* name : {"tab_login", "tab_movies", "tab_profile", "hot_wrapper"}) {
    EXPECT_NE(find<PanelFrame>(name), nullptr) << name;
  }
  for (const char* name : {"entry_login", "entry_password", "search_entry"}) {
    EXPECT_NE(find<QLineEdit>(name), nullptr) << name;
  }
  EXPECT_NE(find<QScrollArea>("movies_canvas"), nullptr);
  EXPECT_NE(find<MovieGrid>("scrollable_frame"), nullptr);
  EXPECT_NE(find<QLabel>("loading_label"), nullptr);
  EXPECT_NE(find<QPlainTextEdit>("txt_logs"), nullptr);
}

TEST_F(WindowTest, HoverLightsInactiveEntriesAndLeavesTheActiveOneAmber) {
  start_and_settle();
  hover(button("btn_tab_movies"));
  EXPECT_EQ(button("btn_tab_movies")->foreground(), TEXT_LIGHT);
  // Leaving an entry has to bring back the colour of its state: muted for an inactive entry, amber
  // for the active one.
  unhover(button("btn_tab_movies"));
  EXPECT_EQ(button("btn_tab_movies")->foreground(), TEXT_MUTED);
  hover(button("btn_tab_login"));
  EXPECT_EQ(button("btn_tab_login")->foreground(), ACCENT_AMBER);
  unhover(button("btn_tab_login"));
  EXPECT_EQ(button("btn_tab_login")->foreground(), ACCENT_AMBER);
}

TEST_F(WindowTest, LoginAndMoviesEntriesWorkWithoutAnyTest) {
  start_and_settle();
  click(button("btn_tab_movies"));
  EXPECT_EQ(front_tab(), find("tab_movies"));
  EXPECT_EQ(button("btn_tab_movies")->foreground(), ACCENT_AMBER);
  EXPECT_EQ(button("btn_tab_login")->foreground(), TEXT_MUTED);
  click(button("btn_tab_login"));
  EXPECT_EQ(front_tab(), find("tab_login"));
  // An empty list of dialogs shows that neither entry passes through the login gate.
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(WindowTest, ProfileEntryIsGatedForGuests) {
  start_and_settle();
  // The client opens on the login tab, so the test moves to the movies first; otherwise ending on
  // the login tab would not show that the gate switched to it.
  click(button("btn_tab_movies"));
  click(button("btn_tab_profile"));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(dialogs->shown[0].title, "Wymagane logowanie");
  EXPECT_EQ(dialogs->shown[0].text, "Aby przejść do profilu, musisz się zalogować.");
  EXPECT_EQ(front_tab(), find("tab_login"));
  EXPECT_EQ(button("btn_tab_login")->foreground(), ACCENT_AMBER);
  // The gate has to stop the click before a request goes out, not after the service refuses it.
  EXPECT_TRUE(service.requests_for("profile").empty());
}

// "OTWÓRZ" on a tile asks a guest to log in first, with the actions' own text.
TEST_F(WindowTest, ActionGateWarnsWithItsOwnText) {
  // Scripted before the start, so that the page with its single film is ready whenever the list is
  // fetched.
  service.reply_json("movies", testing::catalogue_page(1, 1, {testing::movie_record(1)}));
  start_and_settle();
  click(button("btn_tab_movies"));
  ASSERT_EQ(grid().tile_count(), 1);
  // The button is given as a rectangle in the grid's own coordinates, so the click goes to the
  // grid at that rectangle's centre.
  testing::click_at(&grid(), grid().parts_at(0).open_button.center());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].title, "Wymagane logowanie");
  EXPECT_EQ(dialogs->shown[0].text, "Aby skorzystać z tej opcji, musisz się zalogować.");
  EXPECT_EQ(front_tab(), find("tab_login"));
  EXPECT_TRUE(service.requests_for("stream").empty());
}

TEST_F(WindowTest, ProfileEntryOpensTheProfileForALoggedInUser) {
  start_and_settle();
  log_in(testing::kWelcome);
  // Drops the boxes recorded up to the end of the login, so that the check below sees just those
  // of the click.
  dialogs->shown.clear();
  click(button("btn_tab_profile"));
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(front_tab(), find("tab_profile"));
  EXPECT_EQ(button("btn_tab_profile")->foreground(), ACCENT_AMBER);
}

TEST_F(WindowTest, ConsoleOffLeavesNoPaneAndWritesNothing) {
  start([](AppOptions& options) { options.show_api_console = false; });
  EXPECT_EQ(root->findChild<QPlainTextEdit*>(QStringLiteral("txt_logs")), nullptr);
  // Exchanges, which write console lines, run harmlessly.
  service.reply_json("get_hot", Json::parse(R"({"status": "ok"})"));
  log_in(testing::kWelcome);
  // Shows that the login really led to an exchange, without which the test would pass with nothing
  // tried.
  EXPECT_FALSE(service.requests_for("get_hot").empty());
  // The content area reaches down to 10 pixels above the window's bottom.
  const QRect content = find("content_container")->geometry();
  // With no console the content area takes over its room, leaving a fixed 10 pixel margin in the
  // central widget.
  EXPECT_EQ(content.y() + content.height(), root->centralWidget()->height() - 10);
}

TEST_F(WindowTest, ConsoleOnAppendsLinesAtTheEnd) {
  start_and_settle();
  auto* logs = find<QPlainTextEdit>("txt_logs");
  // Clears the lines of the start, so that what follows comes from the login.
  logs->clear();
  service.reply_json("get_hot", Json::parse(R"({"status": "error"})"));
  log_in(testing::kWelcome);
  // The last exchange of a login is the hot lists', whose failure writes
  // the last line.
  EXPECT_TRUE(logs->toPlainText().endsWith(QStringLiteral("Nie udało się pobrać sekcji HOT\n")));
  const QRect content = find("content_container")->geometry();
  // mapTo puts the pane's top edge into the central widget's coordinates, the same ones the
  // content area's geometry uses, so the two can be compared.
  EXPECT_LT(content.y() + content.height(), logs->mapTo(root->centralWidget(), QPoint()).y());
}

// The pane keeps the newest lines; each entry is cut to a size the pane can
// wrap at once, however long the text.
TEST_F(WindowTest, ConsoleStaysBoundedInLinesAndEntrySize) {
  // A console of its own, without the client, so no other lines get in between.
  ApiConsole console;
  auto* logs = console.findChild<QPlainTextEdit*>(QStringLiteral("txt_logs"));
  ASSERT_NE(logs, nullptr);
  console.append(QStringLiteral("pierwsza"));
  console.append(QStringLiteral("druga\n"));
  // Each append adds a line end of its own. "druga\n" brought one already, so it ends in two and
  // leaves an empty line.
  EXPECT_EQ(logs->toPlainText(), "pierwsza\ndruga\n\n");
  logs->clear();
  for (int line = 0; line < 6000; ++line) console.append(QStringLiteral("linia %1").arg(line));
  EXPECT_LE(logs->blockCount(), 5000);
  EXPECT_TRUE(logs->toPlainText().endsWith(QStringLiteral("linia 5999\n")));

  // The gateway makes the entries: a long text is cut to one entry's size.
  Session session;
  ServiceOptions options;
  options.console = true;
  ServiceGateway gateway(options, session);
  QObject::connect(&gateway, &ServiceGateway::console_line, &console, &ApiConsole::append);
  logs->clear();
  // Both overloads of log are tried, the one for QString and the one for std::string, as each has
  // to cut its text.
  gateway.log(QString(300'000, QLatin1Char('q')));
  gateway.log(std::string(300'000, 'r'));
  const QString shown = logs->toPlainText();
  // Two entries of up to 8192 characters, with 100 to spare for the notes at the cuts: 600000
  // characters go in and fewer than 16484 may show.
  EXPECT_LT(shown.size(), 2 * 8192 + 100);
  // The note at the cut gives the size of the whole text, not of the part that is kept.
  EXPECT_NE(shown.indexOf(QStringLiteral("… (300000 bajtów)\n")), -1);
}

TEST(WiredInLimits, AreTheOnesTheClientRunsWith) {
  // Left untouched, so the values compared are the ones a caller gets without setting anything.
  const AppOptions defaults;
  EXPECT_EQ(defaults.api_connect_timeout, std::chrono::seconds(15));
  EXPECT_EQ(defaults.api_read_timeout, std::chrono::seconds(15));
  EXPECT_EQ(defaults.api_total_timeout, std::chrono::seconds(60));
  EXPECT_EQ(defaults.poster_timeout, std::chrono::seconds(10));
  EXPECT_EQ(defaults.search_delay, std::chrono::milliseconds(250));
  EXPECT_EQ(defaults.load_more_delay, std::chrono::milliseconds(150));
  EXPECT_EQ(defaults.hot_layout_delay, std::chrono::milliseconds(100));
  EXPECT_EQ(defaults.base_url, std::string(BASE_URL));
  EXPECT_EQ(defaults.show_api_console, SHOW_API_CONSOLE);
  EXPECT_EQ(defaults.vlc_path, std::string(kVlcPath));
#ifdef NUVELTA_VLC_PATH_IS_DEFAULT
#if defined(__APPLE__)
  // The path is pinned only where NUVELTA_VLC_PATH_IS_DEFAULT is defined; a build without it may
  // name another path.
  EXPECT_EQ(kVlcPath, "/Applications/VLC.app/Contents/MacOS/VLC");
#elif defined(_WIN32)
  EXPECT_EQ(kVlcPath, R"(C:\Program Files\VideoLAN\VLC\vlc.exe)");
#else
  EXPECT_EQ(kVlcPath, "/usr/bin/vlc");
#endif
#endif

  // The parts that keep the limits run with them unless told otherwise.
  const ServiceOptions service;
  EXPECT_EQ(service.connect_timeout, kApiConnectTimeout);
  EXPECT_EQ(service.read_timeout, kApiReadTimeout);
  EXPECT_EQ(service.total_timeout, kApiTotalTimeout);
  EXPECT_EQ(service.wait_cursor_delay, std::chrono::milliseconds(300));
  const CatalogueOptions catalogue;
  EXPECT_EQ(catalogue.search_delay, kSearchDelay);
  EXPECT_EQ(catalogue.load_more_delay, kLoadMoreDelay);
  EXPECT_EQ(HotOptions().layout_delay, kHotLayoutDelay);
  EXPECT_EQ(PosterOptions().timeout, kPosterTimeout);

  // The program builds its application with these defaults and opens on
  // the login tab.
  QMainWindow root;
  new NuveltaApp(&root);  // owned by the window
  EXPECT_NE(root.findChild<QWidget*>(QStringLiteral("tab_login")), nullptr);
}

class IconTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    // Saved before the switch, as the current folder belongs to the whole process and later tests
    // need the old one.
    previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
  }
  void TearDown() override {
    // The process has to leave the folder before QTemporaryDir removes it, which happens when the
    // fixture is destroyed, after TearDown. Windows does not delete a folder that is some
    // process's current one.
    QDir::setCurrent(previous);
    AppTest::TearDown();
  }

  QTemporaryDir folder;
  QString previous;
};

TEST_F(IconTest, WithoutAnIconFileTheClientStartsNormally) {
  start_and_settle();
  // A window without an icon of its own reports the application's, so a null icon here means that
  // neither has one.
  EXPECT_TRUE(root->windowIcon().isNull());
  EXPECT_EQ(front_tab(), find("tab_login"));
}

TEST_F(IconTest, AFileThatIsNotAnImageIsIgnored) {
  // It has the name the client looks for, so the file is found and then fails to load as an image.
  QFile file(folder.filePath("nuvelta.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  // Closed before the start, so the bytes are on disk when the client reads them.
  file.close();
  start();
  EXPECT_TRUE(root->windowIcon().isNull());
}

TEST_F(IconTest, TheIconBecomesTheDefaultOfEveryWindow) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(NUVELTA_SOURCE_DIR "/resources/nuvelta.png"),
                          folder.filePath("nuvelta.png")));
  start();
  EXPECT_FALSE(root->windowIcon().isNull());
  // The window's check above would pass with an icon set on the window alone; this one shows that
  // the application's default was set, which other windows fall back to.
  EXPECT_FALSE(QApplication::windowIcon().isNull());
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

// Texts from the service are cut to fit; they never widen the window, at
// its default width or at the narrowest its layout allows.
class LongServiceTextTest : public testing::AppTest {
 protected:
  // Brings every long text in at once: a genre of 280 characters, a name of 300 and a balance of
  // 200 digits. The order matters, since the baseline width has to be taken before the login
  // replaces the short guest texts.
  void SetUp() override {
    Json long_genre = testing::movie_record(2, "Inny");
    long_genre["genre"] = std::string(280, 'G');
    service.reply_json("movies", testing::catalogue_page(
                                     1, 1, {testing::movie_record(1, "Film"), long_genre}));
    start_and_settle();
    // Measured with the guest's texts in the top bar, as the width the layout needs when nothing
    // long is shown there.
    short_minimum = root->minimumSizeHint().width();
    Json welcome = Json::parse(R"({"status": "ok", "token": "abc"})");
    welcome["user"] = {{"username", std::string(300, 'N')}, {"credits", std::string(200, '9')}};
    log_in(welcome);
    // Choosing the genre also puts its long text on the filter button, so both bars are under
    // pressure in each test.
    genre_entries().back()->trigger();  // the long genre, chosen from the menu
    // Gives the layout time to settle on the new texts before sizes are read.
    testing::pump(50ms);
  }

  // Read afresh from the menu at each call. The first entry is "Wszystkie" and the last is the
  // long genre.
  QList<QAction*> genre_entries() const { return find<QMenu>("genre_menu_widget")->actions(); }

  // Everything of the top bar and the filter bar lies inside the window.
  void expect_within_window() {
    const int width = root->width();
    for (const char* name : {"lbl_username_top", "lbl_balance", "btn_logout_top", "genre_button",
                             "arrow_label", "search_entry"}) {
      QWidget* widget = find(name);
      // The point at x = width lies one past the widget's last pixel, so it may equal the window's
      // width and the widget still be inside.
      const QPoint right = widget->mapTo(root.get(), QPoint(widget->width(), 0));
      EXPECT_LE(right.x(), width) << widget->objectName().toStdString();
    }
  }

  // The window's minimum width before the long texts arrived, to which the tests add 40 pixels of
  // slack.
  int short_minimum = 0;
};

TEST_F(LongServiceTextTest, DoNotWidenTheWindowAtItsDefaultWidth) {
  EXPECT_EQ(root->width(), 834);
  EXPECT_LE(root->minimumSizeHint().width(), short_minimum + 40);
  expect_within_window();
  auto* name = find<ElidedLabel>("lbl_username_top");
  EXPECT_EQ(name->text(), fsi_pdi(QString(300, QLatin1Char('N'))));
  // The isolate marks are taken off first, because the closing mark would otherwise be the last
  // character instead of the ellipsis.
  EXPECT_TRUE(without_isolates(name->shown_text()).endsWith(QStringLiteral("…")));
  EXPECT_LT(name->width(), 300);
  // The button's text() stays whole, whatever part of it is painted.
  EXPECT_EQ(find<FlatButton>("genre_button")->text(), fsi_pdi(QString(280, QLatin1Char('G'))));
}

TEST_F(LongServiceTextTest, DoNotWidenTheWindowAtItsNarrowestWidth) {
  root->resize(root->minimumSizeHint().width(), root->height());
  testing::pump(50ms);
  // A widget does not resize below its minimum, so a layout widened by the long texts would show
  // up in this width.
  EXPECT_LE(root->width(), short_minimum + 40);
  expect_within_window();
}

// However little room the top bar has, the balance ends in its unit: the
// name gives way first, then the middle of the number.
TEST_F(LongServiceTextTest, TheBalanceKeepsItsUnit) {
  // Checks that the number is cut in its middle: something like "999…999 pkt" has digits on both
  // sides of the ellipsis and the unit at its end.
  const auto expect_balance_with_unit = [this](const char* where) {
    auto* balance = find<ElidedLabel>("lbl_balance");
    const QString shown = without_isolates(balance->shown_text());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("99"))) << where << ": " << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("9…9"))) << where << ": " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("9 pkt"))) << where << ": " << shown.toStdString();
    // Measures the painted text, marks included, against the label's inner width, so a text that
    // has the right shape but runs over the edge fails too.
    EXPECT_LE(balance->fontMetrics().horizontalAdvance(balance->shown_text()),
              balance->contentsRect().width())
        << where;
  };
  expect_balance_with_unit("default width");
  root->resize(root->minimumSizeHint().width(), root->height());
  testing::pump(50ms);
  expect_balance_with_unit("narrowest width");
}

TEST_F(LongServiceTextTest, TheNameGivesWayBeforeTheBalance) {
  Json welcome = Json::parse(R"({"status": "ok", "token": "abc"})");
  welcome["user"] = {{"username", std::string(300, 'N')}, {"credits", "1234567890"}};
  // Logs in a second time over the session from SetUp, which changes the balance to ten digits and
  // keeps the long name.
  log_in(welcome);
  auto* balance = find<ElidedLabel>("lbl_balance");
  const QString whole = balance->text();
  // Makes sure that the new balance has arrived before its whole text is used as the measure for
  // each width.
  ASSERT_EQ(whole, fsi_pdi("1234567890") + " pkt");
  // The list is built before the first resize, so its last width comes from the layout at the
  // default size.
  for (const int width : {834, 700, root->minimumSizeHint().width()}) {
    root->resize(width, root->height());
    testing::pump(50ms);
    // The balance stays uncut at each width while the name beside it is already shortened, which
    // shows which of the two gives way.
    EXPECT_EQ(balance->shown_text(), whole) << width;
    EXPECT_TRUE(without_isolates(find<ElidedLabel>("lbl_username_top")->shown_text())
                    .endsWith(QStringLiteral("…")))
        << width;
  }
}

TEST_F(LongServiceTextTest, GenreMenuEntriesAreCutAndKeepTheirWholeText) {
  const QList<QAction*> entries = genre_entries();
  ASSERT_EQ(entries.size(), 3);  // "Wszystkie", "Dramat" and the long one
  QAction* long_entry = entries.back();
  EXPECT_TRUE(without_isolates(long_entry->text()).endsWith(QStringLiteral("…")));
  // The tool tip is where the whole genre can still be read, since the entry itself is cut.
  EXPECT_EQ(long_entry->toolTip(), fsi_pdi(QString(280, QLatin1Char('G'))));
  EXPECT_LE(find<QMenu>("genre_menu_widget")->sizeHint().width(), 500);
  // SetUp has already chosen the long genre. Going back to "Wszystkie" first makes the second
  // trigger a real change of the filter.
  entries.front()->trigger();
  long_entry->trigger();
  // One of the two films has this genre. The filter has to compare the whole text, as the cut one
  // of the entry would match no film.
  EXPECT_EQ(movies().filtered_movies().size(), 1u);
  // The accessible name carries the genre whole and without isolate marks, unlike the button's
  // text.
  EXPECT_EQ(find<FlatButton>("genre_button")->accessibleName(),
            QStringLiteral("Gatunek: ") + QString(280, QLatin1Char('G')));
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

using testing::AppTest;

// The free part of the screens people have, in the window's own pixels: a
// laptop's 1366 x 768 at 100 % and at 125 %, a full-HD screen at 150 %, a
// netbook's 1024 x 600.
struct SmallScreen {
  const char* name;
  // Scaling divides the pixels: 1366 x 768 at 125 % gives 1092.8 x 614.4, rounded to 1093 x 614,
  // and 1920 x 1080 at 150 % gives 1280 x 720.
  QRect available;
};

// GoogleTest finds this by its name and prints the case's name in messages instead of the bytes of
// the struct.
void PrintTo(const SmallScreen& screen, std::ostream* out) {
  *out << screen.name;
}

class ScreenSizeTest : public AppTest, public ::testing::WithParamInterface<SmallScreen> {
 protected:
  // Tab to `name` from the control before it, and whether it then lies
  // whole within the window and within the part of its scroll area that
  // shows.
  ::testing::AssertionResult shown_whole_after_tab(const char* name) {
    auto* control = find<QWidget>(name);
    // A control that has the focus already is not tabbed to again, and goes straight to the checks
    // of its place.
    if (!control->hasFocus()) {
      QWidget* before = control->previousInFocusChain();
      // Steps back over labels, frames and other widgets that Tab passes by, to the control from
      // which one Tab press should lead here.
      while (before != nullptr && (before->focusPolicy() & Qt::TabFocus) == 0) {
        before = before->previousInFocusChain();
      }
      if (before == nullptr) return ::testing::AssertionFailure() << "nothing before " << name;
      before->setFocus(Qt::TabFocusReason);
      // A real key press is needed: QScrollArea scrolls to the newly focused widget when the focus
      // moves by Tab, not when setFocus is called on it.
      QTest::keyClick(before, Qt::Key_Tab);
    }
    if (!control->hasFocus()) return ::testing::AssertionFailure() << name << " has no focus";
    QCoreApplication::sendPostedEvents();  // the layout's pending pass
    QCoreApplication::processEvents();
    const QRect in_window(control->mapTo(root.get(), QPoint()), control->size());
    // The whole rectangle has to be inside, so a control with a single row of pixels cut off
    // fails.
    if (!root->rect().contains(in_window)) {
      return ::testing::AssertionFailure() << name << " runs out of the window";
    }
    // Of a table, its current row is what must show.
    QRect needed = in_window;
    // A table can be taller than the part that shows, and asking for all of it would fail even
    // when the keyboard user sees the row in use. Without a current row the whole control is
    // checked.
    if (auto* table = qobject_cast<QAbstractItemView*>(control);
        table != nullptr && table->currentIndex().isValid()) {
      const QRect row = table->visualRect(table->currentIndex());
      // visualRect answers in the coordinates of the table's viewport, so the row is mapped from
      // there and not from the table's frame.
      needed = QRect(table->viewport()->mapTo(root.get(), row.topLeft()), row.size());
    }
    // Goes up through all the parents, so that with one scroll area inside another the control has
    // to show in both.
    for (QWidget* up = control->parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(up)) {
        const QRect shown(area->viewport()->mapTo(root.get(), QPoint()), area->viewport()->size());
        if (!shown.contains(needed)) {
          return ::testing::AssertionFailure() << name << " is not scrolled into view";
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_P(ScreenSizeTest, TheWindowFitsAndEveryControlIsReachedWhole) {
  start_and_settle([](AppOptions& options) { options.available_geometry = GetParam().available; });
  const QSize room = GetParam().available.size();
  EXPECT_LE(root->width(), room.width());
  EXPECT_LE(root->height(), room.height());
  // The minimum has to fit as well, because a window cannot be made smaller than its layout
  // allows.
  EXPECT_LE(root->minimumSizeHint().height(), room.height());
  for (const char* name : {"entry_login", "entry_password", "btn_login", "lbl_forgot_password",
                           "btn_tab_login", "btn_tab_movies", "btn_tab_profile"}) {
    // The controls of the login tab are checked before the login below, while that tab is still in
    // front.
    EXPECT_TRUE(shown_whole_after_tab(name));
  }
  // "Zaloguj się" shows whole: the button is as large as its text asks.
  auto* login = find<FlatButton>("btn_login");
  EXPECT_GE(login->height(), login->sizeHint().height());
  EXPECT_GE(login->width(), login->sizeHint().width());

  // Scripted before the login and the click, so the profile is filled with one film whenever it is
  // fetched, and the table has a row.
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 120},
      "my_movies": [{"id": 1, "title": "Film", "purchase_date": "2024-01-01"}]})"));
  log_in(testing::kWelcome);
  click(find<FlatButton>("btn_tab_profile"));
  // Asserted, because the controls of the profile tab cannot take the focus while another tab is
  // in front.
  ASSERT_EQ(front_tab(), find("tab_profile"));
  for (const char* name : {"btn_add_funds", "tree_profile"}) {
    EXPECT_TRUE(shown_whole_after_tab(name));
  }
  // The profile tab asks for no more height than the window has.
  EXPECT_LE(find("tab_profile")->minimumSizeHint().height(), find("tab_profile")->height());
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenSizeTest,
    ::testing::Values(SmallScreen{"Laptop1366x768", {0, 0, 1366, 768}},
                      SmallScreen{"Laptop1366x768At125", {0, 0, 1093, 614}},
                      SmallScreen{"FullHdAt150", {0, 0, 1280, 720}},
                      SmallScreen{"Netbook1024x600", {0, 0, 1024, 600}}),
    [](const ::testing::TestParamInfo<SmallScreen>& screen) {
      // GoogleTest accepts letters, digits and underscores in these names and wants each one
      // different, which is why 125 % is written "At125".
      return std::string(screen.param.name);
    });

}  // namespace
}  // namespace nuvelta
