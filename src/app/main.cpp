#include <QApplication>
#include <QMainWindow>

#include "app/nuvelta_app.h"

namespace {

// The desktop groups windows under a menu entry by these names: on X11 the
// class of WM_CLASS is the application name, on Wayland the app id is the
// desktop file's name. Both match the installed nuvelta.desktop.
const QString kApplicationName = QStringLiteral("nuvelta");
const QString kDesktopFileName = QStringLiteral("nuvelta");

}  // namespace

int main(int argc, char* argv[]) {
  QApplication::setApplicationName(kApplicationName);
  QGuiApplication::setDesktopFileName(kDesktopFileName);
  QApplication application(argc, argv);
  QMainWindow root;
  new nuvelta::NuveltaApp(&root);  // owned by the window
  root.show();
  return QApplication::exec();
}
