// What the grid tells a screen reader of the focus, over the real
// accessibility bridge (an X server and a session bus, as screen readers
// have them): the tile the focus lands on when the grid takes it, its
// buttons as Tab reaches them, and the tile told anew when the list changes
// under the focus.
#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "catalogue/movie_grid.h"
#include "catalogue_fixture.h"
#include "kit/buttons.h"
#include "tiles/tile_accessible.h"

namespace nuvelta {
namespace {

using testing::CatalogueTest;
using testing::wait_until;

// What the grid tells a screen reader of the focus, as the accessibility
// bridge would hear it: the name of each object a focus event is about.
class FocusEventsTest : public CatalogueTest {
 protected:
  void TearDown() override {
    if (listening_) QAccessible::installUpdateHandler(previous_);
    CatalogueTest::TearDown();
  }

  void start_catalogue(int count) {
    testing::serve_catalogue(service, count);
    start();
    settle();
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    testing::click(find<FlatButton>("btn_tab_movies"));
  }
  void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
  }
  void focus_grid() {
    grid().setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(grid().hasFocus());
  }
  // From now on, the focus events are heard.
  void listen() {
    // The bridge switches itself on once it has reached the accessibility bus.
    ASSERT_TRUE(wait_until([] { return QAccessible::isActive(); })) << "no accessibility bridge";
    previous_ = QAccessible::installUpdateHandler(&FocusEventsTest::record);
    listening_ = true;
    heard().clear();
  }
  static std::vector<QString>& heard() {
    static std::vector<QString> names;
    return names;
  }
  // The focus events heard until `name` is among them.
  bool hears(const QString& name) {
    return wait_until([&] { return std::find(heard().begin(), heard().end(), name) != heard().end(); });
  }

 private:
  static void record(QAccessibleEvent* event) {
    if (event->type() == QAccessible::Focus) {
      if (QAccessibleInterface* target = event->accessibleInterface()) {
        heard().push_back(target->text(QAccessible::Name));
      }
    }
    // The window's own handler hands the event to the bridge, and puts
    // itself back as the handler when it is done.
    if (previous_ != nullptr) {
      previous_(event);
      QAccessible::installUpdateHandler(&FocusEventsTest::record);
    }
  }
  static inline QAccessible::UpdateHandler previous_ = nullptr;
  bool listening_ = false;
};

TEST_F(FocusEventsTest, EnteringTheGridTellsTheFocusedTileLast) {
  start_catalogue(10);
  listen();
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), &grid());
  // Told after the grid itself, so that a screen reader speaks the tile.
  EXPECT_TRUE(wait_until([] { return !heard().empty() && heard().back() == "Film numer 1, 1 z 10"; }));
  EXPECT_NE(std::find(heard().begin(), heard().end(), "Filmy"), heard().end());
  press(Qt::Key_Tab);
  EXPECT_TRUE(hears("Szczegóły: Film numer 1"));
  press(Qt::Key_Tab);
  EXPECT_TRUE(hears("Otwórz: Film numer 1"));
}

TEST_F(FocusEventsTest, AfterAFilterTheFocusedTileIsToldAnew) {
  start_catalogue(100);
  focus_grid();
  listen();
  // End with the focus in the grid: the mark goes to the last tile, and
  // the next page comes; the filters then show the longer list, and the
  // tile at the mark is told again with its new place.
  const int before = grid().tile_count();
  press(Qt::Key_End);
  ASSERT_TRUE(wait_until([&] { return grid().tile_count() > before; }));
  settle();
  const int index = grid().focus_index();
  const QString expected = spoken_text(grid().movie_at(index)->tile_texts().title) +
                           QStringLiteral(", %1 z %2").arg(index + 1).arg(grid().tile_count());
  EXPECT_TRUE(hears(expected)) << expected.toStdString();
  EXPECT_TRUE(grid().hasFocus());
}

}  // namespace
}  // namespace nuvelta
