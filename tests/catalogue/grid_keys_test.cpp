// The catalogue at the keyboard and through a screen reader's eyes: the
// scroll keys and their load checks, the tile focus mark, Enter on a tile,
// Escape in the details window, and the grid's tiles as accessible children.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <QMenu>

#include "service/session.h"

#include "catalogue/movie_grid.h"
#include "catalogue/tile_layout.h"
#include "catalogue_fixture.h"
#include "hot/hot_row.h"
#include "tiles/tile_view.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "title/details_window.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::CatalogueTest;
using testing::pump;
using testing::wait_until;

using FocusPart = TileStrip::Part;

// Holds the steps the keyboard tests share: starting a catalogue, sending keys to whatever has the
// focus, and reading the grid both as a widget and as a list of accessible children. Keys need an
// active window, so a test calls start_catalogue() or activates root itself, and then focus_grid()
// where the tile mark matters.
class GridKeysTest : public CatalogueTest {
 protected:
  void start_catalogue(int count) {
    testing::serve_catalogue(service, count);
    // With no search delay, a test that types need not sit out the pause the filter bar otherwise
    // waits for.
    start([](AppOptions& options) { options.search_delay = std::chrono::milliseconds(0); });
    settle();
    root->activateWindow();
    // ASSERT macros return from the function they stand in, so this helper, press() and
    // focus_grid() must stay void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    // Opened by a click on its menu entry, as a mouse user would.
    testing::click(find<FlatButton>("btn_tab_movies"));
    ASSERT_EQ(find<TileView>("movies_canvas")->isVisible(), true);
  }

  // Sends the key to the focused widget, as a real keyboard would, rather than to the grid. That
  // way the tests also cover which widget gets a key and what it lets through to its parents.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  }

  // Tests compare this with frame_of() directly, so both have to count from the same top.
  int view_top() const { return find<TileView>("movies_canvas")->view_start(); }
  QRect frame_of(int position) const { return grid().tile_frame(position); }
  QScrollBar* bar() const { return find<TileView>("movies_canvas")->verticalScrollBar(); }

  std::vector<MovieDetailsWindow*> details_windows() const {
    std::vector<MovieDetailsWindow*> windows;
    // Finds only direct children of the main window. A closed window is still listed until it is
    // deleted.
    for (auto* window : root->findChildren<MovieDetailsWindow*>(Qt::FindDirectChildrenOnly)) {
      windows.push_back(window);
    }
    return windows;
  }

  // The grid as a screen reader sees it.
  QAccessibleInterface* grid_interface() const {
    // Qt keeps the interface and owns it; callers must not delete it.
    return QAccessible::queryAccessibleInterface(find<MovieGrid>("scrollable_frame"));
  }

  std::vector<QString> child_names(QAccessibleInterface* list) const {
    std::vector<QString> names;
    for (int i = 0; i < list->childCount(); ++i)
      names.push_back(list->child(i)->text(QAccessible::Name));
    return names;
  }

  // What a screen reader hears of each tile: its title and its place.
  std::vector<QString> tile_titles() const {
    std::vector<QString> titles;
    const int count = grid().tile_count();
    for (int position = 0; position < count; ++position) {
      // Position 1 of 10 gives "Film numer 2, 2 z 10". The text is built from the grid's own
      // movies, not from its accessible children, so that comparing it with child_names() checks
      // one against the other.
      titles.push_back(spoken_text(grid().movie_at(position)->tile_texts().title) +
                       QStringLiteral(", %1 z %2").arg(position + 1).arg(count));
    }
    return titles;
  }

  void focus_grid() {
    // A widget gets the keyboard focus only in the active window, and a details window may have
    // taken that place, so root is activated again first.
    if (!root->isActiveWindow()) {
      root->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    }
    find<MovieGrid>("scrollable_frame")->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(find<MovieGrid>("scrollable_frame")->hasFocus());
  }
};

