// sfxpack build, list and extract as a user runs them: options, messages, exit codes, what is
// written (and what is not, after a failure), and packages that were not written by sfxpack.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "support/bytes.h"
#include "support/command.h"
#include "support/files.h"
#include "support/pe_fixture.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::test {
namespace {

using namespace pack;

namespace fs = std::filesystem;
using pe::ResourceKey;

// Copies each char as one byte, NULs included. A literal on its own would stop at its first NUL,
// so callers that need the terminator stored write std::string("a.txt") + '\0'.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A folder with a stub and sample input, removed afterwards; SOURCE_DATE_EPOCH is cleared.
class PackCommands : public ::testing::Test {
 protected:
  // The environment belongs to the process and outlives a test, so the variable is cleared here
  // and again in TearDown. A value left behind would become the time stamp of packages built by
  // later tests.
  void SetUp() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    stub_ = (dir_.path() / "stub.exe").string();
    WriteFile(stub_, PeFixture{}.Make());
    Bytes setup;
    // The values run from 0 to 250 and repeat every 251 bytes, since 7 and 251 share no factor; i
    // = 36 gives 252 % 251 = 1. So long a repetition compresses well, and a misplaced block would
    // still show when contents are compared.
    for (int i = 0; i < 50000; ++i) setup.push_back(static_cast<std::uint8_t>(i * 7 % 251));
    WriteFile(dir_.path() / "in" / "setup.exe", setup);
    WriteFile(dir_.path() / "in" / "docs" / "read me.txt", B("hello"));
    // The host name is UTF-8. With the two files above, the folder holds 50000 + 5 + 5 = 50010
    // bytes in three files, the totals that the output tests expect.
    WriteFile(dir_.path() / "in" / "caf\xC3\xA9.txt", B("latin"));
  }
  void TearDown() override { ::unsetenv("SOURCE_DATE_EPOCH"); }

  std::string P(const std::string& name) const { return (dir_.path() / name).string(); }

  // The defaults of --setup and --stub unless extra gives its own: an option given twice is refused.
  Result Build(std::vector<std::string> extra, const std::string& out = "pkg.exe") {
    std::vector<std::string> args = {"-o", P(out)};
    for (const auto& [option, value] :
         {std::pair<std::string, std::string>{"--setup", "setup.exe"}, {"--stub", stub_}}) {
      // The search is for the bare option word anywhere in extra, so a test overrides a default by
      // passing the option and its value as two separate arguments.
      if (std::find(extra.begin(), extra.end(), option) == extra.end())
        args.insert(args.end(), {option, value});
    }
    // This folder comes before extra, so a -C inside extra is the later one and governs the paths
    // that follow it.
    args.insert(args.end(), {"-C", P("in")});
    args.insert(args.end(), extra.begin(), extra.end());
    // Without "--" in extra the whole input folder is packed. A test that passes "--" names its
    // own paths after it, and adding "." would bring in files it did not ask for.
    if (std::none_of(extra.begin(), extra.end(), [](const std::string& a) { return a == "--"; }))
      args.push_back(".");
    return Invoke(BuildCommand, args);
  }

  // A package whose resources are exactly tree, bypassing the builder's checks.
  std::string HandMade(const pe::ResourceTree& tree, const std::string& name = "hand.exe") {
    const Bytes stub = ReadFile(stub_);
    WriteFile(P(name), pe::RewriteResources(pe::Image::Parse(stub), tree, {}));
    return P(name);
  }

  TempDir dir_{"sfxpack-cmd"};
  std::string stub_;
};

