/*
 * Decides whether a granted stream address may be handed to another program, and builds what that
 * program gets. is_stream_address is the gate: playback_way and opens_in_browser both run it
 * first, so an address that fails it goes nowhere. player_command and browser_url check nothing
 * themselves and rely on the caller having followed playback_way.
 */
#include "title/playback.h"

#include "title/title_texts.h"

namespace nuvelta {

namespace {

bool has_control_character(const QString& text) {
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control) return true;  // C0, DEL and C1
  }
  return false;
}

bool is_player_scheme(const QString& scheme) {
  // QUrl keeps schemes in lower case.
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("rtsp");
}

}  // namespace

bool is_stream_address(const QString& stream_url) {
  if (stream_url.isEmpty() || stream_url.startsWith(QLatin1Char('-'))) return false;
  // Every character takes at least one byte: a short text needs no count.
  if (stream_url.size() > kMaxStreamUrlBytes / 3 &&
      stream_url.toUtf8().size() > kMaxStreamUrlBytes) {
    // Reached only by a text of over 2730 UTF-16 units: at no more than three bytes each, a
    // shorter one stays within 8190 bytes.
    return false;
  }
  // Looks at the raw text, because that, not the parsed URL, is what player_command passes on.
  if (has_control_character(stream_url)) return false;
  const QUrl url(stream_url, QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative() || !is_player_scheme(url.scheme())) return false;
  if (url.host().isEmpty()) return false;
  // "user:password@", "user@" and a bare "@" alike: credentials are not
  // handed on.
  return url.userInfo().isEmpty() && !url.authority().contains(QLatin1Char('@'));
}

QUrl browser_url(const QString& stream_url) {
  return QUrl(stream_url, QUrl::TolerantMode);
}

bool opens_in_browser(const QString& stream_url) {
  if (!is_stream_address(stream_url)) return false;
  const QString scheme = browser_url(stream_url).scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString player_title(const QString& title) {
  QString text = title;
  // Removed before the cut, so that NULs do not use up the cap.
  text.remove(QChar(u'\0'));
  return bounded_text(text, kMaxPlayerTitleLength);
}

PlayerCommand player_command(const QString& player_path, const QString& stream_url,
                             const QString& title) {
  return {player_path,
          {stream_url, QStringLiteral("--meta-title"), title, QStringLiteral("--play-and-exit"),
           QStringLiteral("--no-video-title-show")}};
}

PlaybackWay playback_way(bool player_found, const QString& stream_url) {
  if (!is_stream_address(stream_url)) return PlaybackWay::Nowhere;
  if (player_found) return PlaybackWay::Player;
  // Without a player, an rtsp address ends as Nowhere.
  return opens_in_browser(stream_url) ? PlaybackWay::Browser : PlaybackWay::Nowhere;
}

}  // namespace nuvelta
