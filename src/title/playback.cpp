/*
 * Decides whether a stream address can be played and by what: the player, the browser or nothing.
 * `handed_on_address` is the centre of it. It parses the address with QUrl but also measures the
 * raw text, because it returns that text with at most the host rewritten. The checks for the
 * browser and for the way of playback go through it, so a change to its rules reaches them too.
 * Titles are treated more mildly: hidden characters are dropped, not refused.
 */
#include "title/playback.h"

#include <QByteArray>
#include <QStringView>

#include "title/title_texts.h"

namespace nuvelta {

namespace {

bool is_hidden_character(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:        // Cc: C0, DEL and C1
    case QChar::Other_Format:         // Cf: direction marks, zero widths, ...
    case QChar::Separator_Line:       // Zl
    case QChar::Separator_Paragraph:  // Zp
      return true;
    default: return false;
  }
}

// Calls `visit` with each character (code point) of `text` and its length in
// UTF-16 units, until it answers false.
template <typename Visit>
void for_each_code_point(QStringView text, Visit visit) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    qsizetype units = 1;
    // Joining the pair lets a hidden character beyond U+FFFF, such as U+E0001, be recognised. A
    // lone surrogate is visited as one unit.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      units = 2;
    }
    if (!visit(c, i, units)) return;
    // Together with the loop's own step this passes both halves of a pair.
    i += units - 1;
  }
}

bool has_hidden_character(QStringView text) {
  bool found = false;
  for_each_code_point(text, [&found](char32_t c, qsizetype, qsizetype) {
    found = is_hidden_character(c);
    return !found;
  });
  return found;
}

// The same once its percent escapes are decoded.
bool has_hidden_character_decoded(QStringView text) {
  // Without a percent sign decoding changes nothing, and the caller has already checked the text
  // as it stands.
  if (!text.contains(QLatin1Char('%'))) return false;
  return has_hidden_character(QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8())));
}

bool is_ascii(QStringView text) {
  for (const QChar c : text) {
    if (c.unicode() > 0x7f) return false;
  }
  return true;
}

bool is_player_scheme(const QString& scheme) {
  // QUrl keeps schemes in lower case.
  return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("rtsp");
}

}  // namespace

std::optional<QString> handed_on_address(const QString& stream_url) {
  // The address is the player's first argument, where a leading "-" could be taken for an option.
  if (stream_url.isEmpty() || stream_url.startsWith(QLatin1Char('-'))) return std::nullopt;
  // Every character takes at least one byte: a short text needs no count.
  if (stream_url.size() > kMaxStreamUrlBytes / 3 &&
      stream_url.toUtf8().size() > kMaxStreamUrlBytes) {
    // A UTF-16 unit takes at most three bytes in UTF-8, so a text of up to a third of the limit
    // cannot exceed it and is not encoded just to be counted.
    return std::nullopt;
  }
  if (has_hidden_character(stream_url)) return std::nullopt;
  const QUrl url(stream_url, QUrl::TolerantMode);
  if (!url.isValid() || url.isRelative() || !is_player_scheme(url.scheme())) return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  // "user:password@", "user@" and a bare "@" alike: credentials are not
  // handed on.
  if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@'))) {
    return std::nullopt;
  }

  // The host and the path as the text holds them: "scheme://host:port/path?query#fragment".
  const QStringView text(stream_url);
  // For "https" this is 5 + 3 = 8, the index just after "://".
  const qsizetype host_start = url.scheme().size() + 3;
  // The offsets below hold only if the raw text has the separator exactly here, whatever the
  // tolerant parser accepted. The size is tested first because `sliced` must stay within the text.
  if (text.size() < host_start || text.sliced(url.scheme().size(), 3) != QLatin1String("://")) {
    return std::nullopt;
  }
  qsizetype authority_end = host_start;
  while (authority_end < text.size() && text[authority_end] != QLatin1Char('/') &&
         text[authority_end] != QLatin1Char('?') && text[authority_end] != QLatin1Char('#')) {
    ++authority_end;
  }
  qsizetype path_end = authority_end;
  while (path_end < text.size() && text[path_end] != QLatin1Char('?') &&
         text[path_end] != QLatin1Char('#')) {
    ++path_end;
  }
  const QStringView authority = text.sliced(host_start, authority_end - host_start);
  qsizetype host_length = authority.size();
  // The colons inside brackets belong to the host: "[::1]:554" gives a length of 5. With no
  // closing bracket `indexOf` gives -1, so the length is 0 and the address is refused below.
  if (authority.startsWith(QLatin1Char('['))) {
    host_length = authority.indexOf(QLatin1Char(']')) + 1;
  } else if (const qsizetype colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0) {
    host_length = colon;
  }
  if (host_length <= 0) return std::nullopt;
  const QStringView host = authority.first(host_length);
  // An escape such as "%0A" is three ordinary characters to the check above and a line break only
  // once decoded.
  if (has_hidden_character_decoded(host) ||
      has_hidden_character_decoded(text.sliced(authority_end, path_end - authority_end))) {
    return std::nullopt;
  }
  if (is_ascii(host) && !host.contains(QLatin1Char('%'))) return stream_url;
  // The name that is looked up, in the form that shows what it is.
  const QString ascii_host = url.host(QUrl::FullyEncoded);
  // A bracketed host gets this far only with a percent sign or a non-ASCII character in it, and it
  // has no name to convert.
  if (ascii_host.isEmpty() || !is_ascii(ascii_host) || host.startsWith(QLatin1Char('['))) {
    return std::nullopt;
  }
  // Only the host changes: "bücher.example" becomes "xn--bcher-kva.example", while port, path,
  // query and fragment keep their text.
  return text.first(host_start).toString() + ascii_host +
         text.sliced(host_start + host_length).toString();
}

bool is_stream_address(const QString& stream_url) {
  return handed_on_address(stream_url).has_value();
}

QUrl browser_url(const QString& stream_url) {
  return QUrl(stream_url, QUrl::TolerantMode);
}

// Narrower than `is_stream_address`: an rtsp address passes there but not here.
bool opens_in_browser(const QString& stream_url) {
  if (!is_stream_address(stream_url)) return false;
  const QString scheme = browser_url(stream_url).scheme();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString player_title(const QString& title) {
  QString text;
  text.reserve(title.size());
  for_each_code_point(title, [&](char32_t c, qsizetype start, qsizetype units) {
    if (!is_hidden_character(c)) text.append(QStringView(title).sliced(start, units));
    return true;
  });
  // Shortened after the filtering, so dropped characters do not use up the limit.
  return bounded_text(text, kMaxPlayerTitleLength);
}

// The title has to come directly after `--meta-title`, as its value. Each argument is an entry of
// its own, so spaces in a title need no quoting here.
PlayerCommand player_command(const QString& player_path, const QString& stream_url,
                             const QString& title) {
  return {player_path,
          {stream_url, QStringLiteral("--meta-title"), title, QStringLiteral("--play-and-exit"),
           QStringLiteral("--no-video-title-show")}};
}

// The address is checked even when a player was found. Without a player, http and https go to the
// browser and rtsp ends at Nowhere.
PlaybackWay playback_way(bool player_found, const QString& stream_url) {
  if (!is_stream_address(stream_url)) return PlaybackWay::Nowhere;
  if (player_found) return PlaybackWay::Player;
  return opens_in_browser(stream_url) ? PlaybackWay::Browser : PlaybackWay::Nowhere;
}

}  // namespace nuvelta