// Lays out a package's resources by hand. The files come as pointers because the tree refers to
// their bytes and does not copy them: whatever they point to, and setup_name, must live until the
// tree has been written out.
pe::ResourceTree TreeWith(const std::vector<std::pair<std::uint32_t, const Bytes*>>& files,
                          const Bytes& setup_name) {
  // Static because the returned tree still refers to them. The prompt is a lone NUL, which is how
  // an empty text is stored.
  static const Bytes prompt{0}, caption = B(std::string("Hand") + '\0');
  pe::ResourceTree tree;
  const auto lang = ResourceKey::Id(0);
  // Type 10 is RCDATA. Under it, 500 is the prompt, 501 the caption and 502 the setup program's
  // name, the same places that the builder writes.
  tree[ResourceKey::Id(10)][ResourceKey::Id(500)][lang] = {prompt, 0};
  tree[ResourceKey::Id(10)][ResourceKey::Id(501)][lang] = {caption, 0};
  tree[ResourceKey::Id(10)][ResourceKey::Id(502)][lang] = {setup_name, 0};
  // The identifiers are taken as given, with no sorting and no look at the names inside the bytes,
  // so a test decides exactly which entry comes first.
  for (const auto& [id, bytes] : files)
    tree[ResourceKey::Name(u"FILES")][ResourceKey::Id(id)][lang] = {*bytes, 0};
  return tree;
}

TEST_F(PackCommands, BuildUsesSourceDateEpochUnlessMtimeIsGiven) {
  ::setenv("SOURCE_DATE_EPOCH", "1600000000", 1);
  ASSERT_EQ(Build({"--caption", "Sample"}).code, 0);
  const Bytes first = ReadFile(P("pkg.exe"));
  // The variable ends up in the time stamp of the PE header, which would otherwise be one source
  // of difference between two builds.
  EXPECT_EQ(pe::Image::Parse(first).TimeDateStamp(), 1600000000u);
  ASSERT_EQ(Build({"--caption", "Sample"}, "again.exe").code, 0);
  EXPECT_EQ(ReadFile(P("again.exe")), first) << "two builds of the same inputs are identical";

  // SOURCE_DATE_EPOCH is still set at this point, so this build has both sources of time and shows
  // that the option wins.
  ASSERT_EQ(Build({"--mtime", "1700000000"}, "mtime.exe").code, 0);
  EXPECT_EQ(pe::Image::Parse(ReadFile(P("mtime.exe"))).TimeDateStamp(), 1700000000u);
  const Result list = Invoke(ListCommand, {P("mtime.exe")});
  EXPECT_NE(list.out.find("2023-11-14T22:13:20Z"), std::string::npos) << list.out;
  // 2020-09-13 is the day of 1600000000, the value in the environment. Finding it in the list
  // would mean that some entry ignored the option.
  EXPECT_EQ(list.out.find("2020-09-13"), std::string::npos) << "every entry takes --mtime";
}

TEST_F(PackCommands, BuildFailureWritesNothing) {
  // The output path already holds a file, so a failed build that truncated or replaced it early
  // would be noticed by comparing the contents afterwards.
  WriteFile(P("kept.exe"), B("previous package"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each case adds its arguments to the defaults of Build. The euro sign needs --codepage 437 to
  // fail because code page 1252 does have that character, while U+4E2D is missing from 1252
  // itself.
  const std::vector<Case> cases = {
      {{"--setup", "SETUP.EXE"},
       "sfxpack: --setup SETUP.EXE: neither the stored name nor the path of a file to embed; the closest "
       "stored "
       "names: setup.exe, caf\xC3\xA9.txt, docs\\read me.txt\n"},
      {{"--caption", "\xE4\xB8\xAD"},
       "sfxpack: caption: character U+4E2D cannot be written in code page 1252; --codepage utf-8 can hold "
       "every character\n"},
      {{"--prompt", "\xE2\x82\xAC", "--codepage", "437"},
       "sfxpack: prompt: character U+20AC cannot be written in code page 437; --codepage utf-8 can hold "
       "every character\n"},
      {{"--stub", "/nonexistent/stub.exe"}, "sfxpack: /nonexistent/stub.exe: No such file or directory\n"},
      {{"--", "missing.txt"}, "sfxpack: IN/missing.txt: No such file or directory\n"},
      {{"-C", "no-such-folder", "--", "a"}, "sfxpack: no-such-folder: No such file or directory\n"},
  };
  for (Case c : cases) {
    // The temporary folder's path is known only at run time, so the table writes IN for it. Two
    // characters are replaced and the slash stays. The loop works on a copy of the case, which
    // leaves the table unchanged.
    if (c.message.find("IN/") != std::string::npos) c.message.replace(c.message.find("IN/"), 2, P("in"));
    const Result r = Build(c.args, "kept.exe");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(ReadFile(P("kept.exe")), B("previous package")) << c.message;
  }
  // The search text ends in a dot, so kept.exe itself does not match, but a neighbour such as
  // kept.exe.tmp would.
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find("kept.exe."), std::string::npos) << "temporary file left";
  }
}

