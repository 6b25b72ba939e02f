/*
 * Builds real message boxes with make_message_box() and looks at their size on screen, their texts
 * and how the keyboard closes them. The boxes are opened with show() and not exec(), so no nested
 * event loop blocks the test; events are processed by hand or sent through QTest. As these are
 * widgets, a QApplication must exist before a test builds one.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "kit/dialogs.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

// A box for any text fits within an ordinary screen, its button included,
// and offers the whole text to be read and copied.
struct LongText {
  const char* name;
  QString text;
};

// gtest finds this overload by the argument's type and prints the name in place of a text of up to
// 300,000 characters.
void PrintTo(const LongText& text, std::ostream* out) {
  *out << text.name;
}

class LongMessageTest : public ::testing::TestWithParam<LongText> {};

TEST_P(LongMessageTest, BoxFitsOnAScreenAndOffersTheWholeText) {
  const QString text = GetParam().text;
  auto box = make_message_box(nullptr, BoxKind::Error, QStringLiteral("Błąd"), text);
  box->show();
  // Layout and window frame may settle only once events are handled, so the size is read after
  // this.
  QApplication::processEvents();
  const QSize size = box->frameGeometry().size();
  EXPECT_LE(size.height(), 700);
  EXPECT_LE(size.width(), 1280);
  // A plain comparison, since EXPECT_EQ would print both huge texts on failure.
  EXPECT_TRUE(box->detailedText() == text);
  ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
  // The button may sit inside a nested widget, so its corner is mapped to box coordinates before
  // the test for containment.
  const QRect button(box->button(QMessageBox::Ok)->mapTo(box.get(), QPoint()),
                     box->button(QMessageBox::Ok)->size());
  EXPECT_TRUE(box->rect().contains(button));
  box->close();
}

QString many_lines() {
  QStringList lines;
  for (int i = 0; i < 3000; ++i) lines << QStringLiteral("Wiersz komunikatu numer %1").arg(i);
  return lines.join(QLatin1Char('\n'));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LongMessageTest,
    ::testing::Values(LongText{"ThreeThousandLines", many_lines()},
                      LongText{"OneLineOf300000", QString(300'000, QLatin1Char('m'))},
                      LongText{"Blanks", QString(3000, QLatin1Char(' ')) + QStringLiteral("x")}),
    [](const ::testing::TestParamInfo<LongText>& text) { return std::string(text.param.name); });

TEST(MessageBox, ShortTextHasNoDetails) {
  auto box = make_message_box(nullptr, BoxKind::Information, QStringLiteral("Sukces"),
                              QStringLiteral("Zalogowano pomyślnie!"));
  // Isolated: a text from the service cannot turn the box's direction.
  EXPECT_EQ(box->text(), fsi_pdi("Zalogowano pomyślnie!"));
  EXPECT_TRUE(box->detailedText().isEmpty());
  EXPECT_EQ(box->icon(), QMessageBox::Information);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace nuvelta

namespace nuvelta {
namespace {

// The boxes close from the keyboard: Enter presses their one button and
// Escape closes them, whichever kind they are.
TEST(MessageBox, ClosesWithEnterAndWithEscape) {
  // Return is the main key and Enter the one on the keypad; Qt reports them apart.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    for (const BoxKind kind : {BoxKind::Information, BoxKind::Warning, BoxKind::Error}) {
      auto box = make_message_box(nullptr, kind, QStringLiteral("Informacja"),
                                  QStringLiteral("Wylogowano."));
      bool finished = false;
      QObject::connect(box.get(), &QDialog::finished, [&finished] { finished = true; });
      box->show();
      QApplication::setActiveWindow(box.get());
      // The box may not have been given the focus, depending on the platform; the key then goes to
      // the box itself.
      QWidget* target =
          QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : box.get();
      QTest::keyClick(target, key);
      EXPECT_TRUE(finished) << key;
      EXPECT_FALSE(box->isVisible()) << key;
    }
  }
}

}  // namespace
}  // namespace nuvelta
