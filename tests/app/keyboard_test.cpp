// The window with the keyboard alone and through a screen reader's eyes:
// the Tab order, keys on the login form, the focus mark, and the names,
// roles and actions of the controls.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStackedLayout>
#include <QTest>
#include <QTableView>

#include <gtest/gtest.h>

#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "kit/buttons.h"
#include "service/session.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "support/app_fixture.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::AppTest;
using testing::kWelcome;
using testing::pump;
using testing::wait_until;

// Sends synthetic keys to the real main window and checks where the focus lands, what the controls
// paint and what a screen reader would be told. A test first calls start_active, since without an
// active window no widget has the focus, then moves by press or tab_stops, which go to the focused
// widget. The results are read back from focused_name, front_tab, the message boxes and the
// requests the fake service recorded. Replies and dialog answers are set up before the key that
// needs them, because most checks follow a key at once, without waiting.
class KeyboardTest : public AppTest {
 protected:
  // Waits for the activation because QApplication::focusWidget() is null while no window of the
  // application is active. A failed ASSERT returns from this helper only, so the test that called
  // it still runs on.
  void start_active() {
    start_and_settle();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  }

  // A key pressed and released, sent where the toolkit sends it: to the
  // widget with the focus.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Looked up anew for every key, as the key before may have moved the focus. The check keeps a
    // null widget out of keyClick.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  }

  QString focused_name() const {
    const QWidget* focus = QApplication::focusWidget();
    // The placeholder makes a lost focus a readable mismatch. A focused widget without an object
    // name gives an empty string instead.
    return focus != nullptr ? focus->objectName() : QStringLiteral("(none)");
  }

  // The names of the widgets that `count` presses of Tab stop at.
  std::vector<QString> tab_stops(int count) {
    // The name is taken after each press, so the widget the walk starts from is not in the list.
    // The focus stays on the last stop, and a following press goes on from there.
    std::vector<QString> stops;
    for (int i = 0; i < count; ++i) {
      press(Qt::Key_Tab);
      stops.push_back(focused_name());
    }
    return stops;
  }

};

TEST_F(KeyboardTest, NothingHasAMarkedFocusAtStartAndTheFirstTabGoesToTheLoginField) {
  start_active();
  // The central widget holds the focus at first, so no control shows a mark and the first Tab
  // still leads to the first field.
  EXPECT_EQ(QApplication::focusWidget(), root->centralWidget());
  // The logout glyph, which does nothing while logged out, is passed over.
  const std::vector<QString> expected = {
      "entry_login",   "entry_password", "btn_login",       "lbl_forgot_password",
      "btn_tab_login", "btn_tab_movies", "btn_tab_profile", "entry_login",
  };
  // Seven stops and eight presses: the eighth comes round to entry_login, which shows that the
  // order is a closed ring.
  EXPECT_EQ(tab_stops(8), expected) << "the covered tabs are passed over";
}

TEST_F(KeyboardTest, TheLogoutGlyphIsATabStopOnlyWhileLoggedIn) {
  start_active();
  service.reply_json("login", kWelcome);
  log_in(kWelcome);
  ASSERT_TRUE(session().is_logged_in());
  // The glyph stands just before the menu entries, so going back from the last entry takes three
  // steps: btn_tab_movies, btn_tab_login, btn_logout_top.
  find<FlatButton>("btn_tab_profile")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Backtab);
  press(Qt::Key_Backtab);
  press(Qt::Key_Backtab);
  EXPECT_EQ(focused_name(), "btn_logout_top");
  // Logging out by the keys leaves the keyboard on the login name, the
  // password field emptied, and the glyph no Tab stop.
  press(Qt::Key_Return);
  EXPECT_EQ(front_tab(), find("tab_login"));
  EXPECT_EQ(focused_name(), "entry_login");
  EXPECT_EQ(find<QLineEdit>("entry_login")->text(), "ola");
  EXPECT_TRUE(find<QLineEdit>("entry_password")->text().isEmpty());
  // One step back from the first menu entry would reach the glyph if it were still a stop; landing
  // on the reset link shows that it is skipped.
  find<FlatButton>("btn_tab_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Backtab);
  EXPECT_EQ(focused_name(), "lbl_forgot_password");
}