// What build prints on success: one summary line, each file as well with --verbose, nothing with
// --quiet.
struct BuildOutputCase {
  const char* what;
  // Passed to Build as its extra arguments, so the default setup program, stub and input folder
  // still apply.
  std::vector<std::string> args;
  // SIZE, STORED, RATIO and COLUMN are placeholders as well. The test fills them in from the
  // package it has just built, so the table does not depend on how well the compressor does.
  std::vector<std::string> lines;  // "PKG" stands for the package's path
};

// GoogleTest finds this by argument-dependent lookup and prints the description in place of the
// struct's raw bytes.
void PrintTo(const BuildOutputCase& c, std::ostream* out) { *out << c.what; }

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one that PackCommands already has.
class BuildOutput : public PackCommands, public ::testing::WithParamInterface<BuildOutputCase> {};

TEST_P(BuildOutput, SaysWhatWasWritten) {
  const Result r = Build(GetParam().args);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The stream's size is the writer's business; the lines show whatever it is.
  const Result json = Invoke(ListCommand, {"--json", P("pkg.exe")});
  // The inner search finds the setup program's entry and the outer one the first "stored" key
  // after it. If the name is missing, the outer search starts at npos and yields npos too, so the
  // assertion below catches both failures.
  const std::size_t at = json.out.find("\"stored\": ", json.out.find("\"name\": \"setup.exe\""));
  ASSERT_NE(at, std::string::npos) << json.out;
  // The key with its quotes, colon and blank is 10 characters long, so the number starts at at +
  // 10; stoull stops at the comma after it.
  const std::uint64_t stored = std::stoull(json.out.substr(at + 10));
  char ratio[16], column[16];
  // The percentage of the 50000-byte original is stored * 100 / 50000, which is stored / 500. A
  // stored size of 1234 gives 2.468, printed as 2.5.
  std::snprintf(ratio, sizeof ratio, "%.1f", static_cast<double>(stored) / 500.0);
  // Right-aligned in ten places like the table's stored column, so the expected line keeps its
  // alignment however many digits the size has.
  std::snprintf(column, sizeof column, "%10llu", static_cast<unsigned long long>(stored));
  const std::map<std::string, std::string> values = {{"PKG", P("pkg.exe")},
                                                     {"SIZE", std::to_string(fs::file_size(P("pkg.exe")))},
                                                     {"STORED", std::to_string(stored)},
                                                     {"RATIO", ratio},
                                                     {"COLUMN", column}};
  std::string expected;
  for (std::string line : GetParam().lines) {
    // Each placeholder is replaced once per line, which is enough because no line uses the same
    // one twice. Being upper case, they leave the words size and stored in the table's heading
    // alone.
    for (const auto& [key, value] : values) {
      if (const std::size_t p = line.find(key); p != std::string::npos) line.replace(p, key.size(), value);
    }
    expected.append(line).append("\n");
  }
  // For the --quiet case there are no lines, so the expected text is empty and a single stray
  // newline would fail the test.
  EXPECT_EQ(r.out, expected);
}

// Identifiers start at 1000 and follow the sorted names: caf\xC3\xA9.txt, docs\read me.txt,
// setup.exe. The two small files are stored as they are, so both of their columns show 5; the
// setup program alone is compressed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildOutput,
    testing::Values(
        BuildOutputCase{
            "one summary line by default",
            {},
            {"PKG: 3 files, 50010 bytes; setup.exe 50000 -> STORED bytes (RATIO %); package SIZE bytes"}},
        BuildOutputCase{
            "every file with --verbose",
            {"--verbose"},
            {"    id       size     stored  name", "  1000          5          5  caf\xC3\xA9.txt",
             "  1001          5          5  docs\\read me.txt",
             "  1002      50000 COLUMN  setup.exe  (setup program, compressed)",
             "PKG: 3 files, 50010 bytes; setup.exe 50000 -> STORED bytes (RATIO %); package SIZE bytes"}},
        BuildOutputCase{"nothing with --quiet", {"--quiet"}, {}}));

