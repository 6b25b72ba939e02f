/*
 * Reads the movies tab's status text and scroll position, and wheels its view down to the end.
 */
#include "catalogue_fixture.h"

#include <QLabel>

#include "catalogue/movie_grid.h"
#include "tiles/tile_view.h"

namespace nuvelta::testing {

QString CatalogueTest::status() const {
  return find<QLabel>("loading_label")->text();
}

int CatalogueTest::distance_to_end() const {
  const auto* view = find<TileView>("movies_canvas");
  const QRect box = view->content_box();
  return box.y() + box.height() - (view->view_start() + view->height());
}

void CatalogueTest::scroll_to_end() {
  auto* view = find<TileView>("movies_canvas");
  // The cap of 200 turns ends the loop even if the list keeps growing.
  for (int i = 0; i < 200 && distance_to_end() > 0; ++i) wheel(view, -1200);
}

}  // namespace nuvelta::testing