TEST_F(KeyboardTest, ShiftTabWalksTheSameOrderBackwards) {
  start_active();
  find<FlatButton>("btn_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Backtab);
  EXPECT_EQ(focused_name(), "entry_password");
  press(Qt::Key_Backtab);
  EXPECT_EQ(focused_name(), "entry_login");
  // Going back from the first stop wraps to the last one.
  press(Qt::Key_Backtab);
  EXPECT_EQ(focused_name(), "btn_tab_profile");
}

TEST_F(KeyboardTest, MoviesTabOrderRunsFromTheSearchToTheGrid) {
  start_active();
  find<FlatButton>("btn_tab_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  ASSERT_EQ(focused_name(), "btn_tab_movies");
  // Opening the tab leaves the focus on its menu entry, so the walk below begins with the entry
  // after it.
  press(Qt::Key_Return);
  ASSERT_EQ(front_tab(), find("tab_movies"));
  const std::vector<QString> expected = {"btn_tab_profile", "search_entry", "genre_button",
                                         "scrollable_frame"};
  EXPECT_EQ(tab_stops(4), expected) << "the hot rows are not placed for a guest";
}

TEST_F(KeyboardTest, LogInWithTheKeysAlone) {
  start_active();
  // This both checks the first stop and puts the focus there for the typing that follows.
  const std::vector<QString> to_entry = tab_stops(1);
  ASSERT_EQ(to_entry.back(), "entry_login");
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ola"));
  press(Qt::Key_Tab);
  ASSERT_EQ(focused_name(), "entry_password");
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("tajne"));
  service.reply_json("login", kWelcome);
  press(Qt::Key_Return);

  const auto logins = service.requests_for("login");
  ASSERT_EQ(logins.size(), 1u);
  // Compared as parsed JSON, so the spacing of the body does not matter.
  EXPECT_EQ(Json::parse(logins[0].body),
            Json::parse(R"({"username": "ola", "password": "tajne"})"));
  EXPECT_EQ(boxes().front(), "Sukces: Zalogowano pomyślnie!");
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(front_tab(), find("tab_movies"));
  // The focus has left the covered password entry for the menu entry of the
  // tab in front, so the catalogue's keys work at once.
  EXPECT_EQ(QApplication::focusWidget(), find<FlatButton>("btn_tab_movies"));
  press(Qt::Key_Tab);
  EXPECT_EQ(focused_name(), "btn_tab_profile");
  press(Qt::Key_Tab);
  EXPECT_EQ(focused_name(), "search_entry");
}

TEST_F(KeyboardTest, EnterInTheLoginEntryLogsInAndSpaceOnTheButtonToo) {
  start_active();
  service.reply_json("login", kWelcome);
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  find<QLineEdit>("entry_login")->setFocus(Qt::TabFocusReason);
  // Key_Enter is the key on the number pad and Key_Return the main one; the test uses both, as a
  // control that handles just one of them would pass half the time.
  press(Qt::Key_Enter);
  EXPECT_EQ(service.requests_for("login").size(), 1u);

  // A login brings the movies tab to the front, so the login tab is fetched back before the next
  // one. The fields are not typed again: they must keep their text, as an empty form only warns
  // and sends nothing. The requests add up over the test, hence 1, 2 and 3.
  testing::click(find<FlatButton>("btn_tab_login"));
  find<FlatButton>("btn_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  EXPECT_EQ(service.requests_for("login").size(), 2u);
  testing::click(find<FlatButton>("btn_tab_login"));
  find<FlatButton>("btn_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(service.requests_for("login").size(), 3u);
}

TEST_F(KeyboardTest, EnterInAnEmptyFormWarnsAsTheButtonDoes) {
  start_active();
  find<QLineEdit>("entry_password")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  // The whole list is compared, so a second box would fail the test too.
  EXPECT_EQ(boxes(), std::vector<QString>{"Uwaga: Podaj login i hasło."});
  EXPECT_TRUE(service.requests_for("login").empty());
}

TEST_F(KeyboardTest, EnterAndSpaceOnTheResetLinkOpenTheResetDialog) {
  start_active();
  // One answer for each time the dialog opens; nullopt stands for a cancel.
  dialogs->answers = {std::nullopt, std::nullopt};
  find<FlatButton>("lbl_forgot_password")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].title, "Reset hasła");
  // The focus is not set again here, so the link must have it back once the first dialog is gone.
  press(Qt::Key_Space);
  EXPECT_EQ(dialogs->asked.size(), 2u);
  EXPECT_TRUE(service.requests_for("forgot_password").empty()) << "both were cancelled";
}

TEST_F(KeyboardTest, MenuEntriesAndTheLogoutGlyphWorkFromTheKeyboard) {
  start_active();
  find<FlatButton>("btn_tab_movies")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  EXPECT_EQ(front_tab(), find("tab_movies"));
  EXPECT_EQ(find<FlatButton>("btn_tab_movies")->foreground(), ACCENT_AMBER);
  find<FlatButton>("btn_tab_login")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Enter);
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_login"));

  find<FlatButton>("btn_tab_profile")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_EQ(boxes().back(), "Wymagane logowanie: Aby przejść do profilu, musisz się zalogować.");

  // The login comes first because the glyph does nothing while logged out.
  log_in(kWelcome);
  find<FlatButton>("btn_logout_top")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(boxes().back(), "Informacja: Wylogowano.");
}

