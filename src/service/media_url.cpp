/*
 * Joins a media path to the folder of a base address, and separately gives the reason why an
 * address is not to be fetched. Building an address does not run the check, so a caller has to ask
 * for it.
 */
#include "service/media_url.h"

#include <QUrl>

#include "service/json_text.h"

namespace nuvelta {

std::optional<QString> build_media_url(const Json* path, std::string_view base_url) {
  if (path == nullptr || is_empty_value(*path)) return std::nullopt;
  QString text = json_text(*path).trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
    return text;
  }
  QString base = QString::fromUtf8(base_url.data(), static_cast<qsizetype>(base_url.size()));
  // The query goes first because it may hold slashes: "h/api/x.php?p=a/b" becomes "h/api/x.php",
  // then "h/api".
  if (const qsizetype query = base.indexOf(QLatin1Char('?')); query >= 0) base.truncate(query);
  if (const qsizetype slash = base.lastIndexOf(QLatin1Char('/')); slash >= 0) base.truncate(slash);
  // Leading slashes go, so that exactly one joins the parts: "//img/a.png" on "h/api" gives
  // "h/api/img/a.png".
  qsizetype skip = 0;
  while (skip < text.size() && text[skip] == QLatin1Char('/')) ++skip;
  return base + QLatin1Char('/') + text.mid(skip);
}

std::optional<QString> build_media_url(const Json& path, std::string_view base_url) {
  return build_media_url(&path, base_url);
}

std::optional<std::string> media_url_problem(std::string_view url) {
  for (const char c : url) {
    // Where char is signed, the bytes of non-ASCII text would be negative without the cast and
    // count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) return std::string("the address holds a control character");
  }
  const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                    QUrl::TolerantMode);
  // A bare "@" counts too: what comes before it is an (empty) user name.
  if (!parsed.userInfo().isEmpty() || parsed.authority().contains(QLatin1Char('@'))) {
    return std::string("the address holds a user name or password");
  }
  return std::nullopt;
}

}  // namespace nuvelta
