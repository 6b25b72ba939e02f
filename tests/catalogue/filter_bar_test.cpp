/*
 * Drives the search entry, the genre menu and the border highlights of a running app, and compares
 * filtered_movies, genre_var, the tiles and the border colours with what should result. SetUp
 * serves six records and lets the load settle first, since the menu entries come from the genres
 * of the loaded movies. Some tests go through the widgets with key, trigger, focus and hover
 * events; others set the app's state and call apply_filters directly, which skips the pause that
 * typing has to wait out.
 */
#include <QAction>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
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
    testing::serve_catalogue(service, 6);
    start_and_settle();
    settle();
  }

  QStringList menu_entries() const {
    QStringList entries;
    for (QAction* action : app->genre_menu_widget->actions()) entries << action->text();
    return entries;
  }

  // Compares without isolates, so callers pass the bare genre; a doubled ampersand stays doubled.
  // Gives nullptr when no entry matches.
  QAction* menu_entry(const QString& text) const {
    for (QAction* action : app->genre_menu_widget->actions()) {
      if (without_isolates(action->text()) == text) return action;
    }
    return nullptr;
  }
};

TEST_F(FilterBarTest, TheSearchWaitsForAPauseInTyping) {
  ASSERT_EQ(app->filtered_movies.size(), 6u);
  app->search_entry->setFocus();
  // The six served records hold one match for 5, so the count tells whether the filter has run: 6
  // before, 1 after.
  QTest::keyClick(app->search_entry, '5');
  pump(100ms);
  QTest::keyClick(app->search_entry, Qt::Key_Shift);  // a release that changes nothing counts
  pump(200ms);
  // 300 ms after the first release, but only 200 ms after the second.
  EXPECT_EQ(app->filtered_movies.size(), 6u);
  // Now 350 ms after the second release, so the pause has run out. It therefore lies between 200
  // and 350 ms, counted from the last release.
  pump(150ms);
  ASSERT_EQ(app->filtered_movies.size(), 1u);
  EXPECT_EQ(app->filtered_movies[0]->id(), Json(5));
  EXPECT_EQ(app->scrollable_frame->tiles().size(), 1u);
}

TEST_F(FilterBarTest, GenreMenuOffersTheLoadedGenresAndFiltersAtOnce) {
  EXPECT_EQ(menu_entries(),
            (QStringList{"Wszystkie", fsi_pdi("Akcja"), fsi_pdi("Dramat"), fsi_pdi("Komedia")}));
  QAction* komedia = menu_entry(QStringLiteral("Komedia"));
  ASSERT_NE(komedia, nullptr);
  // Triggering the action needs no open menu. Nothing is pumped before the checks, so the filter
  // has to run inside the trigger.
  komedia->trigger();
  EXPECT_EQ(app->genre_var, "Komedia");
  EXPECT_EQ(app->genre_button->text(), fsi_pdi("Komedia"));
  ASSERT_EQ(app->filtered_movies.size(), 2u);  // ids 1 and 4
  EXPECT_EQ(app->scrollable_frame->tiles().size(), 2u);
  menu_entry(QStringLiteral("Wszystkie"))->trigger();
  EXPECT_EQ(app->filtered_movies.size(), 6u);
}

TEST_F(FilterBarTest, SearchAndGenreCombine) {
  app->set_genre(QStringLiteral("Dramat"));  // ids 3 and 6
  // The genre leaves ids 3 and 6; the search, trimmed and without regard to case, then leaves 6.
  app->search_var = QStringLiteral("  FILM NUMER 6 ");
  app->apply_filters();
  ASSERT_EQ(app->filtered_movies.size(), 1u);
  EXPECT_EQ(app->filtered_movies[0]->id(), Json(6));
}

TEST_F(FilterBarTest, ChoiceFallsBackToAllAfterAStartOver) {
  app->set_genre(QStringLiteral("Komedia"));
  // Has to be in place before log_in, as the catalogue loaded after the login is answered from
  // here. Without a comedy in it, the chosen genre no longer exists and would leave nothing to
  // show.
  service.handle("movies", [](const testing::FakeService::Request&) {
    Json record = catalogue_record(3);  // a drama only
    testing::FakeService::Reply reply;
    reply.body = testing::catalogue_page(1, 1, {record}).dump();
    return reply;
  });
  log_in(Json::parse(R"({"status": "ok", "token": "t", "user": {"username": "ola"}})"));
  EXPECT_EQ(app->genre_var, "Wszystkie");
  EXPECT_EQ(app->genre_button->text(), "Wszystkie");
  EXPECT_EQ(menu_entries(), (QStringList{"Wszystkie", fsi_pdi("Dramat")}));
  EXPECT_EQ(app->filtered_movies.size(), 1u);
}