TEST_F(KeyboardTest, ProfileIsOpenedAndWalkedThroughWithTheKeys) {
  start_active();
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 120},
      "my_movies": [{"id": 1, "title": "Film", "purchase_date": "2024-01-01"}]})"));
  log_in(kWelcome);
  find<FlatButton>("btn_tab_profile")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  ASSERT_EQ(front_tab(), find<PanelFrame>("tab_profile"));
  const std::vector<QString> expected = {"btn_add_funds", "tree_profile", "btn_logout_top"};
  // A single Tab leaves tree_profile. By default a QTableView keeps Tab for itself and moves from
  // cell to cell, which would hold a keyboard user in the table.
  EXPECT_EQ(tab_stops(3), expected);
  // The logout glyph logs out from the keyboard, back on the login tab.
  press(Qt::Key_Space);
  EXPECT_FALSE(session().is_logged_in());
  EXPECT_EQ(front_tab(), find<PanelFrame>("tab_login"));
}

TEST_F(KeyboardTest, CtrlFPutsTheFocusInTheSearchField) {
  start_active();
  // The key goes to the central widget while the login tab is in front, so the shortcut has to
  // work from outside the movies tab and bring that tab forward.
  press(Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), find<QLineEdit>("search_entry"));
  EXPECT_EQ(front_tab(), find("tab_movies"));
}

// The focus mark is the theme's amber ring, drawn only while the control
// has the keyboard focus; a click never gives a control the focus, so a
// mouse user never sees it.
TEST_F(KeyboardTest, FocusMarkIsAnAmberRingOnlyWhileFocused) {
  start_active();
  // grab() paints the widget as it is at that moment, focus mark included, so each call shows the
  // current state.
  const auto pixel = [](QWidget* widget, int x, int y) {
    return widget->grab().toImage().pixelColor(x, y);
  };
  const QColor entry_edge = pixel(find<FlatButton>("btn_tab_movies"), 1, 1);
  // Read one pixel further in than the menu entry: an amber ring cannot be told from an amber
  // button, but the dark line inside it can.
  const QColor button_inner = pixel(find<FlatButton>("btn_login"), 2, 2);
  EXPECT_EQ(entry_edge, BG_MAIN);
  EXPECT_EQ(button_inner, ACCENT_AMBER);

  testing::click(find<FlatButton>("btn_tab_movies"));
  EXPECT_NE(QApplication::focusWidget(), find<FlatButton>("btn_tab_movies"));
  // Back to the login tab, since btn_login is covered while the movies tab is in front.
  testing::click(find<FlatButton>("btn_tab_login"));

  find<FlatButton>("btn_tab_movies")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(pixel(find<FlatButton>("btn_tab_movies"), 1, 1), ACCENT_AMBER);
  find<FlatButton>("btn_login")->setFocus(Qt::TabFocusReason);
  // On an amber button the ring's dark inner line shows it.
  EXPECT_EQ(pixel(find<FlatButton>("btn_login"), 2, 2), rgb(0x000000));
  EXPECT_EQ(pixel(find<FlatButton>("btn_tab_movies"), 1, 1), BG_MAIN) << "the mark follows the focus";
}

// The login fields show the mark when the keyboard brought them the focus,
// and keep it while a box is open; a click into them shows none.
TEST_F(KeyboardTest, LoginFieldsShowTheFocusMarkWhenTheKeyboardBringsTheFocus) {
  start_active();
  const auto edge = [](QWidget* widget) { return widget->grab().toImage().pixelColor(1, 1); };
  auto* login = find<QLineEdit>("entry_login");
  auto* password = find<QLineEdit>("entry_password");
  EXPECT_EQ(edge(login), INPUT_BG);
  // The field does take the focus from a click, so the mark has to depend on how the focus came
  // and not just on having it.
  testing::click(login);
  ASSERT_TRUE(login->hasFocus());
  EXPECT_EQ(edge(login), INPUT_BG) << "a click brings no mark";
  press(Qt::Key_Tab);
  ASSERT_TRUE(password->hasFocus());
  EXPECT_EQ(edge(password), ACCENT_AMBER);
  EXPECT_EQ(edge(login), INPUT_BG) << "the mark follows the focus";
  // Enter with an empty password: the warning box comes and goes, and the
  // field has the focus and its mark back.
  press(Qt::Key_Return);
  EXPECT_EQ(boxes().back(), "Uwaga: Podaj login i hasło.");
  EXPECT_TRUE(password->hasFocus());
  EXPECT_EQ(edge(password), ACCENT_AMBER);
}

