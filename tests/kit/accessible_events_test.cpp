#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "kit/accessible_events.h"
#include "kit/theme.h"

namespace nuvelta {
namespace {

const QChar kBullet(0x2022);

// What a screen reader hears of a typed text, by the entry's echo mode.
struct EntryTextCase {
  const char* name;
  QLineEdit::EchoMode mode;
  QString text;
  QString heard;
};

void PrintTo(const EntryTextCase& entry_case, std::ostream* out) {
  *out << entry_case.name;
}

class EntryTextTest : public ::testing::TestWithParam<EntryTextCase> {};

TEST_P(EntryTextTest, IsHeardAsTheEntryShowsIt) {
  EXPECT_EQ(accessible_entry_text(GetParam().text, GetParam().mode, kBullet), GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, EntryTextTest,
    ::testing::Values(
        EntryTextCase{"OrdinaryKeepsItsText", QLineEdit::Normal, QStringLiteral("ola"),
                      QStringLiteral("ola")},
        EntryTextCase{"PasswordOneMaskACharacter", QLineEdit::Password,
                      QStringLiteral("nuvelta123"), QString(10, kBullet)},
        EntryTextCase{"PasswordDiacritics", QLineEdit::Password, QStringLiteral("zażółć"),
                      QString(6, kBullet)},
        // The entry draws a mask for each of the two units of such a character.
        EntryTextCase{"PasswordOutsideTheBasicPlane", QLineEdit::Password,
                      QStringLiteral("a\U0001F600"), QString(3, kBullet)},
        EntryTextCase{"PasswordWhileEditedStaysMasked", QLineEdit::PasswordEchoOnEdit,
                      QStringLiteral("tajne"), QString(5, kBullet)},
        EntryTextCase{"NoEchoShowsNothing", QLineEdit::NoEcho, QStringLiteral("tajne"),
                      QString()},
        EntryTextCase{"EmptyStaysEmpty", QLineEdit::Password, QString(), QString()}),
    [](const ::testing::TestParamInfo<EntryTextCase>& entry_case) {
      return std::string(entry_case.param.name);
    });

TEST(MaskCharacter, IsTheBulletThatTheThemedEntryDraws) {
  apply_theme(*qApp);
  QLineEdit entry;
  entry.setEchoMode(QLineEdit::Password);
  entry.setText(QStringLiteral("ab"));
  EXPECT_EQ(mask_character(entry), kBullet);
  EXPECT_EQ(entry.displayText(), QString(2, mask_character(entry)));
}

// What the guard hands on, copied out of the events.
struct Delivered {
  QAccessible::Event type;
  QObject* object;
  std::optional<int> position;
  std::optional<int> cursor;
  QString removed;
  QString inserted;
};

class RecordingSink : public AccessibleEventSink {
 public:
  void deliver(QAccessibleEvent* event) override {
    Delivered delivered{event->type(), event->object(), {}, {}, {}, {}};
    switch (event->type()) {
      case QAccessible::TextInserted: {
        const auto* text = static_cast<QAccessibleTextInsertEvent*>(event);
        delivered.position = text->changePosition();
        delivered.cursor = text->cursorPosition();
        delivered.inserted = text->textInserted();
        break;
      }
      case QAccessible::TextRemoved: {
        const auto* text = static_cast<QAccessibleTextRemoveEvent*>(event);
        delivered.position = text->changePosition();
        delivered.cursor = text->cursorPosition();
        delivered.removed = text->textRemoved();
        break;
      }
      case QAccessible::TextUpdated: {
        const auto* text = static_cast<QAccessibleTextUpdateEvent*>(event);
        delivered.position = text->changePosition();
        delivered.cursor = text->cursorPosition();
        delivered.removed = text->textRemoved();
        delivered.inserted = text->textInserted();
        break;
      }
      default: break;
    }
    events.push_back(delivered);
  }

  std::vector<Delivered> events;
};

// A window with an ordinary entry and a password entry, the way the login
// form has them.
class GuardedForm : public ::testing::Test {
 protected:
  void SetUp() override {
    apply_theme(*qApp);
    auto* rows = new QVBoxLayout(&window);
    login = new QLineEdit(&window);
    password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    rows->addWidget(login);
    rows->addWidget(password);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  QWidget window;
  QLineEdit* login = nullptr;
  QLineEdit* password = nullptr;
  AccessibleEventGuard guard;
  RecordingSink sink;
};

TEST_F(GuardedForm, PasswordTextEventsCarryMasksAtTheSamePlaces) {
  QAccessibleTextInsertEvent typed(password, 3, QStringLiteral("ą"));
  typed.setCursorPosition(4);
  guard.pass(&typed, sink);
  QAccessibleTextRemoveEvent erased(password, 2, QStringLiteral("v"));
  guard.pass(&erased, sink);
  QAccessibleTextUpdateEvent replaced(password, 0, QStringLiteral("nu"), QStringLiteral("tajne"));
  guard.pass(&replaced, sink);

  ASSERT_EQ(sink.events.size(), 3U);
  EXPECT_EQ(sink.events[0].type, QAccessible::TextInserted);
  EXPECT_EQ(sink.events[0].object, password);
  EXPECT_EQ(sink.events[0].position, 3);
  EXPECT_EQ(sink.events[0].cursor, 4);
  EXPECT_EQ(sink.events[0].inserted, QString(kBullet));
  EXPECT_EQ(sink.events[1].type, QAccessible::TextRemoved);
  EXPECT_EQ(sink.events[1].position, 2);
  EXPECT_EQ(sink.events[1].removed, QString(kBullet));
  EXPECT_EQ(sink.events[2].type, QAccessible::TextUpdated);
  EXPECT_EQ(sink.events[2].position, 0);
  EXPECT_EQ(sink.events[2].removed, QString(2, kBullet));
  EXPECT_EQ(sink.events[2].inserted, QString(5, kBullet));
}

TEST_F(GuardedForm, OrdinaryTextEventsPassAsTheyAre) {
  QAccessibleTextInsertEvent typed(login, 0, QStringLiteral("ola"));
  guard.pass(&typed, sink);
  QAccessibleTextUpdateEvent replaced(login, 0, QStringLiteral("ola"), QStringLiteral("ala"));
  guard.pass(&replaced, sink);
  ASSERT_EQ(sink.events.size(), 2U);
  EXPECT_EQ(sink.events[0].inserted, QStringLiteral("ola"));
  EXPECT_EQ(sink.events[1].removed, QStringLiteral("ola"));
  EXPECT_EQ(sink.events[1].inserted, QStringLiteral("ala"));
}

// An entry that takes the focus selects its text and places its caret
// before the toolkit announces the focus; the guard tells of the focus
// first and lets the toolkit's own announcement go, once.
TEST_F(GuardedForm, FocusIsToldBeforeTheCaretOfTheFieldThatTakesIt) {
  login->setFocus(Qt::TabFocusReason);
  QAccessibleEvent login_focus(login, QAccessible::Focus);
  guard.pass(&login_focus, sink);
  password->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), password);
  sink.events.clear();

  QAccessibleTextSelectionEvent selected(password, 0, 0);
  guard.pass(&selected, sink);
  QAccessibleTextCursorEvent caret(password, 0);
  guard.pass(&caret, sink);
  QAccessibleEvent password_focus(password, QAccessible::Focus);
  guard.pass(&password_focus, sink);
  QAccessibleTextCursorEvent typing_caret(password, 1);
  guard.pass(&typing_caret, sink);

  ASSERT_EQ(sink.events.size(), 4U);
  EXPECT_EQ(sink.events[0].type, QAccessible::Focus);
  EXPECT_EQ(sink.events[0].object, password);
  EXPECT_EQ(sink.events[1].type, QAccessible::TextSelectionChanged);
  EXPECT_EQ(sink.events[2].type, QAccessible::TextCaretMoved);
  EXPECT_EQ(sink.events[3].type, QAccessible::TextCaretMoved);
}

TEST_F(GuardedForm, FocusComingBackIsToldAgain) {
  for (QLineEdit* entry : {password, login, password}) {
    entry->setFocus(Qt::TabFocusReason);
    QAccessibleEvent focus(entry, QAccessible::Focus);
    guard.pass(&focus, sink);
  }
  ASSERT_EQ(sink.events.size(), 3U);
  EXPECT_EQ(sink.events[0].object, password);
  EXPECT_EQ(sink.events[1].object, login);
  EXPECT_EQ(sink.events[2].object, password);
}

// The caret of a field that does not have the focus tells nothing of the
// focus.
TEST_F(GuardedForm, CaretOfAnotherFieldAnnouncesNoFocus) {
  login->setFocus(Qt::TabFocusReason);
  QAccessibleEvent login_focus(login, QAccessible::Focus);
  guard.pass(&login_focus, sink);
  sink.events.clear();
  QAccessibleTextCursorEvent caret(password, 0);
  guard.pass(&caret, sink);
  ASSERT_EQ(sink.events.size(), 1U);
  EXPECT_EQ(sink.events[0].type, QAccessible::TextCaretMoved);
}

}  // namespace
}  // namespace nuvelta
