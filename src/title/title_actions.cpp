#include "title/title_actions.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

#include "kit/dialogs.h"
#include "kit/screen_fit.h"
#include "service/session.h"
#include "service/service_gateway.h"
#include "tiles/poster_loader.h"
#include "title/action_replies.h"
#include "title/details_window.h"
#include "title/playback.h"
#include "title/poster_label.h"
#include "title/program_starter.h"
#include "title/title_texts.h"

namespace nuvelta {

TitleActions::TitleActions(TitleOptions options, ServiceGateway& service, const Session& session,
                           Dialogs& dialogs, PosterLoader& posters, QWidget* window,
                           QObject* parent)
    : QObject(parent),
      options_(std::move(options)),
      service_(service),
      session_(session),
      dialogs_(dialogs),
      posters_(posters),
      window_(window) {}

void TitleActions::show_box(BoxKind kind, const QString& title, const QString& text) {
  dialogs_.show_message(window_, kind, title, text);
}

bool TitleActions::require_login_action() {
  if (session_.is_logged_in()) return true;
  show_box(BoxKind::Warning, kLoginRequiredTitle,
           QStringLiteral("Aby skorzystać z tej opcji, musisz się zalogować."));
  emit login_required();
  return false;
}

void TitleActions::open_movie_details(const Json& movie) {
  if (service_.hold([this, record = movie] { open_movie_details(record); })) return;
  auto* window = new MovieDetailsWindow(movie, session_.owned(), window_);
  connect(window, &MovieDetailsWindow::purchase_requested, this, &TitleActions::do_purchase_by_id);
  connect(window, &MovieDetailsWindow::stream_requested, this, &TitleActions::do_stream_by_id);
  const std::optional<QString> poster_url = service_.media_url(find_member(movie, "poster_url"));
  if (poster_url) {
    posters_.load_poster(*poster_url, *window->poster_label(), window->movie_id(),
                         QSize(kDetailsPosterWidth, kDetailsPosterHeight));
  } else {
    window->poster_label()->show_poster_text(QStringLiteral("Brak plakatu"));
  }
  // As large as the screen it opens on has room for, over the main window.
  const QScreen* screen = window_ != nullptr ? window_->screen() : nullptr;
  const QRect available = options_.available_geometry ? *options_.available_geometry
                          : screen != nullptr         ? screen->availableGeometry()
                                                      : QRect();
  fit_to_screen_over(window, available, kDetailsWindowSize, window_);
  window->show();
  // Opened from the keyboard as well as by a click: the keys go to it.
  window->activateWindow();
}

void TitleActions::do_purchase_by_id(const Json& movie_id) {
  // The id is kept here: what it refers to may go while a box is open.
  const Json id = movie_id;  // NOLINT(performance-unnecessary-copy-initialization)
  if (service_.hold([this, id] { do_purchase_by_id(id); })) return;
  if (!require_login_action()) return;
  if (is_empty_value(id)) return;
  const PurchaseReading reading =
      read_purchase_reply(service_.call("purchase", Json{{"movie_id", id}}));
  show_box(reading.accepted() ? BoxKind::Information : BoxKind::Error,
           reading.box_title, reading.box_text);
  if (!reading.accepted()) return;
  emit purchased(reading.balance_text);
}

void TitleActions::do_stream_by_id(const Json& movie_id) {
  const Json id = movie_id;  // NOLINT(performance-unnecessary-copy-initialization)
  if (service_.hold([this, id] { do_stream_by_id(id); })) return;
  if (!require_login_action()) return;
  if (is_empty_value(id)) return;
  const StreamReading reading = read_stream_reply(service_.call("stream", Json{{"movie_id", id}}));
  if (reading.outcome != StreamReading::Outcome::Granted) {
    show_box(BoxKind::Error, reading.box_title, reading.box_text);
    return;
  }
  play_stream(reading.stream_url, reading.title);
}

void TitleActions::play_stream(const QString& stream_url, const QString& title) {
  const QString player = QString::fromStdString(options_.vlc_path);
  // Only whether the file is there counts, not whether it may be run.
  const bool player_found = !player.isEmpty() && QFileInfo::exists(player);
  const PlaybackWay way = playback_way(player_found, stream_url);
  if (way == PlaybackWay::Player) {
    service_.log(QStringLiteral("Uruchamiam VLC Player dla: ") + title);
    const PlayerCommand command = player_command(player, stream_url, title);
    if (options_.programs->start_detached(command.program, command.arguments)) return;
    // The player is there: the browser would not be what the user asked for,
    // and the film has not been opened anywhere.
    service_.log(QStringLiteral("Nie udało się uruchomić VLC: ") + player);
    show_box(BoxKind::Error, kPlayerFailedTitle, kPlayerFailedText);
  } else if (way == PlaybackWay::Browser) {
    open_in_browser(stream_url);
  } else {
    show_box(BoxKind::Error, QStringLiteral("Błąd"), kNoStreamAddressText);
  }
}

void TitleActions::open_in_browser(const QString& stream_url) {
  // The warning follows whether or not a browser could be started.
  QDesktopServices::openUrl(browser_url(stream_url));
  show_box(BoxKind::Warning, QStringLiteral("VLC nieznalezione"),
           QStringLiteral("Nie znaleziono VLC. Film został otwarty w przeglądarce."));
}

}  // namespace nuvelta
