#pragma once

#include <QString>

namespace nuvelta {

// What a message box shows of a text: at most kBoxMaxLines lines of at most
// kBoxMaxLineChars characters, and kBoxMaxChars characters in all, so that
// the box and its button always fit on the screen. A text cut short ends
// with "…"; the box offers the whole text among its details.
inline constexpr qsizetype kBoxMaxLines = 15;
inline constexpr qsizetype kBoxMaxLineChars = 200;
inline constexpr qsizetype kBoxMaxChars = 1500;

struct BoxText {
  QString shown;
  bool shortened = false;
};

BoxText box_text(const QString& text);

// What the box's details give of a text cut short: at most
// kBoxMaxDetailsChars characters, the last of them "…", so that however
// long the text, the details lay out in a moment.
inline constexpr qsizetype kBoxMaxDetailsChars = 20000;
QString box_details(const QString& text);

}  // namespace nuvelta