TEST_F(FilterBarTest, AmpersandInAGenreIsShownAndChosenAsIs) {
  Json record = catalogue_record(7);
  record["genre"] = "Rock & Roll";
  // Put straight into all_movies, without a page load, so update_genre_filter has to be called to
  // bring the menu up to date.
  app->all_movies.push_back(make_movie(record));
  app->update_genre_filter();
  // Qt reads a single ampersand in an action's text as a shortcut mark, so the menu text doubles
  // it; genre_var must keep the single one to equal the record's genre.
  QAction* entry = menu_entry(QStringLiteral("Rock && Roll"));
  ASSERT_NE(entry, nullptr);
  entry->trigger();
  EXPECT_EQ(app->genre_var, "Rock & Roll");
  EXPECT_EQ(app->filtered_movies.size(), 1u);
}

TEST_F(FilterBarTest, BordersFollowFocusAndThePointer) {
  EXPECT_EQ(app->search_box->border_color(), rgb(0x2a2a2a));
  QFocusEvent focus_in(QEvent::FocusIn);
  QApplication::sendEvent(app->search_entry, &focus_in);
  EXPECT_EQ(app->search_box->border_color(), ACCENT_AMBER);
  QFocusEvent focus_out(QEvent::FocusOut);
  QApplication::sendEvent(app->search_entry, &focus_out);
  EXPECT_EQ(app->search_box->border_color(), rgb(0x2a2a2a));

  // The arrow lies over the button, so the pointer can enter the box through either one.
  for (QWidget* target :
       {static_cast<QWidget*>(app->genre_button), static_cast<QWidget*>(app->arrow_label)}) {
    testing::hover(target);
    EXPECT_EQ(app->genre_box->border_color(), ACCENT_AMBER);
    testing::unhover(target);
    EXPECT_EQ(app->genre_box->border_color(), rgb(0x2a2a2a));
  }
}

// The open menu takes the pointer's leave events: once a genre is chosen and
// the menu closes away from the box, the border is no longer lit.
TEST_F(FilterBarTest, BorderGoesBackWhenTheMenuClosesAwayFromTheBox) {
  // The pointer is moved as well as the hover sent, because the border after the menu closes
  // depends on where the pointer is.
  QCursor::setPos(app->genre_button->mapToGlobal(app->genre_button->rect().center()));
  testing::hover(app->genre_button);
  ASSERT_EQ(app->genre_box->border_color(), ACCENT_AMBER);
  testing::click(app->genre_button);
  ASSERT_TRUE(testing::wait_until([this] { return app->genre_menu_widget->isVisible(); }));
  QCursor::setPos(app->genre_menu_widget->mapToGlobal(QPoint(5, 5)));
  menu_entry(QStringLiteral("Komedia"))->trigger();
  // trigger() does not close the menu, so it is hidden by hand.
  app->genre_menu_widget->hide();
  EXPECT_EQ(app->genre_var, "Komedia");
  EXPECT_EQ(app->genre_box->border_color(), rgb(0x2a2a2a));

  // Closed with the pointer still over the button, it stays lit.
  testing::click(app->genre_button);
  ASSERT_TRUE(testing::wait_until([this] { return app->genre_menu_widget->isVisible(); }));
  testing::hover(app->genre_button);
  QCursor::setPos(app->genre_button->mapToGlobal(app->genre_button->rect().center()));
  app->genre_menu_widget->hide();
  EXPECT_EQ(app->genre_box->border_color(), ACCENT_AMBER);
}

TEST_F(FilterBarTest, ArrowLiesOverTheRightEndOfTheGenreButton) {
  const QRect arrow = app->arrow_label->geometry();
  const QRect inner = app->genre_box->contentsRect();
  EXPECT_EQ(arrow.right(), inner.right() - 12);
  EXPECT_NEAR(arrow.center().y(), inner.center().y(), 1);
  EXPECT_EQ(app->genre_box->width(), app->genre_button->width() + 2) << "the arrow adds no width";
  EXPECT_TRUE(app->genre_button->geometry().contains(arrow.center()));
}

TEST_F(FilterBarTest, ClickOnTheArrowOpensTheMenuBelowTheButton) {
  testing::click(app->arrow_label);
  ASSERT_TRUE(testing::wait_until([this] { return app->genre_menu_widget->isVisible(); }));
  const QPoint below = app->genre_button->mapToGlobal(QPoint(0, app->genre_button->height()));
  EXPECT_EQ(app->genre_menu_widget->pos().y(), below.y());
  app->genre_menu_widget->close();
}

}  // namespace
}  // namespace nuvelta
