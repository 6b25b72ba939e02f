// The main of the test programs that look at what an X server is told
// (run by under_xvfb, which chooses the xcb platform and the display): one
// application object for all tests, set up as the program sets up its own.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/qt_translations.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  nuvelta::install_qt_translations(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
