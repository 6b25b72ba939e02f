#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>

#include "app/nuvelta_app.h"
#include "kit/widgets.h"
#include "catalogue/poster_label.h"
#include "title/action_replies.h"
#include "title/details_window.h"
#include "title/playback.h"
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
  // Opened from the keyboard as well as by a click: the keys go to it.
  window->activateWindow();
}

void NuveltaApp::do_purchase_by_id(const Json& movie_id) {
  // The id is kept here: what it refers to may go while a box is open.
  const Json id = movie_id;  // NOLINT(performance-unnecessary-copy-initialization)
  if (!require_login_action()) return;
  if (is_empty_value(id)) return;
  const PurchaseReading reading = read_purchase_reply(api_call("purchase", Json{{"movie_id", id}}));
  show_box(reading.accepted() ? BoxKind::Information : BoxKind::Error, reading.box_title,
           reading.box_text);
  if (!reading.accepted()) return;
  if (reading.balance_text) lbl_balance->setText(*reading.balance_text);
  fetch_profile();
}

void NuveltaApp::do_stream_by_id(const Json& movie_id) {
  const Json id = movie_id;  // NOLINT(performance-unnecessary-copy-initialization)
  if (!require_login_action()) return;
  if (is_empty_value(id)) return;
  const StreamReading reading = read_stream_reply(api_call("stream", Json{{"movie_id", id}}));
  if (reading.outcome != StreamReading::Outcome::Granted) {
    show_box(BoxKind::Error, reading.box_title, reading.box_text);
    return;
  }
  play_stream(reading.stream_url, reading.title);
}

void NuveltaApp::play_stream(const QString& stream_url, const QString& title) {
  const QString player = QString::fromStdString(options_.vlc_path);
  // Only whether the file is there counts, not whether it may be run.
  const bool player_found = !player.isEmpty() && QFileInfo::exists(player);
  const PlaybackWay way = playback_way(player_found, stream_url);
  if (way == PlaybackWay::Player) {
    log(QStringLiteral("Uruchamiam VLC Player dla: ") + title);
    const PlayerCommand command = player_command(player, stream_url, title);
    if (options_.programs->start_detached(command.program, command.arguments)) return;
    // The player is there: the browser would not be what the user asked for,
    // and the film has not been opened anywhere.
    log(QStringLiteral("Nie udało się uruchomić VLC: ") + player);
    show_box(BoxKind::Error, kPlayerFailedTitle, kPlayerFailedText);
  } else if (way == PlaybackWay::Browser) {
    open_in_browser(stream_url);
  } else {
    show_box(BoxKind::Error, QStringLiteral("Błąd"), kNoStreamAddressText);
  }
}

void NuveltaApp::open_in_browser(const QString& stream_url) {
  // The warning follows whether or not a browser could be started.
  QDesktopServices::openUrl(browser_url(stream_url));
  show_box(BoxKind::Warning, QStringLiteral("VLC nieznalezione"),
           QStringLiteral("Nie znaleziono VLC. Film został otwarty w przeglądarce."));
}

}  // namespace nuvelta
