/*
 * Measures how far the view is from the end of the canvas and wheels down until nothing is left
 * below.
 */
#include "catalogue_fixture.h"

#include <QLabel>

#include "catalogue/movie_grid.h"

namespace nuvelta::testing {

QString CatalogueTest::status() const {
  return app->loading_label->text();
}

int CatalogueTest::distance_to_end() const {
  const QRect box = app->movies_canvas->bbox();
  return box.y() + box.height() - (app->movies_canvas->view_top() + app->movies_canvas->height());
}

void CatalogueTest::scroll_to_end() {
  // The distance is measured anew before each step, as the content may grow; 200 steps bound the
  // loop.
  for (int i = 0; i < 200 && distance_to_end() > 0; ++i) wheel(app->movies_canvas, -1200);
}

}  // namespace nuvelta::testing
