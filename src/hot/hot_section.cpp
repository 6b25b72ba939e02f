/*
 * Puts two side-by-side rows of movie tiles above the movies grid and keeps them filled, placed
 * and sized. fetch_hot asks the service for both lists and stores them in hot_data;
 * render_hot_sections then rebuilds the tiles from there, so the rows can be redrawn without
 * another request. Widths are settled separately by update_hot_responsive_layout, which runs when
 * the outer area changes size and again some time after a rendering. build_hot_section has to come
 * first, since the other steps work on the widgets it creates, and several of them return quietly
 * while those are null.
 */
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QTimer>

#include <exception>

#include "app/nuvelta_app.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "hot/hot_layout.h"
#include "hot/hot_lists.h"
#include "hot/hot_row.h"
#include "hot/hot_texts.h"
#include "service/reply.h"

namespace nuvelta {

namespace {

// Where the section lies in the movies tab while it is placed.
const QMargins kHotWrapperPadding(20, 0, 20, 10);

}  // namespace

void NuveltaApp::build_hot_section() {
  // The section's area; it is placed above the grid only while somebody is
  // logged in, and starts hidden.
  hot_wrapper = new PanelFrame(BG_MAIN, tab_movies);
  hot_wrapper->hide();
  auto* wrapper_rows = bare_layout<QVBoxLayout>(hot_wrapper);

  hot_outer_canvas = new HotOuterCanvas(hot_wrapper);
  hot_outer_canvas->setObjectName(QStringLiteral("hot_outer_canvas"));
  wrapper_rows->addWidget(hot_outer_canvas);
  hot_outer_window = hot_outer_canvas;

  hot_outer_frame = new PanelFrame(BG_MAIN);
  hot_outer_frame->setObjectName(QStringLiteral("hot_outer_frame"));
  auto* columns = new QGridLayout(hot_outer_frame);
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  // setSpacing writes both directions, so the horizontal gap has to be set after it or it would be
  // back at 0.
  columns->setHorizontalSpacing(kHotGap);  // the gap right of the first block

  // Makes one column and hands its widgets back through the reference parameters, which the calls
  // below bind to members. The four names go to the block, its title, the canvas and the row
  // frame, in that order.
  const auto build_block = [&](int column, const QString& title, const QString& accessible_name,
                               const char* names[4], HotBlock*& block, ClickableLabel*& title_label,
                               HotRowCanvas*& canvas, HotRowFrame*& frame) {
    block = new HotBlock(hot_outer_frame);
    block->setObjectName(QString::fromLatin1(names[0]));
    auto* rows = bare_layout<QVBoxLayout>(block);
    title_label = new ClickableLabel(title, block);
    title_label->setObjectName(QString::fromLatin1(names[1]));
    title_label->setFont(helvetica(10, true));
    title_label->set_colors(TEXT_LIGHT, BG_MAIN);
    pack(rows, title_label, {QMargins(0, 0, 0, 6), Qt::AlignLeft});
    canvas = new HotRowCanvas(block);
    canvas->setObjectName(QString::fromLatin1(names[2]));
    rows->addWidget(canvas);
    rows->addStretch(1);
    frame = new HotRowFrame(QSize(hot_tile_width, hot_tile_height));
    frame->setObjectName(QString::fromLatin1(names[3]));
    frame->setAccessibleName(accessible_name);
    canvas->set_window(frame);
    connect(frame, &HotRowFrame::details_requested, this,
            [this](const MovieRef& movie) { open_movie_details(movie->json()); });
    columns->addWidget(block, 0, column);
    columns->setColumnStretch(column, 1);
  };
  const char* first_names[4] = {"hot_col_1", "hot_title_1", "hot_canvas_1", "hot_frame_1"};
  const char* second_names[4] = {"hot_col_2", "hot_title_2", "hot_canvas_2", "hot_frame_2"};
  build_block(0, QStringLiteral("🔥 Oglądane"), QStringLiteral("Oglądane"), first_names, hot_col_1,
              hot_title_1, hot_canvas_1, hot_frame_1);
  build_block(1, QStringLiteral("📈 Trending"), QStringLiteral("Trending"), second_names, hot_col_2,
              hot_title_2, hot_canvas_2, hot_frame_2);
  hot_canvas_1_window = hot_canvas_1;
  hot_canvas_2_window = hot_canvas_2;

  hot_outer_canvas->set_window(hot_outer_frame);
  connect(hot_outer_canvas, &HotOuterCanvas::configured, this,
          [this] { update_hot_responsive_layout(); });
}

// Placement is judged by membership of the tab's layout, not by visibility: a placed section still
// counts while its tab is out of sight.
bool NuveltaApp::hot_section_placed() const {
  return movies_tab_layout != nullptr && hot_wrapper != nullptr &&
         packed_index(movies_tab_layout, hot_wrapper) >= 0;
}

// Can be called repeatedly: when the login state and the placement already agree, nothing is
// moved.
void NuveltaApp::update_hot_visibility() {
  if (movies_tab_layout == nullptr || hot_wrapper == nullptr || movies_container == nullptr) {
    return;
  }
  const bool placed = hot_section_placed();
  if (is_logged_in()) {
    if (placed) return;
    // Inserting at the index the grid container holds now pushes the container down, which leaves
    // the section right above it.
    pack_at(movies_tab_layout, packed_index(movies_tab_layout, movies_container), hot_wrapper,
            {kHotWrapperPadding});
    hot_wrapper->show();
  } else if (placed) {
    unpack(movies_tab_layout, hot_wrapper);
    hot_wrapper->hide();
  }
}

void NuveltaApp::fetch_hot() {
  std::optional<Json> reply = api_call("get_hot");
  if (!is_success(reply)) {
    log(std::string(kHotFetchFailedLine));
    return;
  }
  // The reply is read whole before anything changes: one that cannot be
  // read leaves both rows as they were.
  const HotReading reading = read_hot_reply(*reply);
  if (reading.fault != HotReading::Fault::None) {
    log(hot_refused_line(reading));
    return;
  }
  // The records are moved out of the reply, which is ours alone, so that
  // long lists are held once and not twice while the rows are drawn.
  const auto records = [](const Json* list) {
    std::vector<MovieRef> movies;
    if (list == nullptr) return movies;
    auto& entries = const_cast<Json&>(*list);
    movies.reserve(entries.size());
    for (Json& record : entries) movies.push_back(make_movie(std::move(record)));
    return movies;
  };
  hot_data = HotData{records(reading.most_watched), records(reading.trending)};
  // Only now may the reply go: the lists in `reading` lie inside it, so both have to be moved out
  // first.
  reply.reset();
  render_hot_sections();
}

// Every tile of both rows is destroyed and made anew, so a HotTile pointer kept from before this
// call is dangling afterwards.
void NuveltaApp::render_hot_sections() {
  if (hot_frame_1 == nullptr || hot_frame_2 == nullptr) return;
  hot_frame_1->clear_tiles();
  hot_frame_2->clear_tiles();
  for (std::size_t i = 0; i < hot_data.most_watched.size(); ++i) {
    create_hot_tile(hot_frame_1, hot_data.most_watched[i], static_cast<int>(i), "plays",
                    QStringLiteral("Odtw."));
  }
  for (std::size_t i = 0; i < hot_data.trending.size(); ++i) {
    create_hot_tile(hot_frame_2, hot_data.trending[i], static_cast<int>(i), "views",
                    QStringLiteral("Views"));
  }
  hot_canvas_1->update_scroll_region();
  hot_canvas_2->update_scroll_region();
  QTimer::singleShot(options_.hot_layout_delay, this, [this] { update_hot_responsive_layout(); });
}

void NuveltaApp::create_hot_tile(HotRowFrame* parent, const MovieRef& movie, int index,
                                 std::string_view stat_key, const QString& /*stat_label*/) {
  // A null record gets no tile, yet later ones keep their index: with record 2 null, tiles stand
  // in columns 0, 1 and 3.
  if (parent == nullptr || !movie) return;
  HotTile* tile = parent->add_tile(movie, index, hot_tile_texts(movie->json(), stat_key));
  const std::optional<QString> poster_url =
      build_media_url(find_member(movie->json(), "poster_url"));
  if (poster_url) {
    // Asked for once the tile is near the view.
    tile->set_poster_url(*poster_url);
    queue_near_posters();
  } else {
    tile->show_poster_text(QStringLiteral("Brak"));
  }
}

void NuveltaApp::update_hot_responsive_layout() {
  if (hot_outer_canvas == nullptr || hot_outer_window == nullptr || hot_outer_frame == nullptr ||
      hot_col_1 == nullptr || hot_col_2 == nullptr || hot_canvas_1 == nullptr ||
      hot_canvas_2 == nullptr) {
    return;
  }
  try {
    const int total_width = hot_outer_canvas->laid_out_width();
    // The width is 1 until the area has been on the screen; sizing against that would squeeze both
    // columns, so the pass waits for a later call.
    if (total_width <= 1) return;
    const int preferred = block_width(total_width);
    // The hosted frame is exactly as wide as the outer area; its grid gives
    // both columns equal weight, and the blocks ignore what their contents
    // ask for, so they are equally wide with the gap between them.
    hot_outer_window->set_window_width(total_width);
    auto* columns = static_cast<QGridLayout*>(hot_outer_frame->layout());
    columns->setColumnStretch(0, 1);
    columns->setColumnStretch(1, 1);
    hot_col_1->set_preferred_width(preferred);
    hot_col_2->set_preferred_width(preferred);
    hot_canvas_1->set_preferred_width(preferred);
    hot_canvas_2->set_preferred_width(preferred);
  } catch (const std::exception& error) {
    log("Błąd update_hot_responsive_layout: " + std::string(error.what()));
  }
}

// Scrolls the row under the pointer, whichever widget has the focus. The search climbs from the
// widget at the pointer to its ancestors and stops at the first canvas or frame that belongs to a
// row; elsewhere the event has no effect.
void NuveltaApp::_on_shift_mousewheel(const WheelInput& event) {
  QWidget* widget = QApplication::widgetAt(event.global_pos);
  if (widget == nullptr) return;
  HotRowCanvas* target = nullptr;
  for (QWidget* walk = widget; walk != nullptr && target == nullptr; walk = walk->parentWidget()) {
    if (walk == hot_canvas_1 || walk == hot_frame_1) {
      target = hot_canvas_1;
    } else if (walk == hot_canvas_2 || walk == hot_frame_2) {
      target = hot_canvas_2;
    }
  }
  if (target == nullptr) return;
  // A step counts as two scroll units, and a unit is a tenth of the visible width: a step of 1
  // over a 500-pixel view moves the row by 100 pixels, as far as its range allows.
  if (const int step = hot_wheel_step(event); step != 0) target->scroll_units(step * 2);
}

}  // namespace nuvelta