TEST_F(GridKeysTest, AClickOnTheMenuEntryLeavesTheScrollKeysWorking) {
  start_catalogue(100);
  // The focus must not stay in the search field, which would keep the scroll keys for itself.
  EXPECT_EQ(QApplication::focusWidget(), root->centralWidget());
  const int view = find<TileView>("movies_canvas")->viewport()->height();
  press(Qt::Key_PageDown);
  // The smaller of the two is expected because a list with less than a view left to scroll stops
  // at its end.
  EXPECT_EQ(view_top(), std::min(view, bar()->maximum())) << "a view down";
  press(Qt::Key_PageUp);
  EXPECT_EQ(view_top(), 0);
  press(Qt::Key_Down);
  const int row_step = view_top();
  EXPECT_GT(row_step, 0);
  // In three columns, position 3 is the first tile of the second row. One step down leaves the
  // view's top a gap above that tile, not on its edge.
  EXPECT_EQ(row_step, frame_of(3).top() - kTileGapY) << "a row of tiles down";
  press(Qt::Key_Up);
  EXPECT_EQ(view_top(), 0);
}

TEST_F(GridKeysTest, PageDownAndEndLoadTheNextPage) {
  start_catalogue(100);
  const std::size_t at_start = service.requests_for("movies").size();
  // Pages down until one more request for movies shows up. The cap of 40 ends the loop if none
  // does, and the check below then fails. Settling after each press lets a load check run before
  // the next one.
  for (int i = 0; i < 40 && service.requests_for("movies").size() == at_start; ++i) {
    press(Qt::Key_PageDown);
    pump(20ms);
    settle();
  }
  const std::size_t after_page_down = service.requests_for("movies").size();
  EXPECT_GT(after_page_down, at_start) << "Page Down reached the next page";

  press(Qt::Key_End);
  // Checked before settle(), because a page that arrives later raises the bar's maximum.
  EXPECT_EQ(view_top(), bar()->maximum());
  settle();
  EXPECT_GT(service.requests_for("movies").size(), after_page_down) << "End reached the next page";
  // The view stays where End put it while the new page lengthens the list below, so there is room
  // to scroll again.
  EXPECT_GT(distance_to_end(), 400);
  press(Qt::Key_Home);
  EXPECT_EQ(view_top(), 0);
}

TEST_F(GridKeysTest, ScrollKeysAreLeftToATextField) {
  start_catalogue(100);
  find<QLineEdit>("search_entry")->setFocus(Qt::TabFocusReason);
  const int before = view_top();
  // None of these keys may reach the grid's view from the field, not even Page Down, which a
  // one-line field has little use for.
  for (Qt::Key key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Down}) press(key);
  EXPECT_EQ(view_top(), before);
  // Back on no text field, they scroll again.
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  // A button does not use End itself, so the key goes on to the scrolling code.
  press(Qt::Key_End);
  EXPECT_EQ(view_top(), bar()->maximum());
}

