#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWheelEvent>

#include "app/nuvelta_app.h"
#include "kit/widgets.h"
#include "catalogue/movie_grid.h"
#include "catalogue/paging.h"
#include "service/reply.h"

namespace nuvelta {

namespace {

constexpr int kLoadMoreMargin = 400;

}  // namespace

void NuveltaApp::set_status(const QString& text) {
  if (loading_label != nullptr) loading_label->setText(text);
}

void NuveltaApp::fetch_movies(bool next_page, bool reset) {
  if (is_loading) return;
  // While the box of a failed fetch is open, its event loop runs timers and
  // resizes; a further fetch then would open its box inside this one.
  if (catalogue_box_open_) return;

  const bool start_over = reset || !next_page;
  long long requested_page = 1;
  if (start_over) {
    has_more_movies = true;
    all_movies.clear();
    loaded_movie_ids.clear();
    last_loaded_page = 0;
    pending_load_more = false;
    // At most one delayed fetch exists: the one armed before the start over
    // would fetch again beside the one the new catalogue arms.
    if (load_more_timer_ != nullptr) load_more_timer_->stop();
    if (scrollable_frame != nullptr) scrollable_frame->clear_tiles();
  } else {
    if (!has_more_movies) return;
    requested_page = page_after(last_loaded_page);
  }

  is_loading = true;
  set_status(QStringLiteral("Ładowanie filmów..."));
  // The call below holds the UI thread; the status is painted before it.
  if (loading_label != nullptr) loading_label->repaint();
  // Every way out from here clears both flags, whatever the reply holds.
  const auto finish = [this](const QString& status) {
    set_status(status);
    is_loading = false;
    pending_load_more = false;
  };

  Json payload = Json::object();
  payload["page"] = requested_page;
  payload["limit"] = movies_per_page;
  const std::optional<Json> reply = api_call("movies", payload);
  if (!is_success(reply)) {
    finish(QStringLiteral("Błąd ładowania filmów"));
    catalogue_box_open_ = true;
    show_box(BoxKind::Error, QStringLiteral("Błąd"),
             QStringLiteral("Nie udało się pobrać listy filmów z API."));
    catalogue_box_open_ = false;
    return;
  }

  const PageReading page = read_movies_reply(*reply, requested_page, movies_per_page);
  if (page.fault == PageReading::Fault::DataNotList) {
    log(std::string("BŁĄD: pole data nie jest listą"));
    finish(QStringLiteral("Błąd danych z API"));
    return;
  }
  if (page.fault == PageReading::Fault::Unreadable) {
    finish(QStringLiteral("Błąd danych z API"));
    return;
  }

  has_more_movies = page.has_next_page;
  log(pagination_line(requested_page, page));

  if (page.data->empty() && page.current_page == 1) {
    finish(QStringLiteral("Brak filmów"));
    return;
  }
  if (!start_over && page.current_page < requested_page) {
    log(paging_error_line(requested_page, page.current_page));
    has_more_movies = false;
    finish(QStringLiteral("Błąd paginacji API"));
    return;
  }

  int added_count = 0;
  for (const Json& record : *page.data) {
    MovieRef movie = make_movie(record);
    if (!loaded_movie_ids.insert(movie->identity())) continue;
    all_movies.push_back(movie);
    create_movie_tile(movie, static_cast<int>(all_movies.size() - 1));
    ++added_count;
  }

  if (!start_over && added_count == 0) {
    log(std::string(
        "API zwróciło sam duplikat danych albo złą stronę. Zatrzymuję infinite scroll."));
    has_more_movies = false;
    finish(QStringLiteral("Brak nowych filmów — problem z paginacją API"));
    return;
  }

  last_loaded_page = page.current_page;
  set_status(page_status_text(page));
  log(loaded_page_line(page, page.data->size(), added_count));

  update_genre_filter();
  apply_filters();

  is_loading = false;
  pending_load_more = false;

  // The load check that follows must see the grid's new height.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (scrollable_frame != nullptr) scrollable_frame->ensure_layout();
  trigger_load_check();
}

void NuveltaApp::trigger_load_check() {
  QTimer::singleShot(0, this, [this] { check_load_more(); });
}

void NuveltaApp::check_load_more() {
  if (is_loading || !has_more_movies || pending_load_more || catalogue_box_open_) return;
  if (movies_canvas == nullptr) return;
  const QRect box = movies_canvas->bbox();
  if (box.isNull()) return;
  const int visible_top = movies_canvas->view_top();
  const int visible_bottom = visible_top + movies_canvas->height();
  const int content_bottom = box.y() + box.height();
  if (content_bottom - visible_bottom <= kLoadMoreMargin) request_load_more();
}

void NuveltaApp::request_load_more() {
  if (pending_load_more || is_loading || !has_more_movies || catalogue_box_open_) return;
  pending_load_more = true;
  if (load_more_timer_ == nullptr) {
    load_more_timer_ = new QTimer(this);
    load_more_timer_->setSingleShot(true);
    connect(load_more_timer_, &QTimer::timeout, this, &NuveltaApp::delayed_load_more);
  }
  load_more_timer_->start(options_.load_more_delay);
}

bool NuveltaApp::delayed_fetch_armed() const {
  return load_more_timer_ != nullptr && load_more_timer_->isActive();
}

void NuveltaApp::delayed_load_more() {
  pending_load_more = false;
  if (!is_loading && has_more_movies) fetch_movies(true);
}

void NuveltaApp::on_canvas_scroll(double /*first*/, double /*last*/) {
  trigger_load_check();
}

void NuveltaApp::_on_mousewheel(const WheelInput& event) {
  if (tab_movies == nullptr || movies_canvas == nullptr || !tab_movies->isVisible()) return;
  QWidget* widget = QApplication::widgetAt(event.global_pos);
  if (widget == nullptr) return;
  bool inside = false;
  for (QWidget* walk = widget; walk != nullptr; walk = walk->parentWidget()) {
    if (walk == movies_canvas || walk == scrollable_frame || walk == tab_movies ||
        walk == movies_container) {
      inside = true;
      break;
    }
  }
  if (!inside) return;
  if (const int units = wheel_units(event); units != 0) movies_canvas->scroll_units(units);
  trigger_load_check();
}

bool NuveltaApp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    // A key travels up from the focused widget to its parents; it is
    // looked at once, on its first stop, and only in the main window.
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* first_stop = root->focusWidget() != nullptr ? root->focusWidget() : root;
    if (widget != first_stop || widget->window() != root) return false;
    return on_catalogue_key(*static_cast<QKeyEvent*>(event));
  }
  if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
  auto* wheel = static_cast<QWheelEvent*>(event);
  const QPoint global = wheel->globalPosition().toPoint();
  // A wheel event travels up from the widget under the pointer to its
  // parents; it is handled once, on its first stop.
  if (static_cast<QWidget*>(watched) != QApplication::widgetAt(global)) return false;
  WheelInput input;
  input.global_pos = global;
  input.shift = (wheel->modifiers() & Qt::ShiftModifier) != 0;
  input.delta = wheel->angleDelta().y();
  if (input.shift && input.delta == 0) input.delta = wheel->angleDelta().x();
  if (input.delta == 0) return false;
  if (input.shift) {
    _on_shift_mousewheel(input);
  } else {
    _on_mousewheel(input);
  }
  return false;
}

}  // namespace nuvelta
