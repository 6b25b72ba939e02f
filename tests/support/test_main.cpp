// The main of every test program that needs the toolkit: headless, with one
// application object for all tests, set up as the program sets up its own.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/qt_translations.h"
#include "support/headless.h"

namespace {

QtMessageHandler default_handler = nullptr;

// The headless platform warns about window hints it cannot honour; nothing
// else is hidden.
void quiet_platform_notes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QLatin1String("does not support propagateSizeHints"))) return;
  if (default_handler != nullptr) default_handler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  nuvelta::testing::use_headless_screen();
  default_handler = qInstallMessageHandler(quiet_platform_notes);
  QApplication application(argc, argv);
  // The toolkit's words are Polish in the tests as in the program.
  nuvelta::install_qt_translations(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
