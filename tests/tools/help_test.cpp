// What sfxpack says about its use: every subcommand's --help, the tool's own, and response files.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/command.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/help.h"
#include "tools/sfxpack/response_files.h"

namespace sfx::test {
namespace {

using namespace pack;

// Checks the help that the tool prints and the expansion of @FILE arguments. The help tests take
// the commands from Commands() and compare the output with each command's own syntax, so a command
// or option added there is checked without a change here. RunToolWith passes its arguments to
// RunTool and yields the exit code and both outputs. The response file cases call
// ExpandResponseFiles directly on files in a temporary folder, and the last test runs the two
// together.
Result RunToolWith(const std::vector<std::string>& args) { return Invoke(RunTool, args); }

// Copies the names into strings, the type by which CommandHelp is parameterized.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const Command& c : Commands()) names.emplace_back(c.name);
  return names;
}

// Returns the command itself, not a copy. An unknown name throws, so the test fails there instead
// of going on with a wrong command.
const Command& CommandNamed(const std::string& name) {
  for (const Command& c : Commands()) {
    if (c.name == name) return c;
  }
  throw std::logic_error("no command " + name);
}

// ---------------------------------------------------------------------------------------------
// Each subcommand's --help names every option with a line of its own, within 100 columns.

class CommandHelp : public testing::TestWithParam<std::string> {};

TEST_P(CommandHelp, ExplainsEveryOptionAndOperandInLinesThatFit) {
  const Command& command = CommandNamed(GetParam());
  const Result r = RunToolWith({std::string(command.name), "--help"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) {
    // The length is counted in bytes, which equals columns as long as the help is ASCII.
    EXPECT_LE(line.size(), 100u) << line;
    all.push_back(line);
  }
  // An option's line starts with its spelling, then its help, on that line or the next.
  auto explained = [&](std::string_view name) {
    for (std::size_t i = 0; i < all.size(); ++i) {
      // Names stand two blanks in, at the start of their line. The first line that begins with the
      // name decides the answer.
      if (all[i].rfind("  " + std::string(name), 0) != 0) continue;
      const std::string rest = all[i].substr(2 + name.size());
      // Two blanks in a row part the spelling from the help, so a line with a name and its value
      // alone does not count. In "  --caption TEXT  the title" the rest is " TEXT  the title",
      // which passes.
      const bool text_here =
          rest.find_first_not_of(' ') != std::string::npos && rest.find("  ") != std::string::npos;
      // A long spelling leaves no room beside it, so its help may begin on the next line, indented
      // by at least 28 blanks.
      const bool text_below = i + 1 < all.size() && all[i + 1].rfind(std::string(28, ' '), 0) == 0;
      return text_here || text_below;
    }
    return false;
  };
  for (const Option& option : command.syntax->options) EXPECT_TRUE(explained(option.name)) << option.name;
  for (const Operand& operand : command.syntax->operands)
    EXPECT_TRUE(explained(operand.name)) << operand.name;
}

// The command names serve as test names, for which GoogleTest takes letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Commands, CommandHelp, testing::ValuesIn(CommandNames()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(BuildHelp, StatesTheDefaultsAndTheLevels) {
  const Result r = RunToolWith({"build", "--help"});
  std::string flat = r.out;  // the help as one line, so that wrapping does not matter
  // Each round replaces one line end and the indent after it by a single blank, so "no", a line
  // end and an indented "question" become "no question". When nothing but blanks follows, the
  // whole tail is replaced. The loop ends because no round puts a line end back.
  for (std::size_t at; (at = flat.find("\n")) != std::string::npos;) {
    const std::size_t next = flat.find_first_not_of(' ', at + 1);
    flat.replace(at, (next == std::string::npos ? flat.size() : next) - at, " ");
  }
  for (const char* said : {"default: OUT's file name without its extension", "default: no question",
                           "LEVEL is one of asInvoker, highestAvailable, requireAdministrator",
                           "default: the stub's own, asInvoker", "(default: 1252)", "(default: 4096)"}) {
    EXPECT_NE(flat.find(said), std::string::npos) << said << "\n" << r.out;
  }
}

TEST(ToolHelp, ListsEveryCommandWithWhatItDoesAndTheExitCodes) {
  const Result r = RunToolWith({"--help"});
  EXPECT_EQ(r.code, 0);
  for (const Command& c : Commands()) {
    EXPECT_NE(r.out.find("sfxpack " + std::string(c.name)), std::string::npos) << c.name;
    // The first 30 characters of the summary are enough, so the listing may wrap the rest.
    EXPECT_NE(r.out.find(c.syntax->summary.substr(0, 30)), std::string::npos) << c.name;
  }
  EXPECT_NE(r.out.find("@FILE"), std::string::npos);
  EXPECT_NE(r.out.find("exit codes:"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Response files.

struct ResponseCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, contents
  std::vector<std::string> args;
  std::vector<std::string> expanded;  // empty with error set: refused
  // Cases that expand leave this out; an empty text selects the comparison with expanded.
  std::string error = {};
};

void PrintTo(const ResponseCase& c, std::ostream* os) { *os << c.what; }

class ResponseFiles : public testing::TestWithParam<ResponseCase> {};

// Writes the case's files to a fresh folder, expands its arguments and compares the result, or
// expects an exception whose message holds the error text.
TEST_P(ResponseFiles, StandForTheirLines) {
  const TempDir dir;
  const std::string at = "@" + dir.path().string() + "/";
  for (const auto& [name, text] : GetParam().files) {
    std::string body = text;
    // "@@" in a file names another file of the folder.
    for (std::size_t p; (p = body.find("@@")) != std::string::npos;) body.replace(p, 2, at);
    dir.Write(name, body);
  }
  // "@@NAME" in the arguments is the file NAME of the folder.
  auto in_dir = [&](std::vector<std::string> list) {
    // The list is a copy, so the case's own table stays as it is.
    for (std::string& arg : list) {
      if (arg.rfind("@@", 0) == 0) arg = at + arg.substr(2);
    }
    return list;
  };
  const std::vector<std::string> args = in_dir(GetParam().args);
  if (!GetParam().error.empty()) {
    try {
      ExpandResponseFiles(args);
      // Reached only when nothing was thrown; FAIL records the failure and leaves the test.
      FAIL() << "expanded";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find(GetParam().error), std::string::npos) << e.Message();
      // The message has to start with the @ of the argument, so that the user sees which response
      // file is meant.
      EXPECT_EQ(e.Message().rfind("@", 0), 0u) << e.Message();
    }
    return;
  }
  // The expected list goes through in_dir as well, because an @ argument after -- stays unexpanded
  // and so still holds the folder's path.
  EXPECT_EQ(ExpandResponseFiles(args), in_dir(GetParam().expanded));
}

// A line end closes an argument, so the empty line after --prompt is an empty argument and not
// skipped. A nested file is put where its line stands: x, inner, y. The effect of -- reaches
// beyond the file that holds it, to the arguments after that file. The depth limit is what stops a
// file that names itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseFiles,
    testing::Values(
        ResponseCase{"one argument per line, blanks kept, where it stands",
                     {{"opts", "--caption\nMy App 2.1\n--prompt\n\n"}},
                     {"build", "@@opts", "."},
                     {"build", "--caption", "My App 2.1", "--prompt", "", "."}},
        ResponseCase{"lines ended by CR LF, the last without an end",
                     {{"opts", "-o\r\nout.exe\r\n--best"}},
                     {"@@opts"},
                     {"-o", "out.exe", "--best"}},
        ResponseCase{
            "a file naming another", {{"a", "x\n@@b\ny\n"}, {"b", "inner\n"}}, {"@@a"}, {"x", "inner", "y"}},
        ResponseCase{"an empty file stands for nothing", {{"empty", ""}}, {"a", "@@empty", "b"}, {"a", "b"}},
        ResponseCase{"after -- an @ is an operand",
                     {{"opts", "x\n"}},
                     {"@@opts", "--", "@@opts"},
                     {"x", "--", "@@opts"}},
        ResponseCase{"a -- inside a file ends the expansion",
                     {{"opts", "--\n"}},
                     {"@@opts", "@@opts"},
                     {"--", "@@opts"}},
        ResponseCase{"a lone @ is an argument", {}, {"@", "x"}, {"@", "x"}},
        ResponseCase{"a missing file is named", {}, {"@@missing"}, {}, "missing: cannot open: No such file"},
        ResponseCase{
            "a file naming itself fails", {{"loop", "@@loop\n"}}, {"@@loop"}, {}, "more than 16 deep"}));

TEST(ResponseFileRun, BuildTakesItsOptionsFromAFileAndFailsNamingAMissingOne) {
  const TempDir dir;
  dir.Write("opts", "--frobnicate\n");
  const Result bad = RunToolWith({"build", "@" + (dir.path() / "opts").string()});
  // Exit code 2 comes from the parsing of build's options, which shows that the line in the file
  // got there as an ordinary argument.
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos) << bad.err;
  const Result missing = RunToolWith({"list", "@" + (dir.path() / "none").string()});
  // A file that cannot be opened is a failure of the run and not of usage, hence 1 and not 2.
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err,
            "sfxpack: @" + (dir.path() / "none").string() + ": cannot open: No such file or directory\n");
}

}  // namespace
}  // namespace sfx::test
