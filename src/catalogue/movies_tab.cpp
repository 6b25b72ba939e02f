#include "catalogue/movies_tab.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>

#include "catalogue/movie_grid.h"
#include "catalogue/tile_layout.h"
#include "kit/dialogs.h"
#include "kit/focus.h"
#include "kit/theme.h"
#include "service/service_gateway.h"
#include "service/session.h"
#include "tiles/near_posters.h"
#include "tiles/tile_view.h"

namespace nuvelta {

namespace {

// A further page is fetched while the end of the grid is this near the
// bottom of the view.
constexpr int kLoadMoreMargin = 400;

bool is_text_field(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr ||
         qobject_cast<const QTextEdit*>(widget) != nullptr ||
         qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

}  // namespace

MoviesTab::MoviesTab(CatalogueOptions options, ServiceGateway& service, const Session& session,
                     Dialogs& dialogs, NearPosters& posters, QWidget* parent)
    : PanelFrame(BG_MAIN, parent),
      options_(options),
      service_(service),
      session_(session),
      dialogs_(dialogs),
      posters_(posters) {
  setObjectName(QStringLiteral("tab_movies"));
  tab_rows_ = bare_layout<QVBoxLayout>(this);

  auto* top_gap = new PanelFrame(BG_MAIN, this);
  top_gap->setFixedHeight(20);
  tab_rows_->addWidget(top_gap);

  filter_bar_ = new FilterBar(options_.search_delay, service_, this);
  pack(tab_rows_, filter_bar_, {QMargins(20, 0, 20, 10)});
  connect(filter_bar_, &FilterBar::filters_changed, this, &MoviesTab::apply_filters);

  movies_container_ = new PanelFrame(BG_MAIN, this);
  movies_container_->setObjectName(QStringLiteral("movies_container"));
  pack(tab_rows_, movies_container_, {QMargins(0, 0, 0, 10), {}, 1});
  auto* container_row = bare_layout<QHBoxLayout>(movies_container_);
  container_row->setContentsMargins(10, 0, 10, 0);
  grid_view_ = new TileView(Qt::Vertical, movies_container_);
  grid_view_->setObjectName(QStringLiteral("movies_canvas"));
  container_row->addWidget(grid_view_);
  connect(grid_view_, &TileView::view_changed, this, &MoviesTab::trigger_load_check);

  grid_page_ = new PanelFrame(BG_MAIN, grid_view_);
  page_rows_ = bare_layout<QVBoxLayout>(grid_page_);
  grid_ = new MovieGrid(grid_page_);
  grid_->setObjectName(QStringLiteral("scrollable_frame"));
  grid_->set_tile_geometry(kTileWidth, kTileGapX, kTileGapY);
  page_rows_->addWidget(grid_);
  grid_view_->set_strip(grid_page_);
  connect(grid_, &MovieGrid::details_requested, this,
          [this](const MovieRef& movie) { emit details_requested(movie->json()); });
  connect(grid_, &MovieGrid::stream_requested, this, &MoviesTab::stream_requested);
  connect(grid_, &MovieGrid::resized, this, &MoviesTab::on_frame_configure);
  connect(grid_, &MovieGrid::tile_made, this, &MoviesTab::give_poster);
  connect(grid_view_, &TileView::configured, this, &MoviesTab::on_canvas_configure);

  // The wheel and the keys are watched for every widget of every window.
  qApp->installEventFilter(this);

  loading_label_ = new QLabel(this);
  loading_label_->setObjectName(QStringLiteral("loading_label"));
  loading_label_->setTextFormat(Qt::PlainText);
  loading_label_->setFont(helvetica(10));
  loading_label_->setAlignment(Qt::AlignCenter);
  set_colors(loading_label_, {TEXT_MUTED, {}});
  loading_label_->setMinimumHeight(QFontMetrics(loading_label_->font()).height());
  pack(tab_rows_, loading_label_, {QMargins(0, 0, 0, 8)});

  posters_.watch(grid_view_, grid_);
}

MoviesTab::~MoviesTab() = default;

void MoviesTab::set_section_above_grid(QWidget* section, const QMargins& padding) {
  section_above_grid_ = section;
  section_padding_ = padding;
}

bool MoviesTab::section_above_grid_placed() const {
  if (section_above_grid_.isNull()) return false;
  return packed_index(tab_rows_, section_above_grid_) >= 0 ||
         packed_index(page_rows_, section_above_grid_) >= 0;
}

bool MoviesTab::section_scrolls_with_grid() const {
  return !section_above_grid_.isNull() && packed_index(page_rows_, section_above_grid_) >= 0;
}

void MoviesTab::show_section_above_grid(bool shown) {
  section_shown_ = shown;
  place_section();
}

void MoviesTab::place_section() {
  if (section_above_grid_.isNull()) return;
  QWidget* section = section_above_grid_;
  const bool in_tab = packed_index(tab_rows_, section) >= 0;
  const bool in_page = packed_index(page_rows_, section) >= 0;
  if (!section_shown_) {
    if (in_tab) unpack(tab_rows_, section);
    if (in_page) unpack(page_rows_, section);
    section->hide();
    return;
  }
  // The height the grid's view would have below the section, against what
  // a whole tile at full size needs.
  const int section_height =
      section->sizeHint().height() + section_padding_.top() + section_padding_.bottom();
  const int view = grid_view_->isVisible() ? grid_view_->viewport()->height() : 0;
  const int below_section = in_tab ? view : view - section_height;
  const bool scrolls = grid_view_->isVisible() && below_section < grid_->full_row_height();
  if (scrolls && !in_page) {
    if (in_tab) unpack(tab_rows_, section);
    pack_at(page_rows_, 0, section, {section_padding_});
  } else if (!scrolls && !in_tab) {
    if (in_page) unpack(page_rows_, section);
    pack_at(tab_rows_, packed_index(tab_rows_, movies_container_), section, {section_padding_});
  }
  section->show();
}

void MoviesTab::reveal_focus(QWidget* widget) {
  // A hot row is seen whole with its own view, which scrolls it sideways.
  QWidget* shown = widget;
  for (QWidget* up = widget->parentWidget(); up != nullptr && up != grid_page_;
       up = up->parentWidget()) {
    if (qobject_cast<QAbstractScrollArea*>(up) != nullptr) shown = up;
  }
  grid_view_->ensureWidgetVisible(shown, 0, 0);
}

std::vector<QWidget*> MoviesTab::tab_order(const std::vector<QWidget*>& above_grid) const {
  std::vector<QWidget*> order = filter_bar_->tab_order();
  order.insert(order.end(), above_grid.begin(), above_grid.end());
  order.push_back(grid_);
  return order;
}

void MoviesTab::focus_search() {
  filter_bar_->focus_search();
}

bool MoviesTab::delayed_fetch_armed() const {
  return load_more_held_ || (load_more_timer_ != nullptr && load_more_timer_->isActive());
}

void MoviesTab::set_status(const QString& text) {
  loading_label_->setText(text);
}

// --- The grid ---------------------------------------------------------------

int MoviesTab::get_movie_grid_columns() const {
  // A widget that has not been put on the screen yet counts as one pixel wide.
  const auto laid_out_width = [](const QWidget* widget) {
    return widget->isVisible() ? widget->width() : 1;
  };
  int width = laid_out_width(grid_view_);
  if (width <= 1) width = laid_out_width(this);
  return grid_column_count(width, grid_->tile_width() + 2 * kTileGapX);
}

void MoviesTab::give_poster(PaintedTile* tile) {
  const std::optional<QString> poster_url =
      service_.media_url(find_member(tile->movie()->json(), "poster_url"));
  if (poster_url) {
    // Asked for once the tile is near the view.
    tile->set_poster_url(*poster_url);
  } else {
    tile->show_poster_text(QStringLiteral("Brak plakatu"));
  }
}

void MoviesTab::rebuild_movie_grid() {
  // A rebuild waits while an exchange runs: its caller may be part-way
  // through a new catalogue, whose grid it builds itself.
  if (service_.hold([this] { rebuild_movie_grid(); })) return;
  const int columns = get_movie_grid_columns();
  if (columns == grid_->weighted_columns() && grid_->shows(filtered_movies_)) {
    // The same tiles in the same places: they stay as they are, with the
    // focus and what screen readers know of them; only the badges follow.
    grid_->set_owned(session_.owned());
  } else {
    grid_->configure_columns(columns);
    grid_->show_movies(filtered_movies_, session_.owned());
  }
  grid_->ensure_layout();
  grid_view_->update_scroll_region();
  posters_.update();
}

void MoviesTab::on_frame_configure() {
  grid_view_->update_scroll_region();
  trigger_load_check();
}

void MoviesTab::on_canvas_configure() {
  // The view keeps the grid as wide as itself; its height follows the tiles,
  // which shrink where one whole tile would not fit in the view.
  place_section();
  grid_->set_view_height(grid_view_->viewport()->height());
  grid_view_->update_scroll_region();
  const int columns = get_movie_grid_columns();
  if (!current_cols_ || *current_cols_ != columns) {
    current_cols_ = columns;
    rebuild_movie_grid();
  }
  trigger_load_check();
}

void MoviesTab::apply_filters() {
  if (service_.hold([this] { apply_filters(); })) return;
  catalogue_index_.sync(feed_.records());
  filtered_movies_ = catalogue_index_.filter(feed_.records(), filter_bar_->search_text(),
                                             filter_bar_->chosen_genre());
  rebuild_movie_grid();
}

// --- Paged loading ------------------------------------------------------------

void MoviesTab::start_over() {
  fetch_movies(false, true);
}

void MoviesTab::fetch_movies(bool next_page, bool reset) {
  if (service_.hold([this, next_page, reset] { fetch_movies(next_page, reset); })) return;
  if (feed_.loading()) return;
  // While the box of a failed fetch is open, its event loop runs timers and
  // resizes; a further fetch then would open its box inside this one.
  if (catalogue_box_open_) return;

  const std::optional<CatalogueFeed::Request> request = feed_.begin(next_page, reset);
  if (!request) return;
  if (request->start_over) {
    // At most one delayed fetch exists: the one armed before the start over
    // would fetch again beside the one the new catalogue arms.
    if (load_more_timer_ != nullptr) load_more_timer_->stop();
    load_more_held_ = false;
    grid_->clear_tiles();
  }
  set_status(QStringLiteral("Ładowanie filmów..."));

  Json payload = Json::object();
  payload["page"] = request->page;
  payload["limit"] = request->limit;
  const std::optional<Json> reply = service_.call("movies", payload);
  const CatalogueFeed::Outcome outcome = feed_.take(reply, *request);
  set_status(outcome.status);
  for (const std::string& line : outcome.console_lines) service_.log(line);
  if (outcome.kind == CatalogueFeed::Outcome::Kind::NoReply) {
    catalogue_box_open_ = true;
    dialogs_.show_message(window(), BoxKind::Error, QStringLiteral("Błąd"),
                          QStringLiteral("Nie udało się pobrać listy filmów z API."));
    catalogue_box_open_ = false;
    return;
  }
  if (outcome.kind != CatalogueFeed::Outcome::Kind::Taken) return;

  // The filters then show the new records in the grid.
  filter_bar_->update_genre_filter(feed_.records());
  apply_filters();
  feed_.finish_page();

  // The load check that follows must see the grid's new height.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  grid_->ensure_layout();
  trigger_load_check();
}

void MoviesTab::trigger_load_check() {
  QTimer::singleShot(0, this, [this] { check_load_more(); });
}

void MoviesTab::check_load_more() {
  if (service_.hold([this] { check_load_more(); })) return;
  if (feed_.loading() || !feed_.has_more() || feed_.load_more_pending() || catalogue_box_open_) {
    return;
  }
  const QRect box = grid_view_->content_box();
  if (box.isNull()) return;
  const int visible_top = grid_view_->view_start();
  const int visible_bottom = visible_top + grid_view_->height();
  const int content_bottom = box.y() + box.height();
  if (content_bottom - visible_bottom <= kLoadMoreMargin) request_load_more();
}

void MoviesTab::request_load_more() {
  if (feed_.load_more_pending() || feed_.loading() || !feed_.has_more() || catalogue_box_open_) {
    return;
  }
  feed_.set_load_more_pending(true);
  if (load_more_timer_ == nullptr) {
    load_more_timer_ = new QTimer(this);
    load_more_timer_->setSingleShot(true);
    connect(load_more_timer_, &QTimer::timeout, this, [this] {
      // Due while an exchange runs, the fetch stays armed until it has ended.
      const bool held = service_.hold([this] {
        if (!load_more_held_) return;  // the catalogue started over meanwhile
        load_more_held_ = false;
        delayed_load_more();
      });
      if (held) {
        load_more_held_ = true;
      } else {
        delayed_load_more();
      }
    });
  }
  load_more_timer_->start(options_.load_more_delay);
}

void MoviesTab::delayed_load_more() {
  feed_.set_load_more_pending(false);
  if (!feed_.loading() && feed_.has_more()) fetch_movies(true, false);
}

// --- The wheel and the keys ---------------------------------------------------

void MoviesTab::on_mousewheel(const WheelInput& event) {
  if (!isVisible()) return;
  QWidget* widget = QApplication::widgetAt(event.global_pos);
  if (widget == nullptr || (widget != this && !isAncestorOf(widget))) return;
  if (const int units = wheel_units(event); units != 0) grid_view_->scroll_units(units);
  trigger_load_check();
}

bool MoviesTab::on_catalogue_key(const QKeyEvent& event) {
  // Whenever the tab is in front and the focus is not in a text field.
  if (is_covered(this)) return false;
  if ((event.modifiers() & ~Qt::KeypadModifier) != 0) return false;
  QWidget* focus = window()->focusWidget();
  if (is_text_field(focus)) return false;
  const int key = event.key();
  const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down;
  // The grid moves its own focus mark with the arrows.
  if (arrow && focus == grid_) return false;
  if (!arrow && key != Qt::Key_PageUp && key != Qt::Key_PageDown && key != Qt::Key_Home &&
      key != Qt::Key_End) {
    return false;
  }

  grid_->ensure_layout();
  QScrollBar* bar = grid_view_->verticalScrollBar();
  const int view = grid_view_->viewport()->height();
  // Where the grid's rows begin in the scrolled content.
  const int grid_top = grid_->mapTo(grid_view_->widget(), QPoint(0, 0)).y();
  const int row_height = std::max(1, grid_->row_height());
  const int columns = grid_->column_count();
  const int rows = (grid_->tile_count() + columns - 1) / columns;
  switch (key) {
    case Qt::Key_PageDown: bar->setValue(bar->value() + view); break;
    case Qt::Key_PageUp: bar->setValue(bar->value() - view); break;
    case Qt::Key_Home: bar->setValue(bar->minimum()); break;
    case Qt::Key_End: bar->setValue(bar->maximum()); break;
    default: {
      // The top of the row after (or before) the one at the view's top.
      const bool down = key == Qt::Key_Down;
      const int at = bar->value() - grid_top;
      const int row = down ? (at < 0 ? 0 : at / row_height + 1)
                           : (at <= 0 ? -1 : (at - 1) / row_height);
      if (row >= 0 && row < rows) {
        bar->setValue(grid_top + row * row_height);
      } else if (down) {
        bar->setValue(bar->maximum());
      } else {
        bar->setValue(bar->minimum());
      }
      break;
    }
  }
  // With the focus in the grid, its mark follows the view: to the first
  // tile that begins in it, or to the last tile at the end.
  if (focus == grid_ && grid_->tile_count() > 0) {
    int index = grid_->tile_count() - 1;
    if (key != Qt::Key_End || bar->value() < bar->maximum()) {
      // The first row whose tiles' tops (below their gap) lie in the view.
      const int at = bar->value() - grid_top - kTileGapY;
      const int row = at <= 0 ? 0 : (at + row_height - 1) / row_height;
      if (row < rows) index = row * columns;
    }
    grid_->set_focus_mark(index);
  }
  trigger_load_check();
  return true;
}

bool MoviesTab::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && watched->isWidgetType() && watched != grid_) {
    // The grid scrolls its own focus mark into view; whatever else takes the
    // focus in what its view scrolls is brought into view here.
    auto* widget = static_cast<QWidget*>(watched);
    if (grid_page_->isAncestorOf(widget)) reveal_focus(widget);
    return false;
  }
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    // A key travels up from the focused widget to its parents; it is
    // looked at once, on its first stop, and only in this tab's window.
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* own_window = window();
    QWidget* first_stop =
        own_window->focusWidget() != nullptr ? own_window->focusWidget() : own_window;
    if (widget != first_stop || widget->window() != own_window) return false;
    return on_catalogue_key(*static_cast<QKeyEvent*>(event));
  }
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  // Shift and the wheel scroll a hot row, not the grid.
  if ((wheel->modifiers() & Qt::ShiftModifier) != 0) return false;
  const QPoint global = wheel->globalPosition().toPoint();
  // A wheel event travels up from the widget under the pointer to its
  // parents; it is handled once, on its first stop.
  if (static_cast<QWidget*>(watched) != QApplication::widgetAt(global)) return false;
  WheelInput input;
  input.global_pos = global;
  input.delta = wheel->angleDelta().y();
  if (input.delta == 0) return false;
  on_mousewheel(input);
  return false;
}

}  // namespace nuvelta
