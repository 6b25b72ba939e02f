#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>

#include "app/nuvelta_app.h"

namespace {

// The desktop groups windows under a menu entry by these names: on X11 the
// class of WM_CLASS is the application name, on Wayland the app id is the
// desktop file's name. Both match the installed nuvelta.desktop.
const QString kApplicationName = QStringLiteral("nuvelta");
const QString kDesktopFileName = QStringLiteral("nuvelta");

}  // namespace

int main(int argc, char* argv[]) {
  int status = 0;
  {
    QApplication::setApplicationName(kApplicationName);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QApplication application(argc, argv);
    QMainWindow root;
    new nuvelta::NuveltaApp(&root);  // owned by the window
    root.show();
    status = QApplication::exec();
  }
  // The window and the application are gone. Poster downloads may still be
  // running on their own threads; the process ends now, without the
  // libraries' exit handlers, which would tear down what those threads use.
  std::fflush(nullptr);
  std::quick_exit(status);
}