TEST_F(PackCommands, BuildTakesItsArgumentsFromResponseFilesWhereTheyStand) {
  // A response file holds one argument per line, so values with blanks such as "My App 2.1" need
  // no quotes.
  WriteText(P("publisher.args"), "--caption\nMy App 2.1\n--prompt\nInstall My App?\n--quiet\n");
  // This file is named last on the command line. Its -C and "." are read at that place, after the
  // options that stand before it.
  WriteText(P("inputs.args"), std::string("-C\n").append(P("in")).append("\n.\n"));
  const Result r =
      Invoke(RunTool, {"build", "-o", P("pkg.exe"), std::string("@").append(P("publisher.args")), "--setup",
                       "setup.exe", "--stub", stub_, std::string("@").append(P("inputs.args"))});
  ASSERT_EQ(r.code, 0) << r.err;
  // The empty output shows that --quiet took effect although it appears only inside a response
  // file.
  EXPECT_EQ(r.out, "");
  const Result list = Invoke(ListCommand, {P("pkg.exe")});
  EXPECT_NE(list.out.find("caption: My App 2.1\nprompt:  Install My App?\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("docs\\read me.txt"), std::string::npos) << list.out;
}

TEST_F(PackCommands, BuildTakesTheSetupProgramByItsPathOrALinkToIt) {
  // The link lies outside the input folder and has another name, so matching by name could not
  // lead from it to the embedded setup.exe.
  fs::create_symlink(P("in/setup.exe"), P("link.exe"));
  for (const std::string& given : {P("in/setup.exe"), P("in/docs/../setup.exe"), P("link.exe")}) {
    const Result r = Invoke(
        BuildCommand, {"--quiet", "-o", P("pkg.exe"), "--setup", given, "--stub", stub_, "-C", P("in"), "."});
    ASSERT_EQ(r.code, 0) << given << ": " << r.err;
    const Result list = Invoke(ListCommand, {P("pkg.exe")});
    // Whichever path was given, the package records the stored name of the embedded file, not the
    // path or the name of the link.
    EXPECT_NE(list.out.find("setup:   setup.exe\n"), std::string::npos) << given << ": " << list.out;
  }
  // A file that is not embedded is no setup program, whatever its path.
  WriteFile(P("outside.exe"), B("x"));
  // outside.exe exists and can be read, so the refusal must come from its not being among the
  // inputs and not from a missing file.
  const Result r = Invoke(
      BuildCommand, {"-o", P("pkg2.exe"), "--setup", P("outside.exe"), "--stub", stub_, "-C", P("in"), "."});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("the closest stored names: setup.exe"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("pkg2.exe")));
}

// Host files whose names Windows cannot write faithfully: the build names them and writes nothing.
struct UnwritableNamesCase {
  std::vector<std::string> files;  // added to the input folder, UTF-8
  // The text without the "sfxpack: " prefix and the final newline, which the test adds before
  // comparing the whole output.
  std::string message;
};

void PrintTo(const UnwritableNamesCase& c, std::ostream* out) { *out << c.message; }

class BuildRefusesUnwritableNames : public PackCommands,
                                    public ::testing::WithParamInterface<UnwritableNamesCase> {};

TEST_P(BuildRefusesUnwritableNames, NamingTheFiles) {
  // Parts are separated by '/' here, as on the host, while the messages show the stored form with
  // backslashes. Names that differ only in case need a case-sensitive file system, or the second
  // file would overwrite the first.
  for (const std::string& name : GetParam().files) WriteFile(dir_.path() / "in" / name, B("x"));
  const Result r = Build({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: " + GetParam().message + "\n");
  EXPECT_FALSE(fs::exists(P("pkg.exe")));
}

// Device names are refused in any case, inside folders, with an extension, with a blank before the
// dot and with a superscript digit. In the last case U+0178 is the capital of U+00FF, so names are
// compared without regard to case beyond ASCII as well.
INSTANTIATE_TEST_SUITE_P(
    Names, BuildRefusesUnwritableNames,
    ::testing::Values(
        UnwritableNamesCase{{"NUL.txt"}, "Invalid file name in package: NUL.txt"},
        UnwritableNamesCase{{"docs/Aux .x"}, "Invalid file name in package: docs\\Aux .x"},
        UnwritableNamesCase{{"readme."}, "Invalid file name in package: readme."},
        UnwritableNamesCase{{"CONOUT$"}, "Invalid file name in package: CONOUT$"},
        UnwritableNamesCase{{"docs/COM0.log"}, "Invalid file name in package: docs\\COM0.log"},
        UnwritableNamesCase{{"lpt\xC2\xB2.txt"}, "Invalid file name in package: lpt\xC2\xB2.txt"},
        UnwritableNamesCase{{"Readme.txt", "readme.txt"},
                            "Two files in the package have the same name: Readme.txt and readme.txt"},
        UnwritableNamesCase{{"DOCS/READ ME.TXT"},
                            "Two files in the package have the same name: DOCS\\READ ME.TXT and "
                            "docs\\read me.txt"},
        UnwritableNamesCase{{"\xC5\xB8.txt", "\xC3\xBF.txt"},
                            "Two files in the package have the same name: \xC5\xB8.txt and \xC3\xBF.txt"}));

// Exit code 2 with the usage text marks a command line that makes no sense; code 1 is for a
// sensible request that failed.
TEST_F(PackCommands, WrongArgumentsAreUsageErrors) {
  // In order: no -o, no --setup, an unknown option, a dictionary size that is not offered, -o
  // twice, --caption twice, a -C with no path after it, and an option without its value. Invoke is
  // called directly because Build would supply the missing options.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--setup", "setup.exe", "x"},
           {"-o", "x.exe", "x"},
           {"-o", "x.exe", "--setup", "s", "--frobnicate", "x"},
           {"-o", "x.exe", "--setup", "s", "--dict", "3000", "x"},
           {"-o", "x.exe", "-o", "y.exe", "--setup", "s", "x"},
           {"-o", "x.exe", "--setup", "s", "--caption", "A", "--caption", "B", "x"},
           {"-o", "x.exe", "--setup", "s", "-C", "a", "x", "-C", "b"},
           {"-o"}}) {
    const Result r = Invoke(BuildCommand, args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_NE(r.err.find("usage: sfxpack build"), std::string::npos);
  }
  EXPECT_EQ(Invoke(ListCommand, {}).code, 2);
  EXPECT_EQ(Invoke(ExtractCommand, {"only-one"}).code, 2);
}

TEST_F(PackCommands, EachMinusCAppliesToThePathsAfterIt) {
  WriteFile(P("dA/setup.exe"), B("MZ from dA"));
  // This file has the same name as the one in dA but is never listed. If the second -C also
  // governed the earlier path, its contents would turn up in the package.
  WriteFile(P("dB/setup.exe"), B("MZ from dB, which is not embedded"));
  WriteFile(P("dB/b.txt"), B("b"));
  const Result r = Invoke(BuildCommand, {"-o", P("pkg.exe"), "--setup", "setup.exe", "--stub", stub_, "-C",
                                         P("dA"), "setup.exe", "-C", P("dB"), "b.txt"});
  ASSERT_EQ(r.code, 0) << r.err;
  ASSERT_EQ(Invoke(ExtractCommand, {P("pkg.exe"), P("out")}).code, 0);
  EXPECT_EQ(ReadFile(P("out/setup.exe")), B("MZ from dA"));
  EXPECT_EQ(ReadFile(P("out/b.txt")), B("b"));
  // Exactly two entries show that naming files one by one embeds those files and not the rest of
  // their folders.
  EXPECT_EQ(std::distance(fs::directory_iterator(P("out")), fs::directory_iterator()), 2);
}

TEST_F(PackCommands, MoreFilesThanAPackageHoldsAreRefusedBeforeTheyAreAllMapped) {
  // More than the system's usual 65,530 mappings: each file mapped, the build would fail with
  // "Cannot allocate memory" first.
  for (int i = 0; i < 66000; ++i) WriteFile(P("many/f" + std::to_string(i)), {});
  WriteFile(P("many/setup.exe"), B("MZ"));
  const Result r = Invoke(
      BuildCommand, {"-o", P("pkg.exe"), "--setup", "setup.exe", "--stub", stub_, "-C", P("many"), "."});
  EXPECT_EQ(r.code, 1);
  // Entries are numbered from 1000 and a resource identifier has 16 bits, so the last one is 65535
  // and 65535 - 1000 + 1 = 64536 files fit. The folder holds 66001.
  EXPECT_EQ(r.err, "sfxpack: too many files: at most 64536 can be embedded\n");
}

TEST_F(PackCommands, ListShowsTextsAndEntries) {
  // The texts hold an accented letter and double quotes, which test the way back from the code
  // page and the escaping in JSON. Time 0 gives the fixed date 1970-01-01.
  ASSERT_EQ(Build({"--caption", "Caf\xC3\xA9 Setup", "--prompt", "Go \"on\"?", "--mtime", "0"}).code, 0);
  const Result text = Invoke(ListCommand, {P("pkg.exe")});
  EXPECT_EQ(text.code, 0) << text.out;
  EXPECT_NE(text.out.find("caption: Caf\xC3\xA9 Setup\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("prompt:  Go \"on\"?\n"), std::string::npos);
  EXPECT_NE(text.out.find("setup:   setup.exe\n"), std::string::npos);
  EXPECT_NE(text.out.find("     50000  1970-01-01T00:00:00Z     setup.exe  (setup program, compressed)"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("docs\\read me.txt"), std::string::npos);

  const Result json = Invoke(ListCommand, {"--json", P("pkg.exe")});
  EXPECT_EQ(json.code, 0);
  EXPECT_NE(json.out.find("\"caption\": \"Caf\xC3\xA9 Setup\""), std::string::npos) << json.out;
  // The output holds a backslash before each inner quote; the further backslashes belong to the
  // C++ literal.
  EXPECT_NE(json.out.find("\"prompt\": \"Go \\\"on\\\"?\""), std::string::npos);
  // The whole object is matched, so a renamed key, a new order of keys or different spacing fails
  // here. Scripts that read the list may depend on these.
  EXPECT_NE(json.out.find(
                "{\"id\": 1000, \"name\": \"caf\xC3\xA9.txt\", \"stored\": 5, \"size\": 5, \"setup\": false, "
                "\"time\": \"1970-01-01T00:00:00Z\"}"),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"name\": \"docs\\\\read me.txt\""), std::string::npos);
  EXPECT_NE(json.out.find("\"size\": 50000, \"setup\": true"), std::string::npos);
  EXPECT_NE(json.out.find("\"problems\": []"), std::string::npos);
}

TEST_F(PackCommands, ListReportsADamagedSetupProgram) {
  // A stream header (binary, 4096) and a few bytes with no end marker.
  static const Bytes truncated = [] {
    // An entry is the name, a NUL, eight bytes of time stamp and then the payload. The resize
    // supplies a time stamp of zero.
    Bytes e = B(std::string("setup.exe") + '\0');
    e.resize(e.size() + 8, 0);
    for (const std::uint8_t b : {0, 6, 0x12, 0x34, 0x56, 0x78, 0x9A}) e.push_back(b);
    return e;
  }();
  static const Bytes name = B(std::string("setup.exe") + '\0');
  const std::string pkg = HandMade(TreeWith({{1000, &truncated}}, name));
  const Result text = Invoke(ListCommand, {pkg});
  // Damage does not stop the listing: it is reported on standard output within the list, and the
  // exit code alone says that something is wrong.
  EXPECT_EQ(text.code, 1);
  EXPECT_NE(text.out.find("damaged: input ends before the end marker"), std::string::npos) << text.out;
  const Result json = Invoke(ListCommand, {"--json", pkg});
  EXPECT_NE(json.out.find("\"damaged\": \"damaged: input ends before the end marker\""), std::string::npos)
      << json.out;
  // Extracting stops at the damage, as the stub's own code does, and takes back what it wrote.
  const Result extracted = Invoke(ExtractCommand, {pkg, P("out")});
  EXPECT_EQ(extracted.code, 1);
  EXPECT_NE(extracted.err.find("damaged"), std::string::npos) << extracted.err;
  EXPECT_FALSE(fs::exists(P("out"))) << "the folder it made goes too";
}

TEST_F(PackCommands, ExtractWritesWhatTheStubWould) {
  ASSERT_EQ(Build({"--mtime", "1700000000", "--caption", "C"}).code, 0);
  const Result r = Invoke(ExtractCommand, {P("pkg.exe"), P("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  struct stat st {};  // before reading, which may move the access time
  ASSERT_EQ(::stat(P("out/docs/read me.txt").c_str(), &st), 0);
  // Access and modification time are both set from the entry's one time stamp.
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1700000000);
  EXPECT_EQ(ReadFile(P("out/setup.exe")), ReadFile(P("in/setup.exe")));
  EXPECT_EQ(ReadFile(P("out/docs/read me.txt")), B("hello"));
  EXPECT_EQ(ReadFile(P("out/caf\xC3\xA9.txt")), B("latin")) << "names come back in UTF-8";
  // Rebuilding from what was extracted gives the same package.
  ASSERT_EQ(Invoke(BuildCommand, {"-o", P("again.exe"), "--setup", "setup.exe", "--stub", stub_, "--mtime",
                                  "1700000000", "--caption", "C", "-C", P("out"), "."})
                .code,
            0);
  // This holds because the extracted names, contents and order lead to the same entries, and
  // --mtime fixes the time. Had extraction changed a name or a byte, the packages would differ.
  EXPECT_EQ(ReadFile(P("again.exe")), ReadFile(P("pkg.exe")));
}

TEST_F(PackCommands, ExtractRefusesHostilePackagesBeforeWritingAnything) {
  static const Bytes setup_name = B(std::string("a.txt") + '\0');
  // A well-formed entry with a zero time stamp and no payload. It has the lower identifier, so an
  // extractor that checked names one at a time would already have written it before reaching the
  // bad one.
  static const Bytes good = [] {
    Bytes e = B(std::string("a.txt") + '\0');
    e.resize(e.size() + 8, 0);
    return e;
  }();
  struct Case {
    const char* name;  // the stored name of the second entry
    const char* message;
  };
  // The four forms are a parent folder at the start, more parents than folders further on, an
  // absolute path, and a drive letter without a slash.
  for (const Case& c : {Case{"..\\escaped.txt", "Invalid file name in package: ..\\escaped.txt"},
                        Case{"sub\\..\\..\\escaped.txt", "Invalid file name in package"},
                        Case{"/tmp/escaped.txt", "Invalid file name in package"},
                        Case{"C:escaped.txt", "Invalid file name in package"}}) {
    static Bytes evil;
    evil = B(std::string(c.name) + '\0');
    evil.resize(evil.size() + 8, 0);
    evil.push_back('!');
    const std::string pkg = HandMade(TreeWith({{1000, &good}, {1001, &evil}}, setup_name));
    const Result r = Invoke(ExtractCommand, {pkg, P("x/out")});
    EXPECT_EQ(r.code, 1) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("x/out/a.txt"))) << "nothing written";
    EXPECT_FALSE(fs::exists(P("x/escaped.txt")));
    EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  }
  static const Bytes empty_name{0};
  const Result r =
      Invoke(ExtractCommand, {HandMade(TreeWith({{1000, &good}}, empty_name), "empty.exe"), P("y")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("setup program name is empty"), std::string::npos) << r.err;
  // The sample setup.exe is a byte pattern and no executable, so reading it as a package fails at
  // the PE header.
  const Result damaged = Invoke(ExtractCommand, {P("in/setup.exe"), P("z")});
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.err.find("not a valid PE32 file"), std::string::npos) << damaged.err;
}

TEST_F(PackCommands, ExtractRefusesAShortEntryBeforeWriting) {
  // An entry that ends inside its time stamp: the stub would create the file, then fail.
  static const Bytes setup_name = B(std::string("short.txt") + '\0');
  // Of the eight bytes of time stamp, three are present: the entry has 9 + 1 + 3 = 13 bytes where
  // its header alone needs 18.
  static const Bytes shortened = B(std::string("short.txt") + '\0' + "abc");
  const std::string pkg = HandMade(TreeWith({{1000, &shortened}}, setup_name));
  const Result r = Invoke(ExtractCommand, {pkg, P("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: " + pkg + ": entry 1000 ends inside its header\n");
  EXPECT_FALSE(fs::exists(P("out")));
}

}  // namespace
}  // namespace sfx::test
