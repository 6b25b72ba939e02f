/*
 * Looks the catalogue up in the directory Qt itself reports, so no path is fixed here.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace nuvelta {

QString qt_translations_folder() {
  return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool install_qt_translations(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(QString::fromLatin1(kQtTranslationName), qt_translations_folder()) ||
      !QCoreApplication::installTranslator(translator)) {
    // Without this the failed translator would live on as the application's child.
    delete translator;
    return false;
  }
  return true;
}

}  // namespace nuvelta
