/*
 * Checks how a Windows-style command line is cut into arguments and which settings the parser
 * takes from them. Each group joins a case struct, a PrintTo that names the case in a failure
 * report, a parameterised fixture, one test body and a list of lines with their expected results.
 * The splitting group calls SplitCommandLine directly. The other groups put the line into a fresh
 * FakePlatform, let ParseCommandLine fill a default ProcessValues and compare the fields, so no
 * case depends on another.
 */
#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>

#include "support/fake_platform.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  // Becomes part of the test's name through the lambda at the end of the suite, so it must be
  // unique in the list and hold only letters, digits and underscores.
  std::string label;
  std::string line;
  Args arguments;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would show the raw bytes of the case.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

// The vectors are compared whole, so a missing, additional or reordered argument fails as a wrong
// one does.
TEST_P(SplitCommandLineTest, SplitsLikeTheRunTime) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments);
}

// The control code case is written in pieces because a hex escape takes in every hex digit after
// it: "\x01b" would be one character, not code 1 and a "b". The NUL case passes the length 5,
// since the string would otherwise end at the NUL and never show that the splitter stops there. A
// doubled quote where an argument would begin yields no empty argument, while one inside an
// argument adds nothing to it, so x""y becomes xy.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitCommandLineTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", "  \t ", {}},
        SplitCase{"ProgramOnly", "pkg.exe", {"pkg.exe"}},
        SplitCase{"QuotedProgramWithBlanks", "\"C:\\My Files\\pkg.exe\" /t", {"C:\\My Files\\pkg.exe", "/t"}},
        SplitCase{"ControlCodesSeparate",
                  std::string("a\x01"
                              "b\x1F"
                              "c\x20"
                              "d\td\ne\rf"),
                  {"a", "b", "c", "d", "d", "e", "f"}},
        SplitCase{"HighBytesBelongToArguments", "a \xA0x\xFF", {"a", "\xA0x\xFF"}},
        SplitCase{"QuoteInsideArgument", "a b\"c d\"e", {"a", "bc de"}},
        SplitCase{"UnclosedQuoteRunsToEnd", "a \"b c", {"a", "b c"}},
        SplitCase{"DoubledQuoteAtStartSkipped", "a \"\" /t", {"a", "/t"}},
        SplitCase{"DoubledQuoteGluedToNext", "a \"\"/t", {"a", "/t"}},
        SplitCase{"SeveralDoubledQuotes", "a \"\" \"\"\"\" b", {"a", "b"}},
        SplitCase{"DoubledQuoteInsideIsEmptyRun", "a x\"\"y", {"a", "xy"}},
        SplitCase{"NulEndsTheLine", std::string("a b\0c", 5), {"a", "b"}},
        SplitCase{"LoneQuoteAtEnd", "a \"", {"a"}}),
    [](const auto& info) { return info.param.label; });

struct OptionCase {
  std::string label;
  std::string line;
  // The expected Cleanup: 1 is what a line without the option gives, 0 is what "/t" leaves.
  int cleanup;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.label; }

class ParseCommandLineTest : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ParseCommandLineTest, OnlyAWholeSlashTClearsCleanup) {
  FakePlatform platform;
  platform.command_line = GetParam().line;
  ProcessValues values;
  ParseCommandLine(platform, values);
  EXPECT_EQ(values.Cleanup, GetParam().cleanup);
}

// Matching comes after the splitting, so quotes do not matter in themselves: /"t" arrives as /t
// and counts, while "/t " keeps its blank and does not. The first argument is the program's name
// and is never an option, which is why the line "/t" alone leaves Cleanup at 1.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseCommandLineTest,
    ::testing::Values(
        OptionCase{"None", "pkg.exe", 1}, OptionCase{"Lower", "pkg.exe /t", 0},
        OptionCase{"Upper", "pkg.exe /T", 0}, OptionCase{"AnyPosition", "pkg.exe x /tx /t y", 0},
        OptionCase{"Repeated", "pkg.exe /t /T", 0}, OptionCase{"Quoted", "pkg.exe \"/t\"", 0},
        OptionCase{"HalfQuoted", "pkg.exe /\"t\"", 0}, OptionCase{"AfterDoubledQuote", "pkg.exe \"\"/t", 0},
        OptionCase{"Prefix", "pkg.exe /tx", 1}, OptionCase{"Colon", "pkg.exe /t:", 1},
        OptionCase{"QuotedWithBlank", "pkg.exe \"/t \"", 1}, OptionCase{"Dash", "pkg.exe -t", 1},
        OptionCase{"ProgramItselfIgnored", "/t", 1}, OptionCase{"ProgramItselfQuoted", "\"/t\" x", 1}),
    [](const auto& info) { return info.param.label; });