TEST_F(GridKeysTest, ArrowsMoveTheTileFocusAndScrollItIntoView) {
  start_catalogue(30);
  // The indexes below hold for three columns only: Right goes 0 to 1, Down adds 3 to make 4, Left
  // gives 3 and Up takes 3 off to reach 0.
  ASSERT_EQ(this->grid().weighted_columns(), 3);
  focus_grid();
  MovieGrid* grid = &this->grid();
  EXPECT_EQ(grid->focus_index(), 0);
  press(Qt::Key_Right);
  EXPECT_EQ(grid->focus_index(), 1);
  press(Qt::Key_Down);
  EXPECT_EQ(grid->focus_index(), 4);
  press(Qt::Key_Left);
  EXPECT_EQ(grid->focus_index(), 3);
  press(Qt::Key_Up);
  EXPECT_EQ(grid->focus_index(), 0);
  // From tile 0 neither key has anywhere to go; the mark must not wrap round to the end or leave
  // the grid.
  press(Qt::Key_Up);
  press(Qt::Key_Left);
  EXPECT_EQ(grid->focus_index(), 0) << "the mark stops at the first tile";
  EXPECT_EQ(view_top(), 0);

  // Three rows down from 0 is 3 * 3 = 9, so at least ten tiles must be loaded already, though the
  // catalogue is served five at a time.
  ASSERT_GE(grid->tile_count(), 10);
  for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
  ASSERT_EQ(grid->focus_index(), 9);
  const QRect frame = frame_of(9);
  EXPECT_GT(view_top(), 0);
  // The frame's top and bottom are both checked, so a tile cut off at either edge fails.
  EXPECT_LE(view_top(), frame.top());
  EXPECT_GE(view_top() + find<TileView>("movies_canvas")->viewport()->height(), frame.bottom())
      << "the focused tile is in view";

  // Tab walks out of the grid and back without moving the view.
  const int scrolled = view_top();
  // Three presses are needed because the focused tile has two buttons: the first goes to Details,
  // the second to Open, and the third leaves the grid.
  for (int i = 0; i < 3; ++i) press(Qt::Key_Tab);
  EXPECT_FALSE(grid->hasFocus());
  EXPECT_EQ(view_top(), scrolled);
  press(Qt::Key_Backtab);
  EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridKeysTest, ScrollKeysInTheGridTakeTheFocusMarkAlong) {
  start_catalogue(100);
  focus_grid();
  MovieGrid* grid = &this->grid();
  press(Qt::Key_PageDown);
  ASSERT_GT(view_top(), 0);
  const QRect frame = frame_of(grid->focus_index());
  // Only the top of the tile has to lie in the view here; its lower part may be cut off.
  EXPECT_GE(frame.top(), view_top()) << "the mark is on a tile in view";
  EXPECT_LT(frame.top(), view_top() + find<TileView>("movies_canvas")->viewport()->height());
  // With three columns, an index divisible by 3 is in the first one.
  EXPECT_EQ(grid->focus_index() % 3, 0) << "the first tile of its row";
  press(Qt::Key_Home);
  EXPECT_EQ(grid->focus_index(), 0);
  press(Qt::Key_End);
  // No settle() comes between the key and the checks, so the count is still that of the list the
  // key moved through.
  EXPECT_EQ(grid->focus_index(), grid->tile_count() - 1);
  EXPECT_EQ(view_top(), bar()->maximum());
}

TEST_F(GridKeysTest, EnterOpensTheDetailsWindowAndEscapeClosesIt) {
  start_catalogue(10);
  focus_grid();
  press(Qt::Key_Right);
  press(Qt::Key_Return);
  std::vector<MovieDetailsWindow*> windows = details_windows();
  ASSERT_EQ(windows.size(), 1u);
  // Positions count from 0 and ids from 1, so one step right lands on the record with id 2.
  EXPECT_EQ(windows[0]->windowTitle(), "Film numer 2");
  // The QPointer turns null when the window is deleted, which is what the last wait looks for; a
  // plain pointer would be left dangling.
  QPointer<MovieDetailsWindow> window = windows[0];
  // The window opened by the keyboard takes the keyboard.
  ASSERT_TRUE(wait_until([&] { return QApplication::activeWindow() == window; }, 2s));
  // The focus starts in the description, not on a button.
  EXPECT_EQ(QApplication::focusWidget()->objectName(), "description_text")
      << "no button shows a focus mark when the window opens";
  press(Qt::Key_Escape);
  EXPECT_TRUE(wait_until([&] { return window.isNull(); }, 2s));
}

TEST_F(GridKeysTest, TabReachesTheTilesTwoButtons) {
  start_catalogue(10);
  focus_grid();
  MovieGrid* grid = &this->grid();
  EXPECT_EQ(grid->focus_part(), FocusPart::Tile);
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->focus_part(), FocusPart::Details);
  // Space presses the focused button, here opening the details of the first tile.
  press(Qt::Key_Space);
  ASSERT_EQ(details_windows().size(), 1u);
  details_windows()[0]->close();
  // Lets the closed window go before focus_grid() takes the activation back.
  pump(20ms);
  focus_grid();
  // Tab from the genre button comes to the grid's tile itself.
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  // The widget before the grid has the focus, so this Tab enters from outside, and it must land on
  // the tile rather than on one of its buttons.
  press(Qt::Key_Tab);
  ASSERT_TRUE(grid->hasFocus());
  EXPECT_EQ(grid->focus_part(), FocusPart::Tile);
  press(Qt::Key_Tab);
  ASSERT_EQ(grid->focus_part(), FocusPart::Details);
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->focus_part(), FocusPart::Open);
  // Going back passes the same parts in reverse: Open, Details, Tile.
  press(Qt::Key_Backtab);
  EXPECT_EQ(grid->focus_part(), FocusPart::Details);
  press(Qt::Key_Backtab);
  EXPECT_EQ(grid->focus_part(), FocusPart::Tile);
  EXPECT_TRUE(grid->hasFocus());
  // Tile is the first part, so there is nothing before it inside the grid and the focus moves to
  // the previous widget.
  press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), find<FlatButton>("genre_button"))
      << "then Shift+Tab leaves the grid";
  press(Qt::Key_Tab);
  EXPECT_EQ(grid->focus_part(), FocusPart::Tile);
  press(Qt::Key_Tab);
  press(Qt::Key_Tab);
  ASSERT_EQ(grid->focus_part(), FocusPart::Open);
  press(Qt::Key_Return);
  // Nobody is logged in here, so Open leads to the login message instead of playing; the newest
  // message is at the back of boxes().
  EXPECT_EQ(boxes().back(), "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować.")
      << "OTWÓRZ asks to play the title";
}

