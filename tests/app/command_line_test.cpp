/*
 * Puts each case's words after the program name, passes the list to command_line_answer and
 * compares the optional string that comes back with the usage text, the version text or nothing at
 * all. An empty optional is the answer that lets the window open. One parameterised test runs over
 * the table of argument lists, and two plain tests pin the content of the texts that the table
 * only compares against.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/command_line.h"
#include "support/printers.h"

namespace nuvelta {
namespace {

enum class Answer { Window, Usage, Version };

struct ArgumentsCase {
  QStringList arguments;  // after the program's name
  Answer answer;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgumentsCase. A failing case then shows its words, such as "--bogus --version".
void PrintTo(const ArgumentsCase& arguments, std::ostream* out) {
  *out << arguments.arguments.join(QLatin1Char(' ')).toStdString();
}

class CommandLineTest : public ::testing::TestWithParam<ArgumentsCase> {};

TEST_P(CommandLineTest, HelpAndVersionAnswerAndEverythingElseOpensTheWindow) {
  const std::optional<QString> answer =
      command_line_answer(QStringList{QStringLiteral("nuvelta")} + GetParam().arguments);
  switch (GetParam().answer) {
    case Answer::Window: EXPECT_FALSE(answer.has_value()); break;
    // An optional compared with a plain QString is unequal when it is empty, so a missing answer
    // fails here without being dereferenced.
    case Answer::Usage: EXPECT_EQ(answer, usage_text()); break;
    case Answer::Version: EXPECT_EQ(answer, version_text()); break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(ArgumentsCase{{}, Answer::Window}, ArgumentsCase{{"--help"}, Answer::Usage},
                      ArgumentsCase{{"-h"}, Answer::Usage},
                      ArgumentsCase{{"--version"}, Answer::Version},
                      ArgumentsCase{{"-v"}, Answer::Version},
                      // The usage wins over the version, whatever the order.
                      ArgumentsCase{{"--version", "--help"}, Answer::Usage},
                      // Unknown arguments are ignored, before and after.
                      ArgumentsCase{{"--bogus"}, Answer::Window},
                      ArgumentsCase{{"plik.txt", "-x"}, Answer::Window},
                      ArgumentsCase{{"--bogus", "--version"}, Answer::Version},
                      ArgumentsCase{{"-platform", "xcb", "--help"}, Answer::Usage},
                      ArgumentsCase{{"--helpme"}, Answer::Window},
                      // After "--" everything is a plain argument.
                      ArgumentsCase{{"--", "--help"}, Answer::Window}));

TEST(CommandLine, VersionIsTheNameAndTheProjectVersion) {
  // The literals are joined by the preprocessor, so the macro has to expand to a string literal.
  EXPECT_EQ(version_text(), QStringLiteral("nuvelta " NUVELTA_PROJECT_VERSION "\n"));
}

TEST(CommandLine, UsageNamesBothOptions) {
  const QString usage = usage_text();
  EXPECT_TRUE(usage.startsWith(QStringLiteral("Użycie: nuvelta"))) << usage.toStdString();
  EXPECT_TRUE(usage.contains(QStringLiteral("--help")));
  EXPECT_TRUE(usage.contains(QStringLiteral("--version")));
  EXPECT_TRUE(usage.endsWith(QLatin1Char('\n')));
}

}  // namespace
}  // namespace nuvelta
