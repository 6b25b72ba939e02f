#pragma once

#include <QString>

class QCoreApplication;

namespace nuvelta {

// The toolkit's own words (standard buttons, the entries' context menu, the
// boxes' details button) in Polish, as every text of the program is: the
// file of Debian's qt6-translations-l10n.
inline constexpr char kQtTranslationName[] = "qtbase_pl";

// Where the toolkit's translations are installed.
QString qt_translations_folder();

// Loads the toolkit's Polish translations and installs them in
// `application`, which owns them from then on. False when the file is
// missing or unreadable: the toolkit's words stay English.
bool install_qt_translations(QCoreApplication& application);

}  // namespace nuvelta