TEST_F(GridKeysTest, FocusMarkIsDrawnOnlyWhileTheGridHasTheFocus) {
  start_catalogue(10);
  const QRect frame = frame_of(0);
  // Renders just the tile's frame and takes a pixel one step in from its corner, where the focus
  // mark is painted.
  const auto corner = [&] { return grid().grab(frame).toImage().pixelColor(1, 1); };
  // Has to be taken before the grid gets the focus, as it is what the last check compares with.
  const QColor plain = corner();
  focus_grid();
  EXPECT_EQ(corner(), ACCENT_AMBER);
  find<QLineEdit>("search_entry")->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(corner(), plain);
}

TEST_F(GridKeysTest, TilesAreTheGridsAccessibleChildren) {
  start_catalogue(10);
  QAccessibleInterface* grid = grid_interface();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->role(), QAccessible::List);
  EXPECT_EQ(grid->text(QAccessible::Name), "Filmy");
  // The accessible list must have a child for each tile, including those scrolled out of sight.
  ASSERT_EQ(grid->childCount(), this->grid().tile_count());
  EXPECT_EQ(child_names(grid), tile_titles());

  QAccessibleInterface* tile = grid->child(1);
  EXPECT_EQ(tile->role(), QAccessible::ListItem);
  EXPECT_EQ(tile->text(QAccessible::Name), "Film numer 2, 2 z 10");
  // Follows from catalogue_record(2): 2 % 3 = 2 picks Akcja, the cost is 10 for every record, and
  // the plays equal the id.
  EXPECT_EQ(tile->text(QAccessible::Description), "Akcja • 10 PKT • Odtworzenia: 2");
  EXPECT_EQ(tile->parent()->object(), find<MovieGrid>("scrollable_frame"));
  EXPECT_EQ(grid->indexOfChild(tile), 1);
  const QRect frame = frame_of(1);
  // Accessible rectangles are in screen coordinates, so the frame, which is in the grid's own, is
  // mapped first.
  EXPECT_EQ(tile->rect().topLeft(), this->grid().mapToGlobal(frame.topLeft()));
  // Must be the very same interface, not an equal one: a screen reader tells children apart by
  // identity.
  EXPECT_EQ(grid->childAt(tile->rect().center().x(), tile->rect().center().y()), tile);
  ASSERT_NE(tile->actionInterface(), nullptr);
  EXPECT_EQ(tile->actionInterface()->actionNames(), (QStringList{"Szczegóły", "Otwórz"}));

  // Actions work on the tile they belong to, whatever has the keyboard focus; the grid has not
  // been given it yet.
  tile->actionInterface()->doAction(QStringLiteral("Szczegóły"));
  ASSERT_EQ(details_windows().size(), 1u);
  EXPECT_EQ(details_windows()[0]->windowTitle(), "Film numer 2");
  tile->actionInterface()->doAction(QStringLiteral("Otwórz"));
  EXPECT_EQ(boxes().back(),
            "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować.");

  focus_grid();
  press(Qt::Key_Right);
  // The mark has to leave the old tile as well as reach the new one, or two children would claim
  // the focus at once.
  EXPECT_TRUE(grid->child(1)->state().focused);
  EXPECT_FALSE(grid->child(0)->state().focused);
  EXPECT_EQ(grid->focusChild(), grid->child(1));
}

