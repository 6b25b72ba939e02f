#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "support/app_fixture.h"
#include "support/fsi_pdi.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::front_tab;
using testing::click;
using testing::hover;
using testing::unhover;

class WindowTest : public AppTest {};

TEST_F(WindowTest, OpensOnTheLoginTabWithTheGuestUserBar) {
  start_and_settle();
  EXPECT_EQ(root->windowTitle(), QStringLiteral("NUVELTA — Oglądaj więcej"));
  EXPECT_EQ(root->size(), QSize(834, 1194));
  EXPECT_EQ(front_tab(*app), app->tab_login);
  EXPECT_EQ(app->lbl_username_top->text(), "Gość");
  EXPECT_EQ(app->lbl_balance->text(), "Zaloguj się");
  EXPECT_EQ(app->btn_logout_top->text(), "⎋");
  // Texts that fit are shown whole.
  EXPECT_EQ(app->lbl_username_top->shown_text(), "Gość");
  EXPECT_EQ(app->lbl_balance->shown_text(), "Zaloguj się");
  EXPECT_EQ(app->btn_logout_top->foreground(), rgb(0x303030));
  EXPECT_EQ(app->btn_logout_top->cursor().shape(), Qt::ArrowCursor);

  ASSERT_EQ(app->menu_buttons.size(), 3u);
  EXPECT_EQ(app->menu_buttons[0]->text(), "🔐 Logowanie");
  EXPECT_EQ(app->menu_buttons[1]->text(), "🎬 Baza filmów");
  EXPECT_EQ(app->menu_buttons[2]->text(), "👤 Mój profil");
  EXPECT_EQ(app->btn_tab_login->foreground(), ACCENT_AMBER);
  EXPECT_EQ(app->btn_tab_login->background(), BG_PANEL);
  EXPECT_EQ(app->btn_tab_movies->foreground(), TEXT_MUTED);
  EXPECT_EQ(app->btn_tab_movies->background(), BG_MAIN);
  // The entries stand from the left in menu order.
  EXPECT_LT(app->btn_tab_login->x(), app->btn_tab_movies->x());
  EXPECT_LT(app->btn_tab_movies->x(), app->btn_tab_profile->x());
}

TEST_F(WindowTest, WidgetsAreFoundByTheNamesOfTheirFields) {
  start_and_settle();
  const std::pair<const char*, QObject*> fields[] = {
      {"lbl_username_top", app->lbl_username_top},
      {"lbl_balance", app->lbl_balance},
      {"btn_logout_top", app->btn_logout_top},
      {"btn_tab_login", app->btn_tab_login},
      {"btn_tab_movies", app->btn_tab_movies},
      {"btn_tab_profile", app->btn_tab_profile},
      {"tab_login", app->tab_login},
      {"tab_movies", app->tab_movies},
      {"tab_profile", app->tab_profile},
      {"entry_login", app->entry_login},
      {"entry_password", app->entry_password},
      {"btn_login", app->btn_login},
      {"search_entry", app->search_entry},
      {"genre_button", app->genre_button},
      {"movies_canvas", app->movies_canvas},
      {"scrollable_frame", app->scrollable_frame},
      {"loading_label", app->loading_label},
      {"txt_logs", app->txt_logs},
      {"hot_wrapper", app->hot_wrapper},
  };
  for (const auto& [name, field] : fields) {
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(root->findChild<QObject*>(QString::fromLatin1(name)), field) << name;
  }
}

TEST_F(WindowTest, HoverLightsInactiveEntriesAndLeavesTheActiveOneAmber) {
  start_and_settle();
  hover(app->btn_tab_movies);
  EXPECT_EQ(app->btn_tab_movies->foreground(), TEXT_LIGHT);
  unhover(app->btn_tab_movies);
  EXPECT_EQ(app->btn_tab_movies->foreground(), TEXT_MUTED);
  hover(app->btn_tab_login);
  EXPECT_EQ(app->btn_tab_login->foreground(), ACCENT_AMBER);
  unhover(app->btn_tab_login);
  EXPECT_EQ(app->btn_tab_login->foreground(), ACCENT_AMBER);
}

