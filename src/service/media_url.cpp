#include "service/media_url.h"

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
  if (const qsizetype query = base.indexOf(QLatin1Char('?')); query >= 0) base.truncate(query);
  if (const qsizetype slash = base.lastIndexOf(QLatin1Char('/')); slash >= 0) base.truncate(slash);
  qsizetype skip = 0;
  while (skip < text.size() && text[skip] == QLatin1Char('/')) ++skip;
  return base + QLatin1Char('/') + text.mid(skip);
}

std::optional<QString> build_media_url(const Json& path, std::string_view base_url) {
  return build_media_url(&path, base_url);
}

}  // namespace nuvelta
