#include "installer/command_line.h"

#include <gtest/gtest.h>

#include <ostream>

#include "support/fake_platform.h"

namespace sfx::test {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  std::string label;
  std::string line;
  Args arguments;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.label; }

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, SplitsLikeTheRunTime) {
  EXPECT_EQ(SplitCommandLine(GetParam().line), GetParam().arguments);
}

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
  bool show_progress;
  int cleanup;
};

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

}  // namespace
}  // namespace sfx::test