TEST_F(WindowTest, LoginAndMoviesEntriesWorkWithoutAnyTest) {
  start_and_settle();
  click(app->btn_tab_movies);
  EXPECT_EQ(front_tab(*app), app->tab_movies);
  EXPECT_EQ(app->btn_tab_movies->foreground(), ACCENT_AMBER);
  EXPECT_EQ(app->btn_tab_login->foreground(), TEXT_MUTED);
  click(app->btn_tab_login);
  EXPECT_EQ(front_tab(*app), app->tab_login);
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(WindowTest, ProfileEntryIsGatedForGuests) {
  start_and_settle();
  click(app->btn_tab_movies);
  click(app->btn_tab_profile);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, BoxKind::Warning);
  EXPECT_EQ(dialogs->shown[0].title, "Wymagane logowanie");
  EXPECT_EQ(dialogs->shown[0].text, "Aby przejść do profilu, musisz się zalogować.");
  EXPECT_EQ(front_tab(*app), app->tab_login);
  EXPECT_EQ(app->btn_tab_login->foreground(), ACCENT_AMBER);
  EXPECT_TRUE(service.requests_for("profile").empty());
}

TEST_F(WindowTest, ActionGateWarnsWithItsOwnText) {
  start_and_settle();
  EXPECT_FALSE(app->require_login_action());
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "Aby skorzystać z tej opcji, musisz się zalogować.");
  EXPECT_EQ(front_tab(*app), app->tab_login);
}

TEST_F(WindowTest, ProfileEntryOpensTheProfileForALoggedInUser) {
  start_and_settle();
  app->api_token = "t";
  app->current_user = Json::parse(R"({"username": "ola"})");
  click(app->btn_tab_profile);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_EQ(front_tab(*app), app->tab_profile);
  EXPECT_EQ(app->btn_tab_profile->foreground(), ACCENT_AMBER);
}

struct LoginStateCase {
  std::optional<std::string> token;
  std::optional<const char*> user;
  bool logged_in;
};

class LoggedInTest : public AppTest, public ::testing::WithParamInterface<LoginStateCase> {};

TEST_P(LoggedInTest, NeedsANonEmptyTokenAndANonEmptyUserRecord) {
  start();
  app->api_token = GetParam().token;
  if (GetParam().user) app->current_user = Json::parse(*GetParam().user);
  EXPECT_EQ(app->is_logged_in(), GetParam().logged_in);
}

INSTANTIATE_TEST_SUITE_P(
    States, LoggedInTest,
    ::testing::Values(LoginStateCase{"t", R"({"username": "ola"})", true},
                      LoginStateCase{"t", "{}", false}, LoginStateCase{"t", std::nullopt, false},
                      LoginStateCase{"", R"({"username": "ola"})", false},
                      LoginStateCase{std::nullopt, R"({"username": "ola"})", false},
                      LoginStateCase{"t", "[1]", false}, LoginStateCase{"t", "null", false}));

TEST_F(WindowTest, ConsoleOffLeavesNoPaneAndWritesNothing) {
  start([](AppOptions& options) { options.show_api_console = false; });
  EXPECT_EQ(app->txt_logs, nullptr);
  app->log(QStringLiteral("line"));  // does nothing, harmlessly
  service.reply_json("get_hot", Json::parse(R"({"status": "ok"})"));
  EXPECT_TRUE(app->api_call("get_hot").has_value());
  // The content area reaches down to 10 pixels above the window's bottom.
  const QRect content = app->content_container->geometry();
  EXPECT_EQ(content.y() + content.height(), root->centralWidget()->height() - 10);
}

