#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace nuvelta {

// The longest stream address handed on, in bytes of UTF-8: a longer one is
// no address. A single argument of more than 128 KiB cannot even be passed
// to a program.
inline constexpr qsizetype kMaxStreamUrlBytes = 8 * 1024;

// The most characters of the title that the player gets; a longer title is
// cut and ends in "…".
inline constexpr qsizetype kMaxPlayerTitleLength = 1000;

// A stream address is an absolute http, https or rtsp URL with a host, of at
// most kMaxStreamUrlBytes, without control characters (an embedded NUL
// would cut the argument short) and without a user name or password in it.
// Anything else is no address: other schemes (file:, smb:, vlc:,
// javascript:), which the player would open or obey, and above all a text
// that begins with "-", which the player would read as one of its own
// options.
bool is_stream_address(const QString& stream_url);

// The browser is handed only http and https addresses: the desktop may hand
// other schemes to programs of its own.
bool opens_in_browser(const QString& stream_url);

// The address as the browser gets it.
QUrl browser_url(const QString& stream_url);

// The title as the player gets it: without NUL characters, which no argument
// can carry, and cut to kMaxPlayerTitleLength characters.
QString player_title(const QString& title);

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

// The box of a player that is there but could not be started.
inline const QString kPlayerFailedTitle = QStringLiteral("Błąd");
inline const QString kPlayerFailedText = QStringLiteral("Nie udało się uruchomić VLC.");

}  // namespace nuvelta