// The events that tell a screen reader of these changes are checked over
// the real accessibility bus (AtSpi.LoginButtonAndGridTiles): without a
// screen reader the toolkit drops them.
TEST_F(GridKeysTest, ChildrenFollowRebuildsNewPagesAndFilters) {
  start_catalogue(100);
  QAccessibleInterface* grid = grid_interface();
  const int first = grid->childCount();
  ASSERT_GT(first, 0);

  // Choosing "Wszystkie" again applies the filters, whose result is the
  // same list: the tiles stay, and what a screen reader knows of them.
  const std::vector<QString> before = child_names(grid);
  // Kept only to compare addresses later. Once a filter has replaced the tiles it must not be used
  // to reach the child.
  QAccessibleInterface* old_child = grid->child(0);
  // "Wszystkie" is always the first entry, so front() is enough to choose it.
  find<QMenu>("genre_menu_widget")->actions().front()->trigger();
  EXPECT_EQ(grid->childCount(), first);
  EXPECT_EQ(child_names(grid), before);
  EXPECT_EQ(grid->child(0), old_child) << "the same list keeps its tiles";

  // A genre: every tile goes, and those of the genre come.
  for (QAction* action : find<QMenu>("genre_menu_widget")->actions()) {
    // The entry's text has isolates around the genre, so an exact comparison with "Dramat" would
    // fail.
    if (action->text().contains(QStringLiteral("Dramat"))) action->trigger();
  }
  ASSERT_LT(grid->childCount(), first);
  EXPECT_EQ(child_names(grid), tile_titles());
  // The comma matters: without it the prefix would also fit titles such as "Film numer 12". The
  // first drama is id 3, so tile 1 must be gone.
  EXPECT_FALSE(grid->child(0)->text(QAccessible::Name).startsWith("Film numer 1,"));
  find<QMenu>("genre_menu_widget")->actions().front()->trigger();
  ASSERT_EQ(grid->childCount(), first);

  // A new page adds its tiles.
  press(Qt::Key_End);
  settle();
  const int after_page = grid->childCount();
  EXPECT_GT(after_page, first);
  EXPECT_EQ(child_names(grid), tile_titles());

  // A filter leaves the tiles that pass it.
  testing::type_into(find<QLineEdit>("search_entry"), QStringLiteral("numer 1"));
  // Even with no search delay the result is waited for, since it may need a turn of the event
  // loop.
  ASSERT_TRUE(wait_until([&] { return grid->childCount() < after_page; }));
  const std::vector<QString> names = child_names(grid);
  ASSERT_FALSE(names.empty());
  EXPECT_LT(static_cast<int>(names.size()), after_page);
  // No comma here, as "numer 1" rightly matches 1, 10 and the rest of the teens, as far as they
  // are loaded.
  for (const QString& name : names)
    EXPECT_TRUE(name.startsWith("Film numer 1")) << name.toStdString();
  EXPECT_EQ(names, tile_titles());
}

TEST_F(GridKeysTest, HotRowsListTheirTilesAndMoveAlongThem) {
  testing::serve_catalogue(service, 10);
  Json hot = Json::array();
  for (int id = 1; id <= 12; ++id) hot.push_back(testing::catalogue_record(id));
  // The trending list is left empty on purpose of the checks below: its row has no children, yet
  // it still takes a place in the Tab order.
  service.reply_json(
      "get_hot",
      Json{{"status", "ok"}, {"data", {{"most_watched", hot}, {"trending", Json::array()}}}});
  service.reply_json("profile",
                     Json{{"status", "ok"}, {"user", {{"username", "ola"}, {"credits", 5}}}});
  start();
  settle();
  log_in(Json::parse(
      R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 5}})"));
  settle();
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  HotRow* row = find<HotRow>("hot_frame_1");
  // All twelve tiles come from one reply, so the row is complete and its last index is 11.
  ASSERT_EQ(row->tile_count(), 12);

  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(row);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "Oglądane");
  ASSERT_EQ(list->childCount(), 12);
  EXPECT_EQ(list->child(0)->text(QAccessible::Name), "Film numer 1, 1 z 12");
  // A tile in a hot row offers one action, where a tile in the grid offers two.
  EXPECT_EQ(list->child(0)->actionInterface()->actionNames(), QStringList{"Szczegóły"});
  EXPECT_EQ(QAccessible::queryAccessibleInterface(find<HotRow>("hot_frame_2"))->childCount(), 0);

  // Tab goes from the genre button to the rows, then to the grid.
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), row);
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find<HotRow>("hot_frame_2"));
  press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find<MovieGrid>("scrollable_frame"));

  row->setFocus(Qt::TabFocusReason);
  // Eleven steps take the mark from index 0 to 11, the last of the twelve.
  for (int i = 0; i < 11; ++i) press(Qt::Key_Right);
  EXPECT_EQ(row->focus_index(), 11);
  const int scrolled = find<TileView>("hot_canvas_1")->view_start();
  EXPECT_GT(scrolled, 0) << "the last tile was scrolled into view";
  press(Qt::Key_Tab);
  EXPECT_EQ(find<TileView>("hot_canvas_1")->view_start(), scrolled)
      << "Tab leaves the row where it was";
  // Comes back to the row from the one after it. The mark must still be on index 11, so Return
  // opens id 12.
  press(Qt::Key_Backtab);
  press(Qt::Key_Return);
  ASSERT_EQ(details_windows().size(), 1u);
  EXPECT_EQ(details_windows()[0]->windowTitle(), "Film numer 12");
}