TEST_F(WindowTest, ConsoleOnAppendsLinesAtTheEnd) {
  start();
  ASSERT_NE(app->txt_logs, nullptr);
  app->txt_logs->clear();
  app->log(QStringLiteral("pierwsza"));
  app->log(std::string("druga\n"));
  EXPECT_EQ(app->txt_logs->toPlainText(), "pierwsza\ndruga\n\n");
  const QRect content = app->content_container->geometry();
  EXPECT_LT(content.y() + content.height(),
            app->txt_logs->mapTo(root->centralWidget(), QPoint()).y());
}

// The pane keeps the newest lines; each entry is cut to a size the pane can
// wrap at once, however long the text.
TEST_F(WindowTest, ConsoleStaysBoundedInLinesAndEntrySize) {
  start();
  ASSERT_NE(app->txt_logs, nullptr);
  for (int line = 0; line < 6000; ++line) app->log(QStringLiteral("linia %1").arg(line));
  EXPECT_LE(app->txt_logs->blockCount(), 5000);
  EXPECT_TRUE(app->txt_logs->toPlainText().endsWith(QStringLiteral("linia 5999\n")));

  app->txt_logs->clear();
  app->log(QString(300'000, QLatin1Char('q')));
  app->log(std::string(300'000, 'r'));
  const QString shown = app->txt_logs->toPlainText();
  EXPECT_LT(shown.size(), 2 * 8192 + 100);
  EXPECT_NE(shown.indexOf(QStringLiteral("… (300000 bajtów)\n")), -1);
}

TEST(WiredInLimits, AreTheOnesTheClientRunsWith) {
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
  EXPECT_EQ(kVlcPath, "/Applications/VLC.app/Contents/MacOS/VLC");
#elif defined(_WIN32)
  EXPECT_EQ(kVlcPath, R"(C:\Program Files\VideoLAN\VLC\vlc.exe)");
#else
  EXPECT_EQ(kVlcPath, "/usr/bin/vlc");
#endif
#endif

  // The program builds its application object with these defaults.
  QMainWindow root;
  const auto* app = new NuveltaApp(&root);  // owned by the window
  EXPECT_EQ(app->options().api_connect_timeout, kApiConnectTimeout);
  EXPECT_EQ(app->options().api_read_timeout, kApiReadTimeout);
  EXPECT_EQ(app->options().api_total_timeout, kApiTotalTimeout);
  EXPECT_EQ(app->options().base_url, BASE_URL);
  EXPECT_EQ(app->options().vlc_path, kVlcPath);
  EXPECT_NE(app->options().programs, nullptr);
}

class IconTest : public AppTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.isValid());
    previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
  }
  void TearDown() override {
    QDir::setCurrent(previous);
    AppTest::TearDown();
  }

  QTemporaryDir folder;
  QString previous;
};

TEST_F(IconTest, WithoutAnIconFileTheClientStartsNormally) {
  start_and_settle();
  EXPECT_FALSE(app->app_icon.has_value());
  EXPECT_EQ(front_tab(*app), app->tab_login);
}

TEST_F(IconTest, AFileThatIsNotAnImageIsIgnored) {
  QFile file(folder.filePath("nuvelta.png"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  file.close();
  start();
  EXPECT_FALSE(app->app_icon.has_value());
}

TEST_F(IconTest, TheIconBecomesTheDefaultOfEveryWindow) {
  ASSERT_TRUE(QFile::copy(QStringLiteral(NUVELTA_SOURCE_DIR "/resources/nuvelta.png"),
                          folder.filePath("nuvelta.png")));
  start();
  ASSERT_TRUE(app->app_icon.has_value());
  EXPECT_FALSE(root->windowIcon().isNull());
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
  void SetUp() override {
    service.reply_json("movies", testing::catalogue_page(1, 1, {testing::movie_record(1, "Film")}));
    start_and_settle();
    short_minimum = root->minimumSizeHint().width();
    Json welcome = Json::parse(R"({"status": "ok", "token": "abc"})");
    welcome["user"] = {{"username", std::string(300, 'N')}, {"credits", std::string(200, '9')}};
    log_in(welcome);
    app->set_genre(QString(280, QLatin1Char('G')));
    testing::pump(50ms);
  }

  // Everything of the top bar and the filter bar lies inside the window.
  void expect_within_window() {
    const int width = root->width();
    for (QWidget* widget : std::initializer_list<QWidget*>{app->lbl_username_top, app->lbl_balance,
                                                           app->btn_logout_top, app->genre_button,
                                                           app->arrow_label, app->search_entry}) {
      const QPoint right = widget->mapTo(root.get(), QPoint(widget->width(), 0));
      EXPECT_LE(right.x(), width) << widget->objectName().toStdString();
    }
  }

  int short_minimum = 0;
};

TEST_F(LongServiceTextTest, DoNotWidenTheWindowAtItsDefaultWidth) {
  EXPECT_EQ(root->width(), 834);
  EXPECT_LE(root->minimumSizeHint().width(), short_minimum + 40);
  expect_within_window();
  EXPECT_EQ(app->lbl_username_top->text(), fsi_pdi(QString(300, QLatin1Char('N'))));
  EXPECT_TRUE(without_isolates(app->lbl_username_top->shown_text()).endsWith(QStringLiteral("…")));
  EXPECT_LT(app->lbl_username_top->width(), 300);
}

TEST_F(LongServiceTextTest, DoNotWidenTheWindowAtItsNarrowestWidth) {
  root->resize(root->minimumSizeHint().width(), root->height());
  testing::pump(50ms);
  EXPECT_LE(root->width(), short_minimum + 40);
  expect_within_window();
}

// However little room the top bar has, the balance ends in its unit: the
// name gives way first, then the middle of the number.
TEST_F(LongServiceTextTest, TheBalanceKeepsItsUnit) {
  const auto expect_balance_with_unit = [this](const char* where) {
    const QString shown = without_isolates(app->lbl_balance->shown_text());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("99"))) << where << ": " << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("9…9"))) << where << ": " << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("9 pkt"))) << where << ": " << shown.toStdString();
    EXPECT_LE(app->lbl_balance->fontMetrics().horizontalAdvance(app->lbl_balance->shown_text()),
              app->lbl_balance->contentsRect().width())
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
  log_in(welcome);
  const QString whole = app->lbl_balance->text();
  ASSERT_EQ(whole, fsi_pdi("1234567890") + " pkt");
  for (const int width : {834, 700, root->minimumSizeHint().width()}) {
    root->resize(width, root->height());
    testing::pump(50ms);
    EXPECT_EQ(app->lbl_balance->shown_text(), whole) << width;
    EXPECT_TRUE(without_isolates(app->lbl_username_top->shown_text()).endsWith(QStringLiteral("…")))
        << width;
  }
}

TEST_F(LongServiceTextTest, GenreMenuEntriesAreCutAndKeepTheirWholeText) {
  Json record = testing::movie_record(2, "Inny");
  record["genre"] = std::string(280, 'G');
  app->all_movies.push_back(make_movie(record));
  app->update_genre_filter();
  const QList<QAction*> entries = app->genre_menu_widget->actions();
  ASSERT_EQ(entries.size(), 3);  // "Wszystkie", "Dramat" and the long one
  QAction* long_entry = entries.back();
  EXPECT_TRUE(without_isolates(long_entry->text()).endsWith(QStringLiteral("…")));
  EXPECT_EQ(long_entry->toolTip(), fsi_pdi(QString(280, QLatin1Char('G'))));
  EXPECT_LE(app->genre_menu_widget->sizeHint().width(), 500);
  long_entry->trigger();
  EXPECT_EQ(app->genre_var, QString(280, QLatin1Char('G')));
}

}  // namespace
}  // namespace nuvelta
