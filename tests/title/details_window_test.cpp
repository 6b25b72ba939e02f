// The details window of one title.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include "kit/theme.h"
#include "kit/buttons.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "title/poster_label.h"
#include "support/fsi_pdi.h"
#include "title/details_widgets.h"
#include "title_fixture.h"

namespace nuvelta::testing {
namespace {

using namespace std::chrono_literals;

// Opens the details window of single titles against a fake service and checks what it shows, how
// large it is, who owns it and what a screen reader reads from it. Each test logs in first, then
// gets its windows from open_details or from clicks on a tile, and looks up the widgets inside
// them by name. The checks lean on state the tests get from the fixture: the service with its
// replies, the main window in root and the dialogs shown so far. Several tests prove an absence,
// so they let events run for a while before they look at the requests and dialogs. A second,
// parameterised suite repeats the size and focus checks for several screen sizes.
class DetailsWindowTest : public TitleTest {};

TEST_F(DetailsWindowTest, ShowsTheRecordInItsOwnWindowAboveTheMainOne) {
  // The poster is still on its way while the window is looked at.
  FakeService::Reply slow_poster;
  // Held back far longer than the checks take, so the label still shows its loading text when it
  // is read below.
  slow_poster.delay = 30s;
  service.serve("/posters/7.png", slow_poster);
  start_logged_in();
  MovieDetailsWindow* window = open_details(full_record(7));
  // An assertion that ends the test, because the lines after it dereference the window.
  ASSERT_NE(window, nullptr);
  // The native window behind windowHandle() exists only once the widget has been created on the
  // platform, and the layout has settled by the time it is exposed. The checks of handles and
  // geometry need both.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

  EXPECT_TRUE(window->isWindow());
  // A top-level window may still have a parent. The parent owns it, so it goes when the main
  // window goes, and the transient parent below tells the window system to keep it over the main
  // one.
  EXPECT_EQ(window->parentWidget(), root.get());
  EXPECT_EQ(window->windowHandle()->transientParent(), root->windowHandle());
  EXPECT_EQ(window->windowModality(), Qt::NonModal);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  // Closing deletes the object rather than hiding it, so a pointer kept past close() has to be a
  // QPointer.
  EXPECT_TRUE(window->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(window->size(), QSize(720, 860));
  EXPECT_EQ(window->palette().color(QPalette::Window), BG_MAIN);
  // QIcon has no equality operator; equal cache keys show that both icons share the same contents.
  EXPECT_EQ(window->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
  EXPECT_EQ(window->windowTitle(), "Noc w Łodzi");

  // The painted heading has isolating marks around the title, while the window title checked above
  // is the bare text.
  EXPECT_EQ(part<WrappedText>(window, "details_heading")->text(), fsi_pdi("Noc w Łodzi"));
  EXPECT_EQ(part<WrappedText>(window, "details_meta")->text(),
            with_isolates("<Dramat> • <30> PKT • Odtworzenia: <12> • Wyświetlenia: <340>"));
  auto* description = part<QTextEdit>(window, "description_text");
  // The description fills its box alone, set left to right: it needs no
  // marks around it.
  EXPECT_EQ(description->toPlainText(), "Pierwsza linia.\n\nDruga linia.");
  EXPECT_EQ(description->document()->defaultTextOption().textDirection(), Qt::LeftToRight);
  EXPECT_TRUE(description->isReadOnly());
  // A description longer than its box scrolls, and its scroll bar says so.
  EXPECT_EQ(description->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);

  auto* holder = part<QWidget>(window, "poster_holder");
  EXPECT_EQ(holder->size(), QSize(280, 420));
  // Equal minimum and maximum sizes fix the holder, so no layout can stretch or squeeze it while
  // the poster is loading.
  EXPECT_EQ(holder->minimumSize(), holder->maximumSize());
  auto* poster = part<PosterLabel>(window, "poster_label");
  EXPECT_EQ(poster->text(), "Ładowanie plakatu...");
  // A widget's geometry is given in its parent's coordinates, so equality with the holder's rect
  // means the label fills it from corner to corner.
  EXPECT_EQ(poster->geometry(), holder->rect());

  // The heading, the meta line and the poster are centred in the window.
  for (const char* name : {"poster_holder", "details_heading", "details_meta"}) {
    auto* widget = part<QWidget>(window, name);
    const int centre = widget->mapTo(window, widget->rect().center()).x();
    // The tolerance covers integer centres. A holder 280 wide at x 220 has its centre at 220 + 139
    // = 359, while half of the window's width is 360.0.
    EXPECT_NEAR(centre, window->width() / 2.0, 1) << name;
  }

  // Opening asks the service for nothing.
  EXPECT_TRUE(endpoints_asked().empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(DetailsWindowTest, PlaceholdersOfARecordWithNothingButAnId) {
  start_logged_in();
  // Four ways to have no poster: no key, an empty address, a blank one and null. In the raw
  // literals \t reaches the JSON parser as an escape, which turns it into a real tab.
  for (const char* poster :
       {R"({"id": 3})", R"({"id": 3, "poster_url": ""})", R"({"id": 3, "poster_url": "  \t"})",
        R"({"id": 3, "poster_url": null})"}) {
    MovieDetailsWindow* window = open_details(Json::parse(poster));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Szczegóły filmu") << poster;
    EXPECT_EQ(part<WrappedText>(window, "details_heading")->text(), "Brak tytułu");
    EXPECT_EQ(part<WrappedText>(window, "details_meta")->text(), "Brak gatunku • 0 PKT");
    EXPECT_EQ(part<QTextEdit>(window, "description_text")->toPlainText(),
              "Opis nie został jeszcze załadowany dla tego filmu.");
    EXPECT_EQ(part<PosterLabel>(window, "poster_label")->text(), "Brak plakatu") << poster;
  }
  // Gives a request sent by mistake the time to reach the service; without the wait the checks
  // below could pass too early.
  pump(50ms);
  EXPECT_TRUE(endpoints_asked().empty());
  // Logging in leaves requests of its own in this list, so it can't be expected to be empty. A
  // poster download would show as a path other than the API's.
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.path, "/api.php") << "no poster download either";
  }

  // A present but empty title is shown as it is.
  MovieDetailsWindow* window = open_details(Json::parse(R"({"id": 4, "title": ""})"));
  EXPECT_EQ(window->windowTitle(), "");
  EXPECT_EQ(part<WrappedText>(window, "details_heading")->text(), "");
  // A heading without text still asks for some height.
  EXPECT_GT(part<WrappedText>(window, "details_heading")->sizeHint().height(), 0);
}

TEST_F(DetailsWindowTest, BuyButtonOfATitleThatIsNotOwned) {
  start_logged_in();
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 200}, "my_movies": [{"id": 7}]})"));
  // None of these may count as the owned number 7: the text "7" is another JSON type, 8 is another
  // title, and the last entry only marks the record that has no id.
  for (const Json& id : {Json("7"), Json(8), Json("")}) {
    Json record = full_record(id);
    if (id == Json("")) record.erase("id");
    MovieDetailsWindow* window = open_details(record);
    auto* buy = part<FlatButton>(window, "btn_buy");
    // dump() keeps the quotes of a JSON string, so a failure message tells the text "7" from a
    // number.
    EXPECT_EQ(buy->text(), "KUP") << id.dump();
    EXPECT_EQ(buy->background(), ACCENT_AMBER);
    EXPECT_EQ(buy->foreground(), rgb(0x000000));
    EXPECT_EQ(buy->cursor().shape(), Qt::PointingHandCursor);
  }
  auto* open = part<FlatButton>(details_windows().back(), "btn_open");
  EXPECT_EQ(open->text(), "OTWÓRZ");
  EXPECT_EQ(open->background(), rgb(0x242424));
  EXPECT_EQ(open->foreground(), TEXT_LIGHT);
  EXPECT_EQ(open->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(DetailsWindowTest, OwnedTitleShowsPosiadaszAndItsButtonDoesNothing) {
  start_logged_in();
  service.reply_json("profile", Json::parse(R"({"status": "ok",
      "user": {"username": "ola", "credits": 200}, "my_movies": [{"id": 7}]})"));
  // The id is a floating-point 7.0 while the owned list holds an integer 7. Both are the same
  // number, so the title has to count as owned, unlike the text "7" in the test before.
  MovieDetailsWindow* window = open_details(full_record(7.0));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* buy = part<FlatButton>(window, "btn_buy");
  EXPECT_EQ(buy->text(), "POSIADASZ");
  EXPECT_EQ(buy->background(), rgb(0x2c2c2c));
  EXPECT_EQ(buy->foreground(), TEXT_LIGHT);
  EXPECT_EQ(buy->cursor().shape(), Qt::ArrowCursor);

  // Neither button changes while the pointer passes.
  auto* open = part<FlatButton>(window, "btn_open");
  for (FlatButton* button : {buy, open}) {
    // Taken before the pointer enters, so a hover colour would show up as a difference while the
    // pointer is over the button.
    const QColor before = button->background();
    hover(button);
    EXPECT_EQ(button->background(), before);
    unhover(button);
  }

  click(buy);
  // A purchase request or a dialog might follow the click only later, so events run before both
  // are ruled out.
  pump(50ms);
  EXPECT_TRUE(endpoints_asked().empty());
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(DetailsWindowTest, ButtonsShareTheSpareWidthOnTopOfTheirNaturalWidths) {
  start_logged_in();
  MovieDetailsWindow* window = open_details(full_record(7));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  auto* row = part<QWidget>(window, "buttons_row");
  auto* buy = part<QWidget>(window, "btn_buy");
  auto* open = part<QWidget>(window, "btn_open");
  // The window's 720 pixels less a margin of 20 on either side leave 680 for the row.
  EXPECT_EQ(row->width(), 720 - 2 * 20);
  EXPECT_EQ(buy->width() + 8 + open->width(), row->width());
  // The spare width is shared equally, which doesn't make the buttons equally wide. With natural
  // widths of 100 and 80, for example, 680 - 8 - 180 = 492 pixels are spare, and each button grows
  // by 246.
  const int buy_extra = buy->width() - buy->sizeHint().width();
  const int open_extra = open->width() - open->sizeHint().width();
  EXPECT_GT(buy_extra, 0);
  // An odd number of spare pixels can't be halved, so one button may get one more.
  EXPECT_LE(std::abs(buy_extra - open_extra), 1);
  EXPECT_EQ(open->x(), buy->x() + buy->width() + 8);
  EXPECT_EQ(buy->height(), open->height());
}

TEST_F(DetailsWindowTest, LongTextsWrapAndNeverWidenTheWindow) {
  start_logged_in();
  Json record = full_record(7);
  // A run without spaces offers no place to wrap, so it has to be broken inside the word. Two of
  // them with a space between make a title of 501 characters.
  const std::string word(250, 'W');
  record["title"] = word + " " + word;
  record["genre"] = std::string(280, 'g');
  record["description"] = std::string(5000, 'd') + "\nkoniec";
  MovieDetailsWindow* window = open_details(record);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  pump(20ms);
  EXPECT_EQ(window->size(), QSize(720, 860));
  // A layout doesn't let a window get narrower than this hint, so a text that demanded its full
  // unbroken width would push the window past 720.
  EXPECT_LE(window->minimumSizeHint().width(), 720);

  // The unbroken words are broken at the wrap width, and at most four lines
  // of the title and three of the facts are shown, whole.
  auto* heading = part<WrappedText>(window, "details_heading");
  EXPECT_LE(heading->width(), 650);
  const QStringList heading_lines = heading->lines();
  ASSERT_EQ(heading_lines.size(), 4);
  EXPECT_TRUE(without_isolates(heading_lines[0]).startsWith("WWW"));
  EXPECT_TRUE(without_isolates(heading_lines[3]).endsWith("…"));
  // The tooltip is cut as well: 299 characters, here 250 + 1 + 48, and the ellipsis make 300
  // inside the marks.
  EXPECT_EQ(heading->toolTip(), fsi_pdi(QString::fromStdString(record["title"]).left(299) + "…"));
  // The widget is at least as tall as its wrapped text needs at this width, so no line is clipped.
  EXPECT_GE(heading->height(), heading->heightForWidth(heading->width()));
  auto* meta = part<WrappedText>(window, "details_meta");
  EXPECT_LE(meta->width(), 650);
  EXPECT_GT(meta->lines().size(), 1);
  EXPECT_LE(meta->lines().size(), 3);
  EXPECT_GE(meta->height(), meta->heightForWidth(meta->width()));

  auto* description = part<QTextEdit>(window, "description_text");
  // A maximum of 0 means there is nothing to scroll sideways: the run of 5000 letters wraps inside
  // the box.
  EXPECT_EQ(description->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(description->height(), 60) << "room for a few lines of the description";

  // A narrower window wraps the texts at its own width.
  window->resize(400, 860);
  pump(20ms);
  // The resize takes full effect only if the long texts don't hold the minimum width above 400.
  EXPECT_EQ(window->width(), 400);
  EXPECT_LE(heading->x() + heading->width(), 400 - 20);
}

TEST_F(DetailsWindowTest, EveryClickOnATileOpensAWindowOfItsOwn) {
  // Set before the login, since the tiles are counted straight after it.
  service.reply_json("movies", catalogue_page(1, 1, {full_record(7), full_record(8)}));
  start_logged_in();
  ASSERT_EQ(grid().tile_count(), 2);
  const TileParts& parts = grid().parts_at(0);
  // Two clicks on the poster and one on the details button, all on the same tile, have to give
  // three windows: one already open for the title is not reused.
  click_at(&grid(), parts.poster.center());
  click_at(&grid(), parts.poster.center());
  click_at(&grid(), parts.details_button.center());
  const std::vector<MovieDetailsWindow*> windows = details_windows();
  ASSERT_EQ(windows.size(), 3u);
  for (MovieDetailsWindow* window : windows) {
    EXPECT_EQ(window->movie_id(), Json(7));
    EXPECT_TRUE(window->isVisible());
  }
  // The main window stays usable with the windows open.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(root->isEnabled());
}

TEST_F(DetailsWindowTest, WindowClosedBeforeItsPosterArrivesIsSimplyGone) {
  // A poster that comes slowly.
  FakeService::Reply poster;
  poster.content_type = "image/png";
  poster.body = std::string("\x89PNG\r\n\x1a\n", 8);
  poster.delay = 300ms;
  service.serve("/posters/7.png", poster);
  start_logged_in();
  // The pointer turns null when the window is deleted, which is how the test sees it go.
  QPointer<MovieDetailsWindow> window = open_details(full_record(7));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  window->close();
  EXPECT_TRUE(wait_until([&] { return window.isNull(); }));
  // Longer than the poster's delay of 300 ms, so the reply falls due when its window no longer
  // exists.
  pump(600ms);
  EXPECT_TRUE(dialogs->shown.empty());
  EXPECT_TRUE(endpoints_asked().empty());
  // The client carries on.
  MovieDetailsWindow* next = open_details(full_record(7));
  EXPECT_EQ(part<PosterLabel>(next, "poster_label")->text(), "Ładowanie plakatu...");
}

TEST_F(DetailsWindowTest, ClosingTheMainWindowTakesTheDetailsWindowsWithIt) {
  start_logged_in();
  QPointer<MovieDetailsWindow> first = open_details(full_record(7));
  QPointer<MovieDetailsWindow> second = open_details(full_record(8));
  // Destroying the main window deletes its child windows with it, without a close() on either of
  // them.
  root.reset();
  app = nullptr;
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

}  // namespace
}  // namespace nuvelta::testing

namespace nuvelta::testing {
namespace {

// A screen reader finds the window's two buttons by their texts, with the
// Press action, and its description by name.
TEST_F(DetailsWindowTest, ButtonsAndDescriptionAreNamed) {
  start_logged_in();
  MovieDetailsWindow* window = open_details(full_record(8));
  for (const auto& [name, text] : {std::pair<const char*, QString>{"btn_buy", "KUP"},
                                   std::pair<const char*, QString>{"btn_open", "OTWÓRZ"}}) {
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(part<QWidget>(window, name));
    EXPECT_EQ(button->text(QAccessible::Name), text);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_TRUE(button->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
  }
  QAccessibleInterface* description =
      QAccessible::queryAccessibleInterface(part<QWidget>(window, "description_text"));
  EXPECT_EQ(description->text(QAccessible::Name), "Opis");
  // Spoken without the marks that isolate the painted text.
  EXPECT_EQ(description->text(QAccessible::Description), "Pierwsza linia.\n\nDruga linia.");
}

// The window is a dialog named by the title, and what it shows is named:
// the heading as a heading, the facts, the poster; its frames are panels
// that hold them, and its buttons list no key after their names.
TEST_F(DetailsWindowTest, IsADialogNamedByItsTitleWithItsPartsNamed) {
  Json record = full_record(8);
  // U+202E turns the direction of the text after it. The names read below for the dialog, the
  // heading and the poster are all expected without it.
  record["title"] = "\u202eNoc w Łodzi";
  start_logged_in();
  MovieDetailsWindow* window = open_details(record);
  QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(window);
  EXPECT_EQ(dialog->role(), QAccessible::Dialog);
  EXPECT_EQ(dialog->text(QAccessible::Name), "Noc w Łodzi");
  const auto face = [window](const char* name) {
    return QAccessible::queryAccessibleInterface(part<QWidget>(window, name));
  };
  EXPECT_EQ(face("details_heading")->role(), QAccessible::Heading);
  EXPECT_EQ(face("details_heading")->text(QAccessible::Name), "Noc w Łodzi");
  EXPECT_EQ(face("details_meta")->role(), QAccessible::StaticText);
  EXPECT_EQ(face("details_meta")->text(QAccessible::Name),
            "Dramat • 30 PKT • Odtworzenia: 12 • Wyświetlenia: 340");
  EXPECT_EQ(face("poster_label")->text(QAccessible::Name), "Plakat: Noc w Łodzi");
  for (const char* frame : {"details_frame", "buttons_row", "description_box"}) {
    EXPECT_EQ(face(frame)->role(), QAccessible::Pane) << frame;
  }
  for (const char* button : {"btn_buy", "btn_open"}) {
    EXPECT_TRUE(face(button)->actionInterface()->keyBindingsForAction(
        QAccessibleActionInterface::pressAction()).isEmpty()) << button;
  }
}

}  // namespace
}  // namespace nuvelta::testing

namespace nuvelta::testing {
namespace {

// On the screens people have, in the window's own pixels, the details
// window fits the free part of the screen, over the main window, and Tab
// reaches its buttons whole; its description keeps room for a few lines and
// scrolls.
class DetailsOnSmallScreensTest : public TitleTest, public ::testing::WithParamInterface<QRect> {};

TEST_P(DetailsOnSmallScreensTest, FitsTheScreenOverTheMainWindow) {
  const QRect available = GetParam();
  // The free area is handed in as an option, so the test doesn't depend on the size of the screen
  // it runs on.
  start_logged_in([available](AppOptions& options) { options.available_geometry = available; });
  Json record = full_record(7);
  record["description"] = std::string(20'000, 'x') + " koniec";
  MovieDetailsWindow* window = open_details(record);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  EXPECT_LE(window->width(), available.width());
  EXPECT_LE(window->height(), available.height());
  // boundedTo takes the smaller value of each dimension: 1024 x 600 gives 720 x 600, and 1920 x
  // 1080 leaves 720 x 860 as it is.
  EXPECT_EQ(window->size(), QSize(720, 860).boundedTo(available.size()));
  // frameGeometry includes any frame of the window manager, so the borders have to fit as well as
  // the contents.
  EXPECT_TRUE(available.contains(window->frameGeometry()));
  // Over the main window: their centres on one line, as far as the screen
  // lets the window go.
  EXPECT_NEAR(window->frameGeometry().center().x(), root->frameGeometry().center().x(), 1);

  auto* scroll = part<QScrollArea>(window, "details_scroll");
  // Focus starts in the description, so the first Tab also shows that the text box lets go of the
  // key instead of trapping it.
  part<QWidget>(window, "description_text")->setFocus(Qt::TabFocusReason);
  for (const char* name : {"btn_buy", "btn_open"}) {
    // Sent to whichever widget has the focus, so the loop walks the real focus chain: description,
    // buy, open.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* button = part<QWidget>(window, name);
    EXPECT_TRUE(button->hasFocus()) << name;
    // Delivers pending layout and scroll events, so the positions read next are the final ones.
    QCoreApplication::sendPostedEvents();
    // The visible part of the scroll area in window coordinates. The button is mapped to the same
    // coordinates below and has to lie wholly inside, which requires the area to have scrolled to
    // it.
    const QRect shown(scroll->viewport()->mapTo(window, QPoint()), scroll->viewport()->size());
    EXPECT_TRUE(shown.contains(QRect(button->mapTo(window, QPoint()), button->size()))) << name;
    // Guards against a low screen squeezing the buttons below their natural height.
    EXPECT_GE(button->height(), button->sizeHint().height()) << name;
  }
  auto* description = part<QTextEdit>(window, "description_text");
  EXPECT_GE(description->height(), 3 * description->fontMetrics().lineSpacing());
  EXPECT_GT(description->verticalScrollBar()->maximum(), 0) << "the long description scrolls";
}

// All five are at least 720 wide, so the width is never cut. Only the last is tall enough for 860,
// so the others test the reduced height.
INSTANTIATE_TEST_SUITE_P(Screens, DetailsOnSmallScreensTest,
                         ::testing::Values(QRect(0, 0, 1366, 768), QRect(0, 0, 1093, 614),
                                           QRect(0, 0, 1280, 720), QRect(0, 0, 1024, 600),
                                           QRect(0, 0, 1920, 1080)));

}  // namespace
}  // namespace nuvelta::testing
