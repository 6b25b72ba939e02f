#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "kit/box_text.h"
#include "kit/dialogs.h"
#include "support/fsi_pdi.h"
#include "support/printers.h"
#include "support/ui.h"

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

TEST_P(LongMessageTest, BoxFitsOnAScreenAndOffersTheTextInItsDetails) {
  const QString text = GetParam().text;
  auto box = make_message_box(nullptr, BoxKind::Error, QStringLiteral("Błąd"), text);
  box->show();
  QApplication::processEvents();
  const QSize size = box->frameGeometry().size();
  EXPECT_LE(size.height(), 700);
  EXPECT_LE(size.width(), 1280);
  // The details give the text whole, up to a bound that lays out at once.
  EXPECT_TRUE(box->detailedText() == box_details(text));
  EXPECT_LE(box->detailedText().size(), kBoxMaxDetailsChars);
  EXPECT_TRUE(text.startsWith(box->detailedText().chopped(1)));
  ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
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
                      LongText{"TenMegabytes", QString(10'000'000, QLatin1Char('m'))},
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
  // Screen readers read it without the marks.
  auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  ASSERT_NE(label, nullptr);
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(label);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->text(QAccessible::Name), "Zalogowano pomyślnie!");
}

TEST(BoxDetails, ShortTextsWholeLongOnesCutWithAnEllipsis) {
  EXPECT_EQ(box_details(QStringLiteral("krótki")), QStringLiteral("krótki"));
  const QString exact(kBoxMaxDetailsChars, QChar(0x017c));
  EXPECT_EQ(box_details(exact), exact);
  EXPECT_EQ(box_details(exact + QStringLiteral("x")),
            exact.left(kBoxMaxDetailsChars - 1) + QStringLiteral("…"));
  // Characters beyond the basic plane count once.
  const QString faces = QString::fromUtf8("😀").repeated(kBoxMaxDetailsChars);
  EXPECT_EQ(box_details(faces), faces);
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

namespace nuvelta {
namespace {

// A box asked for from a second window belongs to the main window, as every
// box of the client does; once it is closed, the keyboard is where it was:
// on the control that had it, in the window that had it.
TEST(MessageBox, GivesTheFocusBackWhereItWas) {
  QWidget main_window;
  auto* main_button = new QPushButton(QStringLiteral("Główne"), &main_window);
  main_window.show();
  QWidget second(&main_window, Qt::Dialog);
  auto* first_button = new QPushButton(QStringLiteral("Pierwszy"), &second);
  auto* second_button = new QPushButton(QStringLiteral("Drugi"), &second);
  second_button->move(0, 40);
  second.show();
  QApplication::setActiveWindow(&second);
  second_button->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(testing::wait_until([&] { return second_button->hasFocus(); }));
  (void)main_button;
  (void)first_button;

  // The user closes the box with Enter as soon as it shows.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      QTest::keyClick(box->focusWidget() != nullptr ? box->focusWidget() : box, Qt::Key_Return);
    }
  });
  closer.start(10);
  make_toolkit_dialogs()->show_message(&main_window, BoxKind::Information,
                                       QStringLiteral("Sukces"),
                                       QStringLiteral("Zakup zakończony powodzeniem."));
  closer.stop();
  EXPECT_TRUE(testing::wait_until([&] { return QApplication::activeWindow() == &second; }));
  EXPECT_TRUE(testing::wait_until([&] { return second_button->hasFocus(); }));
  EXPECT_EQ(QApplication::focusWidget(), second_button);
}

}  // namespace
}  // namespace nuvelta
