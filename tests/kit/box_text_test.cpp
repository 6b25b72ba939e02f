/*
 * Checks that box_text() bounds a text by lines, by characters in a line and in total, with
 * expected sizes taken from its own constants and shortened telling whether anything was dropped.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "kit/box_text.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

TEST(BoxText, ShortTextsAreShownWhole) {
  for (const QString& text : {QString(), QStringLiteral("Zakup zakończony powodzeniem."),
                              QStringLiteral("dwie\nlinie"), QString(200, QLatin1Char('a'))}) {
    const BoxText box = box_text(text);
    EXPECT_EQ(box.shown, text);
    EXPECT_FALSE(box.shortened);
  }
}

TEST(BoxText, ManyLinesKeepTheFirstOnes) {
  QStringList lines;
  for (int i = 0; i < 3000; ++i) lines << QStringLiteral("linia %1").arg(i);
  const BoxText box = box_text(lines.join(QLatin1Char('\n')));
  EXPECT_TRUE(box.shortened);
  const QStringList shown = box.shown.split(QLatin1Char('\n'));
  // The extra line holds the ellipsis alone, after the kept ones.
  ASSERT_EQ(shown.size(), kBoxMaxLines + 1);
  EXPECT_EQ(shown.front(), "linia 0");
  EXPECT_EQ(shown[kBoxMaxLines - 1], QStringLiteral("linia %1").arg(kBoxMaxLines - 1));
  EXPECT_EQ(shown.back(), "…");
}

TEST(BoxText, LongLinesAreCutAndTheWholeIsBounded) {
  const BoxText one_line = box_text(QString(300'000, QLatin1Char('x')));
  EXPECT_TRUE(one_line.shortened);
  EXPECT_EQ(one_line.shown, QString(kBoxMaxLineChars, QLatin1Char('x')) + QStringLiteral("…"));

  QStringList long_lines;
  for (int i = 0; i < 12; ++i) long_lines << QString(400, QLatin1Char('y'));
  const BoxText many = box_text(long_lines.join(QLatin1Char('\n')));
  EXPECT_TRUE(many.shortened);
  // The margin leaves each line two characters beyond the total, enough for an ellipsis and a line
  // break.
  EXPECT_LE(many.shown.size(), kBoxMaxChars + kBoxMaxLines * 2);
}

TEST(BoxText, CutsCountCodePoints) {
  // Characters beyond U+FFFF are two UTF-16 units but one character.
  const QString emoji = QString::fromUtf8("🎬");
  QString text;
  for (int i = 0; i < 250; ++i) text += emoji;
  const BoxText box = box_text(text);
  // 250 emoji are 500 UTF-16 units; the kept ones take two units each and the ellipsis one.
  // Counting units instead would keep half as many.
  EXPECT_EQ(box.shown.size(), 2 * kBoxMaxLineChars + 1);
}

}  // namespace
}  // namespace nuvelta
