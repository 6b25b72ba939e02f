#include <QApplication>
#include <QByteArray>
#include <QMainWindow>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/command_line.h"
#include "app/nuvelta_app.h"
#include "app/qt_translations.h"

namespace {

// The desktop groups windows under a menu entry by these names: on X11 the
// class of WM_CLASS is the application name, on Wayland the app id is the
// desktop file's name. Both match the installed nuvelta.desktop.
const QString kApplicationName = QStringLiteral("nuvelta");
const QString kDesktopFileName = QStringLiteral("nuvelta");

}  // namespace

int main(int argc, char* argv[]) {
  // --help and --version answer before the toolkit starts: no window, no
  // display needed.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const std::optional<QString> answer = nuvelta::command_line_answer(arguments)) {
    const QByteArray text = answer->toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  int status = 0;
  {
    QApplication::setApplicationName(kApplicationName);
    QGuiApplication::setDesktopFileName(kDesktopFileName);
    QApplication application(argc, argv);
    nuvelta::install_qt_translations(application);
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
