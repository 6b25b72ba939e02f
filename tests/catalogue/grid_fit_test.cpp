// The movies tab on a short screen, on a real X server (1366 x 768, at a
// scale of 1 and of 1.25, as under_xvfb and QT_SCALE_FACTOR set them): the
// hot section scrolls away with the grid so that a whole tile fits in the
// view, the tiles shrink with their posters where even that is too short,
// the control with the keyboard focus is always in view, and the genre
// button shows its text whole beside its arrow.
#include <QApplication>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/movie_grid.h"
#include "catalogue/tile_layout.h"
#include "catalogue_fixture.h"
#include "hot/hot_row.h"
#include "kit/buttons.h"
#include "kit/theme.h"
#include "tiles/tile_view.h"

namespace nuvelta {
namespace {

using testing::CatalogueTest;
using testing::wait_until;

class GridFitTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    std::vector<Json> records;
    for (int id = 1; id <= 100; ++id) records.push_back(testing::catalogue_record(id));
    service.reply_json("movies", testing::catalogue_page(1, 1, records));
    Json hot = Json::array();
    for (int id = 1; id <= 6; ++id) hot.push_back(testing::catalogue_record(id));
    service.reply_json("get_hot",
                       Json{{"status", "ok"}, {"data", {{"most_watched", hot}, {"trending", hot}}}});
    service.reply_json("profile",
                       Json{{"status", "ok"}, {"user", {{"username", "ola"}, {"credits", 5}}}});
    start();
    settle();
    log_in(Json::parse(
        R"({"status": "ok", "token": "abc", "user": {"username": "ola", "credits": 5}})"));
    settle();
    // The window as tall as the screen leaves it, as a user who maximises it
    // (or a window manager) makes it.
    const QRect free = root->screen()->availableGeometry();
    root->resize(root->width(), std::min(root->height(), free.height()));
    root->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
    show_movies_tab();
    settle();
  }

  TileView& view() const { return *find<TileView>("movies_canvas"); }
  // `rect` of `widget` lies wholly in sight: in the grid's view for what it
  // scrolls, in the window for the rest.
  bool in_view(const QWidget* widget, const QRect& rect) const {
    const QWidget* frame = view().viewport()->isAncestorOf(widget) ? view().viewport()
                                                                    : root->centralWidget();
    const QRect seen(frame->mapToGlobal(QPoint(0, 0)), frame->size());
    return seen.contains(QRect(widget->mapToGlobal(rect.topLeft()), rect.size()));
  }
  void press(Qt::Key key) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key);
  }
  // The focused control, or the grid's focused part, is wholly in view.
  bool focus_in_view() const {
    QWidget* focus = QApplication::focusWidget();
    if (focus == &grid()) {
      const TileParts parts = grid().parts_at(grid().focus_index());
      switch (grid().focus_part()) {
        case TileStrip::Part::Details: return in_view(&grid(), parts.details_button);
        case TileStrip::Part::Open: return in_view(&grid(), parts.open_button);
        case TileStrip::Part::Tile: return in_view(&grid(), parts.frame);
      }
    }
    // A hot row is seen through its own view, which scrolls it sideways.
    for (QWidget* up = focus; up != nullptr; up = up->parentWidget()) {
      if (auto* area = qobject_cast<TileView*>(up); area != nullptr && area != &view()) {
        return in_view(area, area->rect());
      }
    }
    return in_view(focus, focus->rect());
  }
};

TEST_F(GridFitTest, TheHotSectionScrollsAwayAndAWholeTileFits) {
  ASSERT_NE(find("hot_wrapper"), nullptr);
  EXPECT_TRUE(view().isAncestorOf(find("hot_wrapper")))
      << "the hot section scrolls with the grid on a short window";
  EXPECT_LE(grid().row_height(), view().viewport()->height()) << "a whole tile fits in the view";
  // The poster keeps its aspect, however small the tile has become.
  EXPECT_EQ(grid().poster_size().height(), poster_height_for(grid().poster_size().width()));
  EXPECT_LE(grid().tile_width(), kTileWidth);
  // The buttons keep their texts whole, however small the poster.
  const QFontMetrics buttons(helvetica(9, true));
  for (int position = 0; position < std::min(grid().tile_count(), 10); ++position) {
    const TileParts parts = grid().parts_at(position);
    EXPECT_GE(parts.details_button.width(), buttons.horizontalAdvance("SZCZEGÓŁY")) << position;
    EXPECT_GE(parts.open_button.width(), buttons.horizontalAdvance("OTWÓRZ")) << position;
    EXPECT_TRUE(parts.frame.contains(parts.open_button)) << position;
  }

  // Scrolling by keys brings whole tiles into view, row after row.
  int previous = view().view_start();
  for (int step = 0; step < 6; ++step) {
    press(Qt::Key_Down);
    const int top = view().view_start();
    EXPECT_GT(top, previous) << step;
    previous = top;
    bool whole = false;
    for (int position = 0; position < grid().tile_count(); ++position) {
      whole = whole || in_view(&grid(), grid().tile_frame(position));
    }
    EXPECT_TRUE(whole) << "no whole tile in view after " << step + 1 << " rows";
  }
}

TEST_F(GridFitTest, TheFocusedControlIsAlwaysInView) {
  find<FlatButton>("genre_button")->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(focus_in_view());
  // Into the hot rows, the grid, a tile's buttons and the next tile.
  for (int step = 0; step < 8; ++step) {
    press(step == 5 ? Qt::Key_Down : Qt::Key_Tab);
    EXPECT_TRUE(focus_in_view()) << "step " << step << ": "
                                 << QApplication::focusWidget()->objectName().toStdString();
  }
  // Page Down with the focus in the grid goes on down and keeps the
  // focused tile in view.
  grid().setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(grid().hasFocus());
  int previous = view().view_start();
  for (int step = 0; step < 5; ++step) {
    press(Qt::Key_PageDown);
    EXPECT_GE(view().view_start(), previous) << "Page Down " << step + 1 << " went back";
    previous = view().view_start();
    EXPECT_TRUE(focus_in_view()) << "Page Down " << step + 1;
  }
}

TEST_F(GridFitTest, TheGenreButtonShowsItsTextWholeBesideTheArrow) {
  auto* button = find<FlatButton>("genre_button");
  QWidget* arrow = find("arrow_label");
  ASSERT_NE(arrow, nullptr);
  const auto expect_whole_beside_the_arrow = [&](const char* what) {
    const QRect text_area(
        button->mapTo(button->parentWidget(), button->contentsRect().topLeft()),
        button->contentsRect().size());
    EXPECT_LE(text_area.right(), arrow->geometry().left()) << what << ": the arrow covers the text";
    EXPECT_EQ(button->shown_text(), button->text()) << what << ": the text is cut";
  };
  expect_whole_beside_the_arrow("Wszystkie");
  // Each genre of the catalogue, chosen from the menu, shows whole too.
  const QList<QAction*> entries = find<QMenu>("genre_menu_widget")->actions();
  ASSERT_GT(entries.size(), 1);
  for (QAction* entry : entries) {
    entry->trigger();
    QApplication::processEvents();
    expect_whole_beside_the_arrow(entry->text().toUtf8().constData());
  }
}

}  // namespace
}  // namespace nuvelta
