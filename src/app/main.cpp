#include <QApplication>
#include <QMainWindow>

#include "app/nuvelta_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QMainWindow root;
  new nuvelta::NuveltaApp(&root);  // owned by the window
  root.show();
  return QApplication::exec();
}
