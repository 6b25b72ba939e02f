// The main of the tests of windows in a frame: headless, where every window
// gets a frame of a few pixels as a window manager would put around it, known
// only once the window is shown.
#include <QApplication>

#include <gtest/gtest.h>

#include "app/qt_translations.h"
#include "support/headless.h"

int main(int argc, char** argv) {
  nuvelta::testing::use_headless_screen(true);
  QApplication application(argc, argv);
  nuvelta::install_qt_translations(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
