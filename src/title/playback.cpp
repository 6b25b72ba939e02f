#include "title/playback.h"

namespace nuvelta {

bool is_stream_address(const QString& stream_url) {
  if (stream_url.isEmpty() || stream_url.startsWith(QLatin1Char('-'))) return false;
  const QUrl url(stream_url, QUrl::TolerantMode);
  return url.isValid() && !url.isRelative() && !url.scheme().isEmpty();
}

QUrl browser_url(const QString& stream_url) {
  return QUrl(stream_url, QUrl::TolerantMode);
}

bool opens_in_browser(const QString& stream_url) {
  if (!is_stream_address(stream_url)) return false;
  const QUrl url = browser_url(stream_url);
  // QUrl keeps schemes in lower case.
  const QString scheme = url.scheme();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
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
  return opens_in_browser(stream_url) ? PlaybackWay::Browser : PlaybackWay::Nowhere;
}

}  // namespace nuvelta
