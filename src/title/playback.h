#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace nuvelta {

// The longest stream address handed on, in bytes of UTF-8: a longer one is
// no address. A single argument of more than 128 KiB cannot even be passed
// to a program.
inline constexpr qsizetype kMaxStreamUrlBytes = 8 * 1024;

// The most characters of the title that the player gets; a longer title is
// cut and ends in "…".
inline constexpr qsizetype kMaxPlayerTitleLength = 1000;

// A stream address is an absolute http, https or rtsp URL with a host, of at
// most kMaxStreamUrlBytes, without a user name or password in it, and with
// no control, format or separator character (Unicode categories Cc, Cf, Zl
// and Zp) anywhere in it, nor in its host or path once their percent
// escapes are decoded: an embedded NUL would cut the argument short, a line
// separator would start another line of a playlist, a right-to-left
// override before "gpj.exe" would show it as "exe.jpg", a zero-width space
// would hide in a host name. Anything else is no address: other schemes (file:,
// smb:, vlc:, javascript:), which the player would open or obey, and above
// all a text that begins with "-", which the player would read as one of its
// own options.
bool is_stream_address(const QString& stream_url);

// A stream address as it is handed on: as the service sent it, but for a
// host outside ASCII (an international or full-width name), which goes in
// its ASCII form ("bücher.example" as "xn--bcher-kva.example"), so that what
// the player shows and connects to is the name that is resolved. Nothing for
// what is no stream address.
std::optional<QString> handed_on_address(const QString& stream_url);

// The browser is handed only http and https addresses: the desktop may hand
// other schemes to programs of its own.
bool opens_in_browser(const QString& stream_url);

// The address as the browser gets it.
QUrl browser_url(const QString& stream_url);

// The title as the player gets it: without control, format and separator
// characters (Cc, Cf, Zl and Zp: a NUL, which no argument can carry, a line
// break, a direction override), and cut to kMaxPlayerTitleLength characters.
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