// Tab into the purchase table: its current row is the first row's title,
// and the mark runs along the rows' area and along the current row.
TEST_F(KeyboardTest, ThePurchaseTableShowsTheFocusMarkAndItsCurrentRow) {
  start_active();
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 120},
      "my_movies": [{"id": 1, "title": "Film", "purchase_date": "2024-01-01"},
                    {"id": 2, "title": "Drugi", "purchase_date": "2024-01-02"}]})"));
  log_in(kWelcome);
  find<FlatButton>("btn_tab_profile")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Return);
  ASSERT_EQ(front_tab(), find<PanelFrame>("tab_profile"));
  auto* table = find<QTableView>("tree_profile");
  // The rows are painted on the viewport, not on the table widget itself, so that is what gets
  // grabbed.
  const auto viewport_pixel = [table](const QPoint& at) {
    return table->viewport()->grab().toImage().pixelColor(at);
  };
  // One pixel in from the left and bottom edges: with a height of 100 the last line is 99 and this
  // point lies at 98.
  const QPoint corner(1, table->viewport()->height() - 2);
  EXPECT_NE(viewport_pixel(corner), ACCENT_AMBER);
  testing::click_at(table->viewport(), table->visualRect(table->model()->index(1, 1)).center());
  EXPECT_FALSE(table->hasFocus()) << "a click gives the table no focus";

  find<FlatButton>("btn_add_funds")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  ASSERT_TRUE(table->hasFocus());
  // An invalid index would give an empty rectangle below and a meaningless pixel.
  ASSERT_TRUE(table->currentIndex().isValid());
  EXPECT_EQ(table->currentIndex().column(), 1);
  EXPECT_EQ(viewport_pixel(corner), ACCENT_AMBER) << "the mark along the rows' area";
  // visualRect answers in viewport coordinates, the same as those of the grabbed picture.
  const QRect current = table->visualRect(table->currentIndex());
  EXPECT_EQ(viewport_pixel(QPoint(current.center().x(), current.top() + 1)), ACCENT_AMBER)
      << "the mark along the current row";
  press(Qt::Key_Down);
  // Capped at the last row: with the two purchases above this is min(1, 2 - 1) = 1.
  EXPECT_EQ(table->currentIndex().row(), std::min(1, table->model()->rowCount() - 1));
  EXPECT_EQ(table->currentIndex().column(), 1);
}

TEST_F(KeyboardTest, ButtonsKeepTheSizesOfTheLabelsTheyReplace) {
  start_active();
  for (FlatButton* button : {find<FlatButton>("btn_tab_login"), find<FlatButton>("btn_login"), find<FlatButton>("lbl_forgot_password"),
                             find<FlatButton>("btn_logout_top"), find<FlatButton>("btn_add_funds")}) {
    // A plain label with the same text, font, margins and alignment serves as the measure, so the
    // expected size follows the font of the machine.
    QLabel label(button->text());
    label.setFont(button->font());
    label.setContentsMargins(button->contentsMargins());
    label.setAlignment(button->alignment());
    EXPECT_EQ(button->sizeHint(), label.sizeHint()) << button->objectName().toStdString();
  }
}

// One row of the table below: a widget found by object_name and what its accessible interface must
// report.
struct NamedControl {
  const char* object_name;
  QString name;
  // Client means that the role is not checked.
  QAccessible::Role role;
  // Whether the press action must be offered; false demands that it is absent.
  bool press;
  // Last and with a default, so that only the rows that take no focus need to spell it out.
  bool focusable = true;
};

