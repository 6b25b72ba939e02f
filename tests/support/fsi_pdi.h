#pragma once

#include <QString>

namespace nuvelta {

// A text from the service as a label holds it: between U+2068 FIRST STRONG
// ISOLATE and U+2069 POP DIRECTIONAL ISOLATE.
inline QString fsi_pdi(const QString& text) {
  return QStringLiteral("\u2068") + text + QStringLiteral("\u2069");
}

// `utf8` with "<" and ">" standing for the two marks, so that expected texts
// can be read: "<12> PKT" is fsi_pdi("12") + " PKT".
inline QString with_isolates(const char* utf8) {
  QString text = QString::fromUtf8(utf8);
  text.replace(QLatin1Char('<'), QChar(u'\u2068'));
  text.replace(QLatin1Char('>'), QChar(u'\u2069'));
  return text;
}

// `text` without the two marks, for checks of what is shown around them.
inline QString without_isolates(QString text) {
  text.remove(QChar(u'\u2068'));
  text.remove(QChar(u'\u2069'));
  return text;
}

}  // namespace nuvelta
