#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace nuvelta {

// A stream address is an absolute URL with a scheme. Anything else, and
// above all a text that begins with "-", which the player would read as one
// of its own options, is no address.
bool is_stream_address(const QString& stream_url);

// The browser is handed only http and https addresses with a host: the
// desktop may hand other schemes to programs of its own.
bool opens_in_browser(const QString& stream_url);

// The address as the browser gets it.
QUrl browser_url(const QString& stream_url);

// The player's command: the program and the arguments after it, so that the
// player sees exactly six: its path, the stream address, "--meta-title", the
// title, "--play-and-exit", "--no-video-title-show". Each is one argument as
// it is, whatever blanks or quotes it holds; no shell is involved.
struct PlayerCommand {
  QString program;
  QStringList arguments;
};

PlayerCommand player_command(const QString& player_path, const QString& stream_url,
                             const QString& title);

// Where a granted stream goes: to the player when it is there, else to the
// browser when the address is one for a browser, else nowhere (the "Błąd"
// box).
enum class PlaybackWay { Player, Browser, Nowhere };

PlaybackWay playback_way(bool player_found, const QString& stream_url);

}  // namespace nuvelta
