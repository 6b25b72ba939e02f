/*
 * Builds the movies tab and keeps its poster grid in step with the window width. The setup creates
 * the widgets from top to bottom and wires their signals; after that the canvas drives the work. A
 * new canvas size gives a column count, and a changed count rebuilds the tiles from the filtered
 * list. Creating a tile stores its poster URL and queues a nearness pass, which decides when the
 * picture is loaded.
 */
#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QTimer>

#include "app/nuvelta_app.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"

namespace nuvelta {

void NuveltaApp::setup_movies_tab() {
  movies_tab_layout = bare_layout<QVBoxLayout>(tab_movies);

  auto* top_bar = new PanelFrame(BG_MAIN, tab_movies);
  top_bar->setFixedHeight(20);
  movies_tab_layout->addWidget(top_bar);

  filter_bar = new PanelFrame(BG_MAIN, tab_movies);
  pack(movies_tab_layout, filter_bar, {QMargins(20, 0, 20, 10)});
  build_filter_bar();

  build_hot_section();

  movies_container = new PanelFrame(BG_MAIN, tab_movies);
  pack(movies_tab_layout, movies_container, {QMargins(0, 0, 0, 10), {}, 1});
  auto* container_row = bare_layout<QHBoxLayout>(movies_container);
  container_row->setContentsMargins(10, 0, 10, 0);
  movies_canvas = new MoviesCanvas(movies_container);
  container_row->addWidget(movies_canvas);
  connect(movies_canvas, &MoviesCanvas::view_changed, this, &NuveltaApp::on_canvas_scroll);

  scrollable_frame = new MovieGridFrame(movies_canvas);
  scrollable_frame->set_tile_geometry(tile_width, tile_gap_x, tile_gap_y);
  movies_canvas->set_window(scrollable_frame);
  canvas_window = movies_canvas;
  // The signal carries a shared movie reference while the details window takes its JSON, hence the
  // lambda instead of a direct connection.
  connect(scrollable_frame, &MovieGridFrame::details_requested, this,
          [this](const MovieRef& movie) { open_movie_details(movie->json()); });
  connect(scrollable_frame, &MovieGridFrame::stream_requested, this, &NuveltaApp::do_stream_by_id);
  connect(scrollable_frame, &MovieGridFrame::configured, this, &NuveltaApp::on_frame_configure);
  connect(movies_canvas, &MoviesCanvas::configured, this, &NuveltaApp::on_canvas_configure);

  // The wheel is watched for every widget of every window of the application.
  qApp->installEventFilter(this);

  loading_label = new QLabel(tab_movies);
  // Plain text keeps the label from reading markup characters in a status message as rich text.
  loading_label->setTextFormat(Qt::PlainText);
  loading_label->setFont(helvetica(10));
  loading_label->setAlignment(Qt::AlignCenter);
  set_colors(loading_label, {TEXT_MUTED, {}});
  // One line of text stays reserved, so the grid above does not shift when the label goes from
  // empty to filled.
  loading_label->setMinimumHeight(QFontMetrics(loading_label->font()).height());
  pack(movies_tab_layout, loading_label, {QMargins(0, 0, 0, 8)});

  // Passing this as the context drops the pending call if the window is destroyed before the delay
  // ends.
  QTimer::singleShot(options_.hot_layout_delay, this, [this] { update_hot_responsive_layout(); });
  update_hot_visibility();
  // Comes after the canvas and frame are created: it skips null widgets silently, so an earlier
  // call would leave them unwatched.
  watch_near_posters();
}

int NuveltaApp::get_movie_grid_columns() const {
  if (movies_canvas == nullptr || tab_movies == nullptr) return 3;
  // A widget that has not been put on the screen yet counts as one pixel wide.
  const auto laid_out_width = [](const QWidget* widget) {
    return widget->isVisible() ? widget->width() : 1;
  };
  int width = laid_out_width(movies_canvas);
  // While the canvas is hidden the tab's width stands in for it; if that is hidden too, the width
  // stays 1.
  if (width <= 1) width = laid_out_width(tab_movies);
  // A cell is the tile plus a gap on both sides: a tile of 150 with a gap of 10 takes 170 pixels.
  return grid_column_count(width, tile_width + 2 * tile_gap_x);
}

void NuveltaApp::create_movie_tile(const MovieRef& movie, int index, std::optional<int> cols) {
  if (scrollable_frame == nullptr || !movie) return;
  // The caller's count wins, then the last one set by a resize, then 3. The floor of 1 protects
  // the division and remainder below.
  const int columns = std::max(1, cols.value_or(current_cols.value_or(3)));
  scrollable_frame->configure_columns(columns);
  // Tiles fill row by row: with 3 columns, index 7 lands in row 2, column 1, both counted from
  // zero.
  MovieTile* tile = scrollable_frame->add_tile(movie, index / columns, index % columns,
                                               owned_movie_ids.contains(movie->id()));
  const std::optional<QString> poster_url =
      build_media_url(find_member(movie->json(), "poster_url"));
  if (poster_url) {
    // Asked for once the tile is near the view.
    tile->set_poster_url(*poster_url);
    // Queued rather than run at once, so a rebuild that adds hundreds of tiles does not trigger a
    // pass for each.
    queue_near_posters();
  } else {
    tile->show_poster_text(QStringLiteral("Brak plakatu"));
  }
}

void NuveltaApp::rebuild_movie_grid(bool use_filtered) {
  if (scrollable_frame == nullptr || movies_canvas == nullptr) return;
  scrollable_frame->clear_tiles();
  // Bound by reference, so the list is not copied.
  const std::vector<MovieRef>& movies = use_filtered ? filtered_movies : all_movies;
  const int columns = get_movie_grid_columns();
  scrollable_frame->configure_columns(columns);
  for (std::size_t i = 0; i < movies.size(); ++i) {
    create_movie_tile(movies[i], static_cast<int>(i), columns);
  }
  // Positions are settled before the scroll region and the nearness pass, which both depend on
  // where the tiles are.
  scrollable_frame->ensure_layout();
  movies_canvas->update_scroll_region();
  update_near_posters();
}

void NuveltaApp::on_frame_configure() {
  movies_canvas->update_scroll_region();
  trigger_load_check();
}

void NuveltaApp::on_canvas_configure(int /*new_width*/) {
  // The canvas keeps the hosted frame as wide as itself; its height follows
  // the tiles.
  movies_canvas->update_scroll_region();
  const int columns = get_movie_grid_columns();
  // The first resize finds no stored count and so builds the grid; later ones rebuild when the
  // count differs, since recreating every tile for each pixel of a drag would be costly.
  if (!current_cols || *current_cols != columns) {
    current_cols = columns;
    rebuild_movie_grid(true);
  }
  trigger_load_check();
}

}  // namespace nuvelta