// "/q" and "/passive" are recognised as "/t" is, and each leaves the others alone; "/passive"
// shows the progress window unless "/q" stands beside it, before or after.
struct UnattendedCase {
  std::string line;
  bool quiet;
  // True for an ordinary run as well, so only both flags together tell the modes apart: false and
  // true is a normal run, true and true is "/passive", true and false is "/q".
  bool show_progress;
  int cleanup;
};

// The line itself identifies the case, as the suite has no name generator and its tests are merely
// numbered.
void PrintTo(const UnattendedCase& c, std::ostream* out) { *out << c.line; }

class UnattendedOptionTest : public ::testing::TestWithParam<UnattendedCase> {};

TEST_P(UnattendedOptionTest, OnlyWholeOptionsMakeTheRunUnattended) {
  FakePlatform platform;
  platform.command_line = GetParam().line;
  ProcessValues values;
  ParseCommandLine(platform, values);
  EXPECT_EQ(values.Quiet, GetParam().quiet);
  EXPECT_EQ(values.ShowProgress, GetParam().show_progress);
  EXPECT_EQ(values.Cleanup, GetParam().cleanup);
}

// "/q" and "/passive" are given in both orders, so a parser that lets the last one win fails one
// of the two. Near misses such as "/tq" and "/pass" must leave the values of an ordinary run.
INSTANTIATE_TEST_SUITE_P(
    Lines, UnattendedOptionTest,
    ::testing::Values(
        UnattendedCase{"pkg.exe", false, true, 1}, UnattendedCase{"pkg.exe /q", true, false, 1},
        UnattendedCase{"pkg.exe /Q", true, false, 1}, UnattendedCase{"pkg.exe x \"/q\" y", true, false, 1},
        UnattendedCase{"pkg.exe /t /q", true, false, 0}, UnattendedCase{"pkg.exe /Q /T", true, false, 0},
        UnattendedCase{"pkg.exe /t", false, true, 0}, UnattendedCase{"pkg.exe /qx", false, true, 1},
        UnattendedCase{"pkg.exe /q:", false, true, 1}, UnattendedCase{"pkg.exe /tq", false, true, 1},
        UnattendedCase{"pkg.exe -q", false, true, 1}, UnattendedCase{"/q", false, true, 1},
        UnattendedCase{"pkg.exe /passive", true, true, 1},
        UnattendedCase{"pkg.exe /PASSIVE /t", true, true, 0},
        UnattendedCase{"pkg.exe \"/Passive\"", true, true, 1},
        UnattendedCase{"pkg.exe /passive /q", true, false, 1},
        UnattendedCase{"pkg.exe /q /passive", true, false, 1},
        UnattendedCase{"pkg.exe /passive /passive", true, true, 1},
        UnattendedCase{"pkg.exe /pass", false, true, 1}, UnattendedCase{"pkg.exe /passive:", false, true, 1},
        UnattendedCase{"pkg.exe -passive", false, true, 1}, UnattendedCase{"/passive", false, true, 1}));

// Every switch of the stub and the end of its switches, as one line gives them.
struct SwitchCase {
  // Free text with blanks and commas, which a test name may not contain, so it appears only in the
  // printed parameter.
  std::string what;
  std::string line;
  // Turns the values of a line without switches into those expected.
  std::function<void(ProcessValues&)> expected = [](ProcessValues&) {};
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.what << ": " << Quoted(c.line); }

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// The expected values start from the same defaults as the parsed ones and get only the case's own
// changes. A switch that also alters another of the compared fields therefore fails, without each
// case having to list them.
TEST_P(SwitchTest, SetsWhatTheLineAsksFor) {
  FakePlatform platform;
  platform.command_line = GetParam().line;
  ProcessValues values;
  ParseCommandLine(platform, values);
  ProcessValues want;
  GetParam().expected(want);
  EXPECT_EQ(values.Quiet, want.Quiet);
  EXPECT_EQ(values.Cleanup, want.Cleanup);
  EXPECT_EQ(values.ShowHelp, want.ShowHelp);
  EXPECT_EQ(values.LogPath, want.LogPath);
  EXPECT_EQ(values.ExtractTo, want.ExtractTo);
  EXPECT_EQ(values.SetupArguments, want.SetupArguments);
}

