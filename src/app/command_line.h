#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace nuvelta {

// What `nuvelta --help` and `nuvelta --version` print.
QString usage_text();
QString version_text();

// The text to print on standard output, before exiting with 0 and without a
// window, for a command line that asks for the usage (-h, --help) or the
// version (-v, --version); nothing for any other command line, whose
// arguments are ignored. `arguments` begins with the program's name.
std::optional<QString> command_line_answer(const QStringList& arguments);

}  // namespace nuvelta