TEST_F(KeyboardTest, ControlsAreNamedWithTheirRolesAndActions) {
  start_active();
  const NamedControl controls[] = {
      // While logged out the glyph does nothing and takes no focus.
      {"btn_logout_top", "Wyloguj", QAccessible::Button, true, false},
      {"btn_tab_login", "🔐 Logowanie", QAccessible::PageTab, true},
      {"btn_tab_movies", "🎬 Baza filmów", QAccessible::PageTab, true},
      {"btn_tab_profile", "👤 Mój profil", QAccessible::PageTab, true},
      {"btn_login", "Zaloguj się", QAccessible::Button, true},
      {"lbl_forgot_password", "Zapomniałeś hasła?", QAccessible::Button, true},
      {"genre_button", "Gatunek: Wszystkie", QAccessible::Button, true},
      {"btn_add_funds", "DOŁADUJ KONTO", QAccessible::Button, true},
      {"entry_login", "E-mail lub nazwa użytkownika", QAccessible::EditableText, false},
      {"entry_password", "Hasło", QAccessible::EditableText, false},
      {"search_entry", "Szukaj", QAccessible::EditableText, false},
      {"tree_profile", "Zakupione filmy", QAccessible::Table, false},
      {"profile_canvas", "Inicjały: ?", QAccessible::Client, false, false},
      // The logo is one picture, not "NUV ► LTA".
      {"logo_top", "Nuvelta", QAccessible::Graphic, false, false},
      {"logo_login", "Nuvelta", QAccessible::Graphic, false, false},
  };
  for (const NamedControl& control : controls) {
    SCOPED_TRACE(control.object_name);
    // Searched for as a plain QWidget because the rows mix several classes; findChild also reaches
    // the controls on covered tabs.
    auto* widget = root->findChild<QWidget*>(QString::fromLatin1(control.object_name));
    ASSERT_NE(widget, nullptr);
    // Qt keeps and owns the interface, so it is not deleted here.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->text(QAccessible::Name), control.name);
    if (control.role != QAccessible::Client) {
      EXPECT_EQ(iface->role(), control.role);
    }
    if (control.role == QAccessible::Graphic) EXPECT_EQ(iface->childCount(), 0);
    // Null for a widget without actions, which counts as having no press action.
    QAccessibleActionInterface* actions = iface->actionInterface();
    const bool has_press = actions != nullptr && actions->actionNames().contains(
                                                     QAccessibleActionInterface::pressAction());
    EXPECT_EQ(has_press, control.press);
    EXPECT_EQ(iface->state().focusable, control.focusable)
        << "every control takes the focus; the avatar and the logo are no controls";
  }
}

TEST_F(KeyboardTest, TheMenuEntryOfTheTabInFrontIsTheSelectedOne) {
  start_active();
  const auto selected = [](FlatButton* entry) {
    return QAccessible::queryAccessibleInterface(entry)->state().selected;
  };
  EXPECT_TRUE(selected(find<FlatButton>("btn_tab_login")));
  EXPECT_FALSE(selected(find<FlatButton>("btn_tab_movies")));
  // The selection has to move: the old entry loses it as the new one gains it.
  testing::click(find<FlatButton>("btn_tab_movies"));
  EXPECT_FALSE(selected(find<FlatButton>("btn_tab_login")));
  EXPECT_TRUE(selected(find<FlatButton>("btn_tab_movies")));
  EXPECT_FALSE(selected(find<FlatButton>("btn_tab_profile")));
}

TEST_F(KeyboardTest, PressActionOnTheLoginButtonLogsIn) {
  start_active();
  service.reply_json("login", kWelcome);
  testing::type_into(find<QLineEdit>("entry_login"), QStringLiteral("ola"));
  testing::type_into(find<QLineEdit>("entry_password"), QStringLiteral("tajne"));
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(find<FlatButton>("btn_login"));
  ASSERT_NE(iface, nullptr);
  // Goes the way assistive technology does, with neither a key nor the focus on the button.
  iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(service.requests_for("login").size(), 1u);
  EXPECT_TRUE(session().is_logged_in());
  EXPECT_EQ(front_tab(), find("tab_movies"));
}

TEST_F(KeyboardTest, GenreButtonsNameFollowsTheGenre) {
  // A single film with a genre of its own gives the menu one entry after "Wszystkie". The page is
  // set before the window starts, so that the first catalogue request already gets it.
  Json comedy = testing::movie_record(1);
  comedy["genre"] = "Komedia";
  service.reply_json("movies", testing::catalogue_page(1, 1, {comedy}));
  start_active();
  // "Wszystkie", then "Komedia".
  find<QMenu>("genre_menu_widget")->actions().back()->trigger();
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find<FlatButton>("genre_button"))->text(QAccessible::Name),
            "Gatunek: Komedia");
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Space);
  // The menu may open only after the key has been handled, so it is waited for.
  EXPECT_TRUE(wait_until([this] { return find<QMenu>("genre_menu_widget")->isVisible(); }, 2s));
  // An open popup holds the keyboard, so it is closed before the test ends.
  find<QMenu>("genre_menu_widget")->close();
}

}  // namespace
}  // namespace nuvelta
