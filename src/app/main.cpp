#include <QApplication>
#include <QMainWindow>

#include "app/nuvelta_app.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QMainWindow root;
  nuvelta::NuveltaApp app(&root);
  root.show();
  return QApplication::exec();
}
