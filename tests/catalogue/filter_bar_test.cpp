/*
 * Drives the search field, the genre menu and the box borders of the movies tab, then checks the
 * filtered list, the tile count and the texts that result. The fixture first loads six records,
 * whose genres go round by id: 1 and 4 are Komedia, 2 and 5 Akcja, 3 and 6 Dramat. Input goes to
 * widgets found by object name, and results are read back from the movies tab and the filter bar.
 * A test that needs another catalogue replaces the "movies" handler and only then logs in, since
 * the login fetches the list anew.
 */
#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/filter_bar.h"
#include "catalogue/movie_grid.h"
#include "catalogue/movies_tab.h"
#include "catalogue_fixture.h"
#include "support/fsi_pdi.h"

namespace nuvelta {
namespace {

using namespace std::chrono_literals;
using testing::catalogue_record;
using testing::CatalogueTest;
using testing::pump;

class FilterBarTest : public CatalogueTest {
 protected:
  void SetUp() override {
    // Six records at five a page make (6 + 4) / 5 = 2 pages; settle() has to let both arrive, as
    // the tests count on all six.
    testing::serve_catalogue(service, 6);
    start_and_settle();
    settle();
  }

  // Gives the texts just as the menu holds them, so expected lists must wrap genre names in
  // fsi_pdi().
  QStringList menu_entries() const {
    QStringList entries;
    for (QAction* action : find<QMenu>("genre_menu_widget")->actions()) entries << action->text();
    return entries;
  }

  const std::vector<MovieRef>& filtered() const { return movies().filtered_movies(); }
  QString chosen_genre() const { return find<FilterBar>("filter_bar")->chosen_genre(); }