// The lambda captures the path by value because it runs long after this call has returned; a
// reference would dangle.
SwitchCase Log(std::string what, std::string line, std::string path) {
  return {std::move(what), std::move(line), [path](ProcessValues& v) { v.LogPath = path; }};
}

SwitchCase ExtractTo(std::string what, std::string line, std::string folder) {
  return {std::move(what), std::move(line), [folder](ProcessValues& v) { v.ExtractTo = folder; }};
}

// Cleanup is set along with the arguments, so a "/t" behind the double dash is shown to stay
// without effect: "-- /t" expects 1, "/t -- /t" expects 0.
SwitchCase Passed(std::string what, std::string line, std::string arguments, int cleanup = 1) {
  return {std::move(what), std::move(line), [arguments, cleanup](ProcessValues& v) {
            v.SetupArguments = arguments;
            v.Cleanup = cleanup;
          }};
}

void Help(ProcessValues& v) { v.ShowHelp = true; }
void Keep(ProcessValues& v) { v.Cleanup = 0; }

// What follows the double dash is compared to the character, trailing blank included: of the three
// blanks in "--   x" one is dropped and two remain. A quoted "--" does not end the switches
// although a quoted "/t" is still a switch, so the end has to be recognised with its quotes in
// view. In the last case "--" stands in the program's place, and the "/t" after it still counts.
INSTANTIATE_TEST_SUITE_P(
    Lines, SwitchTest,
    ::testing::Values(
        SwitchCase{"nothing", "pkg.exe"}, Log("a log path", "pkg.exe /log=C:\\pkg.log", "C:\\pkg.log"),
        Log("a log path in any letter case", "pkg.exe /LoG=x.log", "x.log"),
        Log("a quoted log path with blanks", "pkg.exe \"/log=C:\\my logs\\pkg.log\"", "C:\\my logs\\pkg.log"),
        Log("the last of two log paths", "pkg.exe /log=a.log /log=b.log", "b.log"),
        Log("an empty log path", "pkg.exe /log=", ""),
        SwitchCase{"a log switch without its equals sign", "pkg.exe /log x.log"},
        SwitchCase{"a longer switch that begins like the log's", "pkg.exe /logfile=x.log"},
        ExtractTo("an extraction folder", "pkg.exe /x=C:\\out", "C:\\out"),
        ExtractTo("a quoted extraction folder in capitals", "pkg.exe \"/X=C:\\Program Files\\out\"",
                  "C:\\Program Files\\out"),
        ExtractTo("an extraction folder after another argument", "pkg.exe x /x=D:\\", "D:\\"),
        SwitchCase{"the help", "pkg.exe /?", Help},
        SwitchCase{"the help, unattended", "pkg.exe /q /?",
                   [](ProcessValues& v) {
                     v.ShowHelp = true;
                     v.Quiet = true;
                   }},
        SwitchCase{"the help in quotes", "pkg.exe \"/?\"", Help},
        SwitchCase{"a question mark alone", "pkg.exe ?"},
        Passed("switches after the double dash are the setup program's", "pkg.exe -- /t /q /?", "/t /q /?"),
        Passed("quotes and blanks after the double dash stay as typed", "pkg.exe -- \"a b\"  /t  c ",
               "\"a b\"  /t  c "),
        Passed("only the one blank after the double dash goes", "pkg.exe --   x", "  x"),
        Passed("a tab after the double dash separates as a blank does", "pkg.exe --\tx\ty", "x\ty"),
        Passed("switches before the double dash are the stub's", "pkg.exe /t -- /t", "/t", 0),
        Passed("the double dash at the end passes nothing", "pkg.exe /t --", "", 0),
        Passed("a second double dash is the setup program's", "pkg.exe -- -- x", "-- x"),
        SwitchCase{"a quoted double dash ends nothing", "pkg.exe \"--\" /t", Keep},
        SwitchCase{"an argument beginning with a double dash ends nothing", "pkg.exe --x /t", Keep},
        SwitchCase{"the program named as a double dash", "-- /t", Keep}));

}  // namespace
}  // namespace sfx::test