// A tile's buttons are its accessible children, named by what they do and
// the tile's title; Tab through a tile tells a screen reader of each.
TEST_F(GridKeysTest, TileButtonsAreNamedWithTheTitleAndTakeTheFocus) {
  start_catalogue(10);
  QAccessibleInterface* grid = grid_interface();
  QAccessibleInterface* tile = grid->child(1);
  ASSERT_EQ(tile->childCount(), 2);
  QAccessibleInterface* details = tile->child(0);
  QAccessibleInterface* open = tile->child(1);
  EXPECT_EQ(details->role(), QAccessible::Button);
  EXPECT_EQ(details->text(QAccessible::Name), "Szczegóły: Film numer 2");
  EXPECT_EQ(open->text(QAccessible::Name), "Otwórz: Film numer 2");
  EXPECT_EQ(details->parent(), tile);
  EXPECT_EQ(tile->indexOfChild(open), 1);
  const TileParts parts = this->grid().parts_at(1);
  // Compares the whole rectangle, size included, since a screen reader uses it to outline the
  // button.
  EXPECT_EQ(details->rect(), QRect(this->grid().mapToGlobal(parts.details_button.topLeft()),
                                   parts.details_button.size()));
  // Hit-testing finds the tile, and the button where it lies.
  const QPoint on_poster = this->grid().mapToGlobal(parts.poster.center());
  // Hit-testing goes one level at a time: the grid answers with a tile, and that tile is then
  // asked for the button under the point.
  EXPECT_EQ(grid->childAt(on_poster.x(), on_poster.y()), tile);
  const QPoint on_open = this->grid().mapToGlobal(parts.open_button.center());
  EXPECT_EQ(tile->childAt(on_open.x(), on_open.y()), open);

  focus_grid();
  press(Qt::Key_Right);
  press(Qt::Key_Tab);
  // The focus is followed down the same levels: the grid names the tile and the tile names its
  // button. Only the button itself reports being focused, so a screen reader reads one thing, not
  // two.
  EXPECT_EQ(grid->focusChild(), tile);
  EXPECT_EQ(tile->focusChild(), details);
  EXPECT_TRUE(details->state().focused);
  EXPECT_FALSE(tile->state().focused);
  press(Qt::Key_Tab);
  EXPECT_EQ(tile->focusChild(), open);
  EXPECT_TRUE(open->state().focused);
  EXPECT_FALSE(details->state().focused);

  // The buttons answer to Qt's standard press action, unlike the tile, whose actions go by their
  // own Polish names.
  open->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(boxes().back(),
            "Wymagane logowanie: Aby skorzystać z tej opcji, musisz się zalogować.");
  details->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(details_windows().size(), 1u);
  EXPECT_EQ(details_windows()[0]->windowTitle(), "Film numer 2");
}