  // Strips the isolates before comparing, so callers pass plain text, but a doubled ampersand
  // stays doubled. The result is null when no entry matches.
  QAction* menu_entry(const QString& text) const {
    for (QAction* action : find<QMenu>("genre_menu_widget")->actions()) {
      if (without_isolates(action->text()) == text) return action;
    }
    return nullptr;
  }
};

TEST_F(FilterBarTest, TheSearchWaitsForAPauseInTyping) {
  ASSERT_EQ(filtered().size(), 6u);
  find<QLineEdit>("search_entry")->setFocus();
  QTest::keyClick(find<QLineEdit>("search_entry"), '5');
  pump(100ms);
  QTest::keyClick(find<QLineEdit>("search_entry"), Qt::Key_Shift);  // a release that changes nothing counts
  // The waits fit only a search delay longer than 200 ms and shorter than the 350 ms reached
  // below.
  pump(200ms);
  // 300 ms after the first release, but only 200 ms after the second.
  EXPECT_EQ(filtered().size(), 6u);
  pump(150ms);
  // Of the ids 1 to 6, only record 5 has a "5" in its title or description.
  ASSERT_EQ(filtered().size(), 1u);
  EXPECT_EQ(filtered()[0]->id(), Json(5));
  EXPECT_EQ(grid().tile_count(), 1);
}

TEST_F(FilterBarTest, GenreMenuOffersTheLoadedGenresAndFiltersAtOnce) {
  // The genres come sorted, not in the order served, which would be Komedia, Akcja, Dramat.
  // "Wszystkie" stands first and has no isolates around it.
  EXPECT_EQ(menu_entries(),
            (QStringList{"Wszystkie", fsi_pdi("Akcja"), fsi_pdi("Dramat"), fsi_pdi("Komedia")}));
  QAction* komedia = menu_entry(QStringLiteral("Komedia"));
  ASSERT_NE(komedia, nullptr);
  komedia->trigger();
  // Nothing is pumped after the trigger: a genre takes effect inside the call, unlike a search.
  EXPECT_EQ(chosen_genre(), "Komedia");
  EXPECT_EQ(find<FlatButton>("genre_button")->text(), fsi_pdi("Komedia"));
  ASSERT_EQ(filtered().size(), 2u);  // ids 1 and 4
  EXPECT_EQ(grid().tile_count(), 2);
  menu_entry(QStringLiteral("Wszystkie"))->trigger();
  EXPECT_EQ(filtered().size(), 6u);
}

TEST_F(FilterBarTest, SearchAndGenreCombine) {
  menu_entry(QStringLiteral("Dramat"))->trigger();  // ids 3 and 6
  ASSERT_EQ(filtered().size(), 2u);
  // The spaces at both ends and the capitals must not matter to the search. Of the two dramas
  // left, only id 6 matches.
  testing::type_into(find<QLineEdit>("search_entry"), QStringLiteral("  FILM NUMER 6 "));
  ASSERT_TRUE(testing::wait_until([this] { return filtered().size() == 1; }));
  EXPECT_EQ(filtered()[0]->id(), Json(6));
}

TEST_F(FilterBarTest, ChoiceFallsBackToAllAfterAStartOver) {
  menu_entry(QStringLiteral("Komedia"))->trigger();
  service.handle("movies", [](const testing::FakeService::Request&) {
    Json record = catalogue_record(3);  // a drama only
    testing::FakeService::Reply reply;
    reply.body = testing::catalogue_page(1, 1, {record}).dump();
    return reply;
  });
  log_in(Json::parse(R"({"status": "ok", "token": "t", "user": {"username": "ola"}})"));
  // The new list has no Komedia, so keeping that choice would leave the grid empty and the button
  // naming a genre that the menu lacks.
  EXPECT_EQ(chosen_genre(), "Wszystkie");
  EXPECT_EQ(find<FlatButton>("genre_button")->text(), "Wszystkie");
  EXPECT_EQ(menu_entries(), (QStringList{"Wszystkie", fsi_pdi("Dramat")}));
  EXPECT_EQ(filtered().size(), 1u);
}

TEST_F(FilterBarTest, AmpersandInAGenreIsShownAndChosenAsIs) {
  // The catalogue that the login fetches anew has a genre with an ampersand.
  service.handle("movies", [](const testing::FakeService::Request&) {
    Json record = catalogue_record(7);
    // Id 7 would be Komedia like id 1 (both leave 1 when divided by 3); the new genre sets the two
    // records apart, so filtering down to one proves something.
    record["genre"] = "Rock & Roll";
    testing::FakeService::Reply reply;
    reply.body = testing::catalogue_page(1, 1, {catalogue_record(1), record}).dump();
    return reply;
  });
  log_in(Json::parse(R"({"status": "ok", "token": "t", "user": {"username": "ola"}})"));
  // Qt takes a single ampersand in an action's text as a shortcut mark, so the menu holds it
  // doubled, while the chosen genre keeps the one from the record.
  QAction* entry = menu_entry(QStringLiteral("Rock && Roll"));
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_EQ(chosen_genre(), "Rock & Roll");
  EXPECT_EQ(filtered().size(), 1u);
}

TEST_F(FilterBarTest, BordersFollowFocusAndThePointer) {
  EXPECT_EQ(find<PanelFrame>("search_box")->border_color(), rgb(0x2a2a2a));
  // Sending the focus events straight to the field keeps this check independent of whether the
  // window is active.
  QFocusEvent focus_in(QEvent::FocusIn);
  QApplication::sendEvent(find<QLineEdit>("search_entry"), &focus_in);
  EXPECT_EQ(find<PanelFrame>("search_box")->border_color(), ACCENT_AMBER);
  QFocusEvent focus_out(QEvent::FocusOut);
  QApplication::sendEvent(find<QLineEdit>("search_entry"), &focus_out);
  EXPECT_EQ(find<PanelFrame>("search_box")->border_color(), rgb(0x2a2a2a));

  for (QWidget* target :
       {static_cast<QWidget*>(find<FlatButton>("genre_button")),
        static_cast<QWidget*>(find<ClickableLabel>("arrow_label"))}) {
    testing::hover(target);
    EXPECT_EQ(find<PanelFrame>("genre_box")->border_color(), ACCENT_AMBER);
    testing::unhover(target);
    EXPECT_EQ(find<PanelFrame>("genre_box")->border_color(), rgb(0x2a2a2a));
  }
}

// The open menu takes the pointer's leave events: once a genre is chosen and
// the menu closes away from the box, the border is no longer lit.
TEST_F(FilterBarTest, BorderGoesBackWhenTheMenuClosesAwayFromTheBox) {
  auto* genre_button = find<FlatButton>("genre_button");
  QCursor::setPos(genre_button->mapToGlobal(genre_button->rect().center()));
  testing::hover(find<FlatButton>("genre_button"));
  ASSERT_EQ(find<PanelFrame>("genre_box")->border_color(), ACCENT_AMBER);
  testing::click(find<FlatButton>("genre_button"));
  ASSERT_TRUE(testing::wait_until([this] { return find<QMenu>("genre_menu_widget")->isVisible(); }));
  // The pointer moves off the button with no unhover sent, so the border can only go back as a
  // result of the menu closing.
  QCursor::setPos(find<QMenu>("genre_menu_widget")->mapToGlobal(QPoint(5, 5)));
  menu_entry(QStringLiteral("Komedia"))->trigger();
  // trigger() runs the action but does not close the menu as a click would, so it is hidden by
  // hand.
  find<QMenu>("genre_menu_widget")->hide();
  EXPECT_EQ(chosen_genre(), "Komedia");
  EXPECT_EQ(find<PanelFrame>("genre_box")->border_color(), rgb(0x2a2a2a));

  // Closed with the pointer still over the button, it stays lit.
  testing::click(find<FlatButton>("genre_button"));
  ASSERT_TRUE(testing::wait_until([this] { return find<QMenu>("genre_menu_widget")->isVisible(); }));
  testing::hover(find<FlatButton>("genre_button"));
  QCursor::setPos(genre_button->mapToGlobal(genre_button->rect().center()));
  find<QMenu>("genre_menu_widget")->hide();
  EXPECT_EQ(find<PanelFrame>("genre_box")->border_color(), ACCENT_AMBER);
}

TEST_F(FilterBarTest, ArrowLiesOverTheRightEndOfTheGenreButton) {
  const QRect arrow = find<ClickableLabel>("arrow_label")->geometry();
  const QRect inner = find<PanelFrame>("genre_box")->contentsRect();
  // QRect::right() is the last pixel inside on both sides, so the difference is the gap itself: 12
  // pixels.
  EXPECT_EQ(arrow.right(), inner.right() - 12);
  // One pixel of slack covers the rounding of centres when one height is odd and the other even.
  EXPECT_NEAR(arrow.center().y(), inner.center().y(), 1);
  EXPECT_EQ(find<PanelFrame>("genre_box")->width(), find<FlatButton>("genre_button")->width() + 2)
      << "the arrow adds no width";
  EXPECT_TRUE(find<FlatButton>("genre_button")->geometry().contains(arrow.center()));
}

TEST_F(FilterBarTest, ClickOnTheArrowOpensTheMenuBelowTheButton) {
  testing::click(find<ClickableLabel>("arrow_label"));
  ASSERT_TRUE(testing::wait_until([this] { return find<QMenu>("genre_menu_widget")->isVisible(); }));
  auto* genre_button = find<FlatButton>("genre_button");
  // A y equal to the button's height is the first row of pixels under it; popups are placed in
  // screen coordinates, hence the mapping.
  const QPoint below = genre_button->mapToGlobal(QPoint(0, genre_button->height()));
  EXPECT_EQ(find<QMenu>("genre_menu_widget")->pos().y(), below.y());
  // An open popup holds the mouse and keyboard, so it is closed before the fixture goes.
  find<QMenu>("genre_menu_widget")->close();
}

}  // namespace
}  // namespace nuvelta
