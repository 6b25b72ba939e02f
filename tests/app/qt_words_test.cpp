// The toolkit's own words, in Polish as the program installs them.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qt_translations.h"
#include "kit/widgets.h"
#include "support/app_fixture.h"
#include "support/ui.h"

namespace nuvelta {
namespace {

using ::testing::Contains;
using ::testing::Not;

class QtWordsTest : public testing::AppTest {};

// The texts of the buttons of the modal dialog open now.
QStringList modal_button_texts() {
  QStringList texts;
  QWidget* modal = QApplication::activeModalWidget();
  // With no modal dialog open the list stays empty, so a caller's Contains checks fail instead of
  // reading through null.
  if (modal == nullptr) return texts;
  for (const auto* box : modal->findChildren<QDialogButtonBox*>()) {
    for (const QAbstractButton* button : box->buttons()) texts << button->text();
  }
  return texts;
}

TEST_F(QtWordsTest, TheResetDialogOffersAnuluj) {
  // The toolkit's real dialogs go in here, because the words under test sit on buttons that Qt
  // itself creates.
  start_and_settle([](AppOptions& options) { options.dialogs = make_toolkit_dialogs(); });
  QStringList texts;
  bool dialog_seen = false;
  // Reads the dialog while it is open, then closes it as a user does who
  // changes their mind.
  QTimer reader;
  // The timer runs before the click, so it can fire inside the dialog's own event loop even if the
  // click returns only after the dialog closes.
  reader.setInterval(10);
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Stopping first keeps it to one reading; a later tick could overwrite the texts or send a
    // second Escape.
    reader.stop();
    dialog_seen = true;
    texts = modal_button_texts();
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  reader.start();
  testing::click(find<FlatButton>("lbl_forgot_password"));
  ASSERT_TRUE(testing::wait_until([&] { return dialog_seen; }));
  // Waits for the close too, so that no modal dialog is left over the window when the test ends.
  ASSERT_TRUE(testing::wait_until([] { return QApplication::activeModalWidget() == nullptr; }));

  EXPECT_THAT(texts, Contains(QStringLiteral("Anuluj")));
  EXPECT_THAT(texts, Contains(QStringLiteral("OK")));
  EXPECT_THAT(texts, Not(Contains(QStringLiteral("Cancel"))));
  // Cancelled: nothing was asked of the service.
  EXPECT_TRUE(service.requests_for("forgot_password").empty());
}

TEST_F(QtWordsTest, TheEntriesContextMenuIsPolish) {
  start_and_settle();
  // createStandardContextMenu hands the menu to its caller, so the unique_ptr has to delete it.
  std::unique_ptr<QMenu> menu(find<QLineEdit>("entry_login")->createStandardContextMenu());
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    // Qt keeps a shortcut after a tab in the action's text, so "&Wklej\tCtrl+V" is compared as
    // "&Wklej".
    if (!action->isSeparator()) entries << action->text().split(QLatin1Char('\t')).first();
  }
  EXPECT_THAT(entries, Contains(QStringLiteral("&Wklej"))) << entries.join(", ").toStdString();
  EXPECT_THAT(entries, Not(Contains(QStringLiteral("&Paste"))));
}

TEST(QtWords, TheBoxesDetailsButtonIsPolish) {
  // The 3000 characters are there to make the box carry a details part, which brings the button
  // under test.
  auto box = make_message_box(nullptr, BoxKind::Error, QStringLiteral("Błąd"),
                              QString(3000, QLatin1Char('x')));
  box->show();
  QApplication::processEvents();
  QStringList texts;
  for (const QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
    texts << button->text();
  }
  EXPECT_THAT(texts, Contains(QStringLiteral("Pokaż szczegóły...")))
      << texts.join(", ").toStdString();
  box->close();
}

TEST(QtTranslations, AreLoadedFromTheToolkitsFolder) {
  EXPECT_STREQ(kQtTranslationName, "qtbase_pl");
  // The constant is the bare name and the file on disk adds ".qm".
  EXPECT_TRUE(QFile::exists(qt_translations_folder() + QStringLiteral("/qtbase_pl.qm")))
      << qt_translations_folder().toStdString();
}

}  // namespace
}  // namespace nuvelta
