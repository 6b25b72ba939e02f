/*
 * Shortens texts for a message box: box_text walks the text line by line under a line limit, a
 * limit per line and one character budget for all lines, while box_details cuts the text as a
 * whole.
 */
#include "kit/box_text.h"

#include <QStringList>

#include "service/json_text.h"

namespace nuvelta {

BoxText box_text(const QString& text) {
  BoxText box;
  const QString ellipsis = QStringLiteral("…");
  qsizetype budget = kBoxMaxChars;
  qsizetype start = 0;
  // The `<=` lets an empty text, or one ending in a line break, still give its last, empty line.
  for (qsizetype line = 0; start <= text.size(); ++line) {
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0) end = text.size();
    if (line == kBoxMaxLines || budget <= 0) {
      box.shortened = true;
      box.shown += QLatin1Char('\n') + ellipsis;
      break;
    }
    const QString whole = text.mid(start, end - start);
    const qsizetype allowed = std::min(kBoxMaxLineChars, budget);
    QString shown = left_code_points(whole, allowed);
    if (shown.size() < whole.size()) {
      shown += ellipsis;
      box.shortened = true;
    }
    // The added ellipsis is charged too, so the budget can end at -1; line breaks are not charged.
    budget -= code_point_count(shown);
    if (line > 0) box.shown += QLatin1Char('\n');
    box.shown += shown;
    if (end == text.size()) break;
    start = end + 1;
  }
  return box;
}

QString box_details(const QString& text) {
  if (text.size() <= kBoxMaxDetailsChars) return text;  // fewer units than the cap
  if (code_point_count(text) <= kBoxMaxDetailsChars) return text;
  return left_code_points(text, kBoxMaxDetailsChars - 1) + QStringLiteral("…");
}

}  // namespace nuvelta
