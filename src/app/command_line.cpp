/*
 * Decides whether the command line asks for a text instead of the window. The answer is returned
 * rather than printed, so the caller handles output and exit; no value means that the program
 * should start as usual.
 */
#include "app/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <string>

#include "app/build_settings.h"

namespace nuvelta {

namespace {

const QString kProgramName = QStringLiteral("nuvelta");

}  // namespace

QString usage_text() {
  return QStringLiteral(
             "Użycie: %1 [--help | --version]\n"
             "Otwiera okno klienta serwisu wideo na żądanie Nuvelta.\n"
             "\n"
             "  -h, --help     wypisuje ten opis i kończy działanie\n"
             "  -v, --version  wypisuje nazwę i wersję programu i kończy działanie\n"
             "\n"
             "Inne argumenty są pomijane.\n")
      .arg(kProgramName);
}

QString version_text() {
  // The size is passed explicitly, so the version text needs no terminating zero.
  return kProgramName + QLatin1Char(' ') +
         QString::fromUtf8(kProgramVersion.data(), static_cast<qsizetype>(kProgramVersion.size())) +
         QLatin1Char('\n');
}

// The first argument must be the program's name, since the parser skips it: a list holding only
// "--help" would give no answer.
std::optional<QString> command_line_answer(const QStringList& arguments) {
  QCommandLineParser parser;
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("usage"));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("version"));
  parser.addOption(help);
  parser.addOption(version);
  // Unknown options and other arguments are ignored, so the parser's verdict
  // on them does not matter; the toolkit's own options (-platform, ...) are
  // among them.
  (void)parser.parse(arguments);
  // Help is tested first, so it wins over the version when both are given, in either order.
  if (parser.isSet(help)) return usage_text();
  if (parser.isSet(version)) return version_text();
  return std::nullopt;
}

}  // namespace nuvelta
