#include <QMainWindow>

#include "app/nuvelta_app.h"
#include "app/widgets.h"
#include "catalogue/poster_label.h"
#include "title/details_window.h"
#include "title/title_texts.h"

namespace nuvelta {

void NuveltaApp::open_movie_details(const Json& movie) {
  auto* window = new MovieDetailsWindow(movie, owned_movie_ids, root);
  connect(window, &MovieDetailsWindow::purchase_requested, this, &NuveltaApp::do_purchase_by_id);
  connect(window, &MovieDetailsWindow::stream_requested, this, &NuveltaApp::do_stream_by_id);
  const std::optional<QString> poster_url = build_media_url(find_member(movie, "poster_url"));
  if (poster_url) {
    load_custom_thumbnail_async(*poster_url, window->poster_label(), window->movie_id(),
                                kDetailsPosterWidth, kDetailsPosterHeight);
  } else {
    window->poster_label()->show_poster_text(QStringLiteral("Brak plakatu"));
  }
  window->show();
}

void NuveltaApp::do_purchase_by_id(const Json& /*movie_id*/) {}

void NuveltaApp::do_stream_by_id(const Json& /*movie_id*/) {}

}  // namespace nuvelta