// An owned title says so in its tile's description.
TEST_F(GridKeysTest, AnOwnedTitleSaysSoInItsDescription) {
  testing::serve_catalogue(service, 4);
  // The profile has to list the owned title before the login asks for it. Id 3 is the third
  // record, hence child 2 below.
  service.reply_json("profile", Json::parse(R"({"status": "ok", "user": {"username": "ola"},
                                               "my_movies": [{"id": 3}]})"));
  start();
  settle();
  log_in(testing::kWelcome);
  settle();
  QAccessibleInterface* grid = grid_interface();
  ASSERT_EQ(grid->childCount(), 4);
  EXPECT_EQ(grid->child(2)->text(QAccessible::Description),
            "Posiadasz. Dramat • 10 PKT • Odtworzenia: 3");
  // The neighbour is checked too, so that a mark put on every tile would fail.
  EXPECT_EQ(grid->child(1)->text(QAccessible::Description), "Akcja • 10 PKT • Odtworzenia: 2");
}

// The grid at every size: its tiles are a screen reader's children, the
// focus mark goes to the end and back, and the posters near the view are
// asked for, whether it holds a hundred records or a hundred thousand.
class GridAtScaleTest : public GridKeysTest, public ::testing::WithParamInterface<int> {};

TEST_P(GridAtScaleTest, ChildrenFocusAndPostersNearTheView) {
  const int count = GetParam();
  std::vector<Json> records;
  records.reserve(static_cast<std::size_t>(count));
  for (int id = 1; id <= count; ++id) {
    // The poster_url is what gives a tile something to ask for; records from catalogue_record()
    // have none.
    records.push_back({{"id", id},
                       {"title", "Film " + std::to_string(id)},
                       {"genre", "Dramat"},
                       {"poster_url", "posters/" + std::to_string(id) + ".png"}});
  }
  // All records go into one page of one, so no later page can change the count while the test
  // runs.
  service.reply_json("movies", testing::catalogue_page(1, 1, records));
  records.clear();
  start();
  settle();
  root->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  testing::click(find<FlatButton>("btn_tab_movies"));
  ASSERT_EQ(grid().tile_count(), count);

  QAccessibleInterface* list = grid_interface();
  ASSERT_EQ(list->childCount(), count);
  QAccessibleInterface* last = list->child(count - 1);
  ASSERT_NE(last, nullptr);
  // arg() replaces every %1 with the same number, so a count of 100 gives "Film 100, 100 z 100".
  EXPECT_EQ(last->text(QAccessible::Name),
            QStringLiteral("Film %1, %1 z %1").arg(count));
  EXPECT_EQ(list->indexOfChild(last), count - 1);
  // Looks up a child from the middle too (index 50 of 100), not just the last.
  EXPECT_EQ(list->indexOfChild(list->child(count / 2)), count / 2);
  EXPECT_TRUE(last->state().offscreen);

  // Near the top the first tiles ask for their posters; the last do not.
  ASSERT_TRUE(wait_until([&] { return grid().tile(0)->poster_requested() ||
                                      grid().tile(0)->poster_text() != "Ładowanie plakatu..."; }));
  // Has to come before End is pressed, which brings the last tile into view and makes it ask.
  EXPECT_FALSE(grid().tile(count - 1)->poster_requested());

  // The focus mark to the end: the last tile is focused, seen, and asks.
  focus_grid();
  press(Qt::Key_End);
  EXPECT_EQ(grid().focus_index(), count - 1);
  // The interface fetched while the tile was out of sight must still stand for it now that it is
  // focused and shown.
  EXPECT_EQ(list->focusChild(), last);
  EXPECT_TRUE(last->state().focused);
  EXPECT_FALSE(last->state().offscreen);
  ASSERT_TRUE(wait_until([&] { return grid().tile(count - 1)->poster_requested() ||
                                      grid().tile(count - 1)->poster_text() !=
                                          "Ładowanie plakatu..."; }));
  press(Qt::Key_Home);
  // The mark is already on the first tile, so Left must change nothing and the view stays at the
  // top.
  press(Qt::Key_Left);
  EXPECT_EQ(find<TileView>("movies_canvas")->view_start(), 0);
}

// The expected indexes and names come from the parameter, so a size can be added here alone. It
// must be larger than one view holds, as the last tile is expected to start offscreen.
INSTANTIATE_TEST_SUITE_P(Sizes, GridAtScaleTest, ::testing::Values(100, 20'000, 100'000));

}  // namespace
}  // namespace nuvelta
