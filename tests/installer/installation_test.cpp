/*
 * Runs the whole stub through ProgramEntry on a fake system, from reading the package to the exit
 * code. A package is a set of resources: texts for the prompt, the caption and the setup program's
 * name, and numbered entries for the files. A usual run asks its question, makes and fills the
 * extraction folder, starts the setup program, waits, removes the folder and returns that
 * program's code. The tests change one condition at a time and read the result from the messages,
 * the started programs, the journal and the files left. Further groups cover the log, the help,
 * unattended runs and extraction into a folder of the user's choice.
 */
#include "installer/installation.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>

#include "package/format.h"
#include "support/fake_platform.h"
#include "support/package_bytes.h"
#include "support/sample_installation.h"

namespace sfx::test {
namespace {

// A complete package on a machine with C:\TEMP and the stub in C:\Downloads.
class InstallationTest : public ::testing::Test {
 protected:
  // The setup program is stored as a compressed stream and the other file as plain bytes, so both
  // ways of writing are used. Its id is the lower one, and it is written first; tests that make
  // readme.txt fail rely on setup.exe being there already.
  InstallationTest() {
    AddMachineAndTexts(platform);
    platform.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream("MZ program")));
    platform.AddResource(FilesType(), 1001, Entry("data\\readme.txt", kStamp, "read me"));
    // The folder is gone by the time Run returns, so its contents are noted at the moment the
    // program starts. A test that sets its own on_start replaces this and leaves at_start empty.
    platform.on_start = [this](FakePlatform& p) { at_start = p.Below(kDir); };
  }

  // Runs the entry; the exit code, or the code given to Exit.
  std::uint32_t Run() {
    try {
      return ProgramEntry(platform);
    } catch (const ExitRequest& exit) {
      exited = true;
      return exit.code;
    }
  }

  // Gives the place of the first journal line with this prefix, or npos. As npos is the greatest
  // std::size_t, a missing line fails as the left side of EXPECT_LT but not as the right side.
  std::size_t JournalIndex(const std::string& prefix) const {
    for (std::size_t i = 0; i < platform.journal.size(); ++i) {
      if (platform.journal[i].rfind(prefix, 0) == 0) return i;
    }
    return std::string::npos;
  }

  FakePlatform platform;
  // Paths below the extraction folder when the setup program started; empty when it did not start.
  std::vector<std::string> at_start;
  // True when the run ended through Exit instead of returning from ProgramEntry.
  bool exited = false;
};

// The guard's name is a fixed word followed by the stub's file name, so packages with different
// file names do not block each other. The setup program gets the stub's folder as its argument,
// and the folder "data" appears although the package holds an entry just for the file in it.
TEST_F(InstallationTest, YesExtractsRunsAndRemoves) {
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.mutex_names, std::vector<std::string>{"StartupSynchpkg.exe"});
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Install MyApp?");
  EXPECT_EQ(platform.messages[0].caption, "MyApp 2.1");
  EXPECT_EQ(platform.messages[0].style, kMbYesNo);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].command_line, kDir + "\\setup.exe C:\\Downloads");
  EXPECT_EQ(platform.started[0].current_folder, kDir);
  EXPECT_EQ(at_start,
            (std::vector<std::string>{kDir + "\\data", kDir + "\\data\\readme.txt", kDir + "\\setup.exe"}));
  EXPECT_FALSE(platform.Has(kDir));
  // Removal has to wait until the program has ended and its handle is closed, since Windows does
  // not delete the file of a running program.
  EXPECT_LT(JournalIndex("close process"), JournalIndex("rmdir " + kDir));
}

TEST_F(InstallationTest, SetupProgramIsDecompressedBeforeItStarts) {
  std::string program;
  // The contents have to be read while the program starts, because the cleanup deletes the file
  // before Run returns.
  platform.on_start = [&](FakePlatform& p) { program = p.Node(kDir + "\\setup.exe").data; };
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(program, "MZ program");
}

TEST_F(InstallationTest, NoWritesAndRemovesNothing) {
  // The folder is there from before the run. It must survive, so emptying it has to come after the
  // question and not before.
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\earlier.txt");
  platform.answers = {kIdNo};
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.messages.size(), 1u);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(platform.Has(kDir + "\\earlier.txt"));
  for (const std::string& line : platform.journal) EXPECT_EQ(line.rfind("message ", 0), 0u) << line;
}

// Only No stops: any other answer, also a box that failed and gave 0, goes on with the installation.
struct AnswerCase {
  std::string what;
  int answer;
  bool goes_on;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.what; }

class AnswerTest : public InstallationTest, public ::testing::WithParamInterface<AnswerCase> {};

// The folder is missing at the end in both outcomes: removed after an installation, not made after
// No.
TEST_P(AnswerTest, OnlyNoStops) {
  platform.answers = {GetParam().answer};
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.started.size(), GetParam().goes_on ? 1u : 0u);
  EXPECT_FALSE(platform.Has(kDir));
}

INSTANTIATE_TEST_SUITE_P(Answers, AnswerTest,
                         ::testing::Values(AnswerCase{"Yes", kIdYes, true}, AnswerCase{"No", kIdNo, false},
                                           AnswerCase{"the box failed (0)", 0, true},
                                           AnswerCase{"Cancel (2)", 2, true}, AnswerCase{"OK (1)", 1, true}));

TEST_F(InstallationTest, EmptyPromptRunsWithoutAQuestion) {
  // Adding a text under an id already in use replaces the one from the constructor.
  platform.AddText(kPromptId, "");
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(platform.started.size(), 1u);
}

TEST_F(InstallationTest, SlashTKeepsTheFolder) {
  // Upper case here and "/t" in other tests: the letter case of a switch does not count.
  platform.command_line = "\"C:\\Downloads\\pkg.exe\" /T";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe").data, "MZ program");
  // The prefix has no path, so it rules out the removal of any folder in the run.
  EXPECT_EQ(JournalIndex("rmdir"), std::string::npos);
}

// The guard comes before the package is read or a question asked, so the exit is the one line in
// the journal. The code is success, as the copy already running does the work.
TEST_F(InstallationTest, SecondCopyEndsSilently) {
  platform.mutex_result = 0x102;  // another copy owns the guard
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_TRUE(exited);
  EXPECT_EQ(platform.journal, std::vector<std::string>{"exit 0"});
}

TEST_F(InstallationTest, StubAtDriveRootPassesRootWithBackslash) {
  // At the root the backslash has to stay: "C:" alone would mean the current folder of that drive,
  // not its root.
  platform.module_path = "C:\\pkg.exe";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.started[0].command_line, kDir + "\\setup.exe C:\\");
}

// setup.exe is already written when readme.txt is refused. The folder has to be removed before the
// box is shown, since the box waits for the user and would hold up the cleanup. The text is the
// cause, a line break and a fixed last line.
TEST_F(InstallationTest, FailureBoxComesAfterCleanupWithPackageCaption) {
  platform.refuse_create.insert(kDir + "\\data\\readme.txt");
  EXPECT_EQ(Run(), kExitFailure);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].text, "Cannot create file " + kDir + "\\data\\readme.txt\nSetup failed.");
  EXPECT_EQ(platform.messages[1].caption, "MyApp 2.1");
  EXPECT_EQ(platform.messages[1].style, kMbOk | kMbIconStop);
  EXPECT_FALSE(platform.Has(kDir));
  EXPECT_LT(JournalIndex("rmdir " + kDir), JournalIndex("message Cannot"));
  EXPECT_TRUE(platform.started.empty());
}

// The switch counts on the failure path as well, so setup.exe, written before the refused file, is
// still there.
TEST_F(InstallationTest, FailureWithSlashTLeavesThePartlyFilledFolder) {
  platform.command_line = "pkg.exe /t";
  platform.refuse_create.insert(kDir + "\\data\\readme.txt");
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.Has(kDir + "\\setup.exe"));
}

TEST_F(InstallationTest, NoEmbeddedFilesFailsAfterTheQuestion) {
  // A fake without folders or entries. The failure has to come before the stub looks for the
  // extraction folder, which the empty search_patterns shows.
  FakePlatform bare;
  bare.AddText(kPromptId, "Go?");
  bare.AddText(kCaptionId, "Cap");
  bare.AddText(kSetupNameId, "setup.exe");
  EXPECT_EQ(ProgramEntry(bare), kExitFailure);
  ASSERT_EQ(bare.messages.size(), 2u);
  EXPECT_EQ(bare.messages[0].text, "Go?");
  EXPECT_EQ(bare.messages[1].text, "No embedded files found.\nSetup failed.");
  EXPECT_EQ(bare.messages[1].caption, "Cap");
  EXPECT_TRUE(bare.search_patterns.empty());  // no folder was looked for, none removed
}

// A missing text does not end the run: the error text takes the place of the prompt and is asked
// with Yes and No like any other. A fresh fake is used because the fixture's one already holds a
// prompt.
TEST_F(InstallationTest, MissingPromptIsAskedAsTheMessage) {
  FakePlatform fresh;
  fresh.AddFolder("C:\\TEMP");
  fresh.AddText(kCaptionId, "MyApp");
  fresh.AddText(kSetupNameId, "setup.exe");
  fresh.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream("x")));
  EXPECT_EQ(ProgramEntry(fresh), kExitSuccess);
  ASSERT_GE(fresh.messages.size(), 1u);
  EXPECT_EQ(fresh.messages[0].text, "Resource 500 not found");
  EXPECT_EQ(fresh.messages[0].style, kMbYesNo);
  EXPECT_EQ(fresh.started.size(), 1u);
}

// The error text serves as the caption from then on. The package has no entries, so a second box
// follows the question and shows that the same caption is used again.
TEST_F(InstallationTest, MissingCaptionBecomesTheCaptionOfLaterBoxes) {
  FakePlatform fresh;
  fresh.AddText(kPromptId, "Go?");
  fresh.AddText(kSetupNameId, "setup.exe");
  EXPECT_EQ(ProgramEntry(fresh), kExitFailure);
  ASSERT_EQ(fresh.messages.size(), 2u);
  EXPECT_EQ(fresh.messages[0].caption, "Resource 501 not found");
  EXPECT_EQ(fresh.messages[1].caption, "Resource 501 not found");
}

// With no name the run goes on with an empty one. No entry matches it, so setup.exe is written as
// its raw stream, and the path to start is the folder and a backslash, which the system cannot
// find. "/t" keeps the folder so that the file can be read afterwards, and the empty prompt makes
// the box about resource 502 the first message.
TEST_F(InstallationTest, MissingSetupNameGoesOnAndFailsToStart) {
  FakePlatform fresh;
  fresh.AddFolder("C:");
  fresh.AddFolder("C:\\TEMP");
  fresh.AddText(kPromptId, "");
  fresh.AddText(kCaptionId, "MyApp");
  const std::string stream = LiteralStream("x");
  fresh.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, stream));
  fresh.command_line = "pkg.exe /t";
  EXPECT_EQ(ProgramEntry(fresh), kExitFailure);
  ASSERT_EQ(fresh.messages.size(), 2u);
  EXPECT_EQ(fresh.messages[0].text, "Resource 502 not found");
  EXPECT_EQ(fresh.messages[0].caption, "SetupExe name");
  EXPECT_EQ(fresh.messages[0].style, kMbOk);
  EXPECT_EQ(fresh.Node(kDir + "\\setup.exe").data, stream);  // copied as stored
  EXPECT_EQ(fresh.started[0].application, kDir + "\\");
  EXPECT_EQ(fresh.messages[1].text, "The system cannot find the file specified\nSetup failed.");
}

// Unlike a missing name, one that is present but empty ends the process through Exit, before the
// question and before a folder is made.
TEST_F(InstallationTest, EmptySetupNameEndsBeforeTheQuestionWithFailureCode) {
  platform.AddText(kSetupNameId, "");
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(exited);
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"message Invalid package.  Setup failed.", "exit 1"}));
  EXPECT_EQ(platform.messages[0].caption, "MyApp 2.1");
  EXPECT_EQ(platform.messages[0].style, kMbOk);
}

TEST_F(InstallationTest, FailedRemovalIsDropped) {
  // The refusal is set when the program starts, so writing has gone well and the cleanup alone
  // fails. The installation itself succeeded, so the code stays success and no second box appears.
  platform.on_start = [](FakePlatform& p) { p.refuse_delete.insert(kDir + "\\setup.exe"); };
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.messages.size(), 1u);
  EXPECT_TRUE(platform.Has(kDir + "\\setup.exe"));
}

TEST_F(InstallationTest, DamagedSetupProgramIsNotStarted) {
  // The second argument of LiteralStream makes a stream that the stub reports as damaged. The
  // damage shows while the file is being written, so the folder exists by then and has to be
  // removed.
  platform.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream("MZ program", false)));
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_EQ(platform.messages.back().text,
            "The setup program in this package is damaged: setup.exe\nSetup failed.");
  EXPECT_FALSE(platform.Has(kDir));
  EXPECT_LT(JournalIndex("rmdir " + kDir), JournalIndex("message The setup"));
}

TEST_F(InstallationTest, UnsafeSetupNameFailsBeforeAnythingIsWritten) {
  // The name climbs out of the extraction folder through "..", so joining it to the folder would
  // lead elsewhere.
  platform.AddText(kSetupNameId, "..\\..\\Windows\\evil.exe");
  // "/t" turns the cleanup off, so an empty folder afterwards means that nothing was written, not
  // that it was removed again.
  platform.command_line = "pkg.exe /t";
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text,
            "Invalid file name in package: ..\\..\\Windows\\evil.exe\nSetup failed.");
  EXPECT_TRUE(platform.Below(kDir).empty());
  EXPECT_EQ(JournalIndex("create "), std::string::npos);
}

// Packages with names that Windows cannot write faithfully: refused before anything is made,
// removed or written, even with a folder from an earlier run in the way.
struct RefusedNamesCase {
  std::string what;
  std::vector<std::string> names;  // added after the package's own two entries
  std::string message;
};

void PrintTo(const RefusedNamesCase& c, std::ostream* out) { *out << c.what; }

class RefusedNamesTest : public InstallationTest, public ::testing::WithParamInterface<RefusedNamesCase> {};

TEST_P(RefusedNamesTest, StopBeforeAnythingIsWritten) {
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\earlier.txt", "from an earlier run");
  // Ids from 1002 on leave the fixture's entries 1000 and 1001 in place, so a case can also clash
  // with setup.exe or with the folder "data".
  std::uint16_t id = 1002;
  for (const std::string& name : GetParam().names)
    platform.AddResource(FilesType(), id++, Entry(name, kStamp, "must not be written"));
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, GetParam().message + "\nSetup failed.");
  // The names are checked after the question but before the old folder is touched: two messages,
  // with no delete and no mkdir.
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"message Install MyApp?",
                                      "message " + GetParam().message + "\nSetup failed."}));
  EXPECT_EQ(platform.Below(kDir), std::vector<std::string>{kDir + "\\earlier.txt"});
}

// In a clash the entry added first is named first, in its own spelling. The byte B3 is a
// superscript three in code page 1252, which Windows accepts as a port number; the message shows
// it as the UTF-8 bytes C2 B3. The accented pair differs in the case of its letters alone, so the
// comparison has to fold more than ASCII. A name cannot be file and folder at once, so "a" is
// refused beside "a\b.txt".
INSTANTIATE_TEST_SUITE_P(
    Names, RefusedNamesTest,
    ::testing::Values(
        RefusedNamesCase{
            "a device name with an extension", {"NUL.txt"}, "Invalid file name in package: NUL.txt"},
        RefusedNamesCase{
            "a device name in a folder", {"sub\\COM1.log"}, "Invalid file name in package: sub\\COM1.log"},
        RefusedNamesCase{"a device name alone", {"CON"}, "Invalid file name in package: CON"},
        RefusedNamesCase{
            "a device name before a blank and a dot", {"Aux .x"}, "Invalid file name in package: Aux .x"},
        RefusedNamesCase{"a name ending in a dot", {"readme."}, "Invalid file name in package: readme."},
        RefusedNamesCase{"a folder ending in a blank", {"dir \\x"}, "Invalid file name in package: dir \\x"},
        RefusedNamesCase{"names differing in ASCII case",
                         {"Docs\\Guide.txt", "DOCS\\guide.TXT"},
                         "Two files in the package have the same name: Docs\\Guide.txt and DOCS\\guide.TXT"},
        RefusedNamesCase{"a name differing from the setup program's in case",
                         {"Setup.exe"},
                         "Two files in the package have the same name: setup.exe and Setup.exe"},
        RefusedNamesCase{"a file that another entry needs as a folder",
                         {"a", "a\\b.txt"},
                         "Invalid file name in package: a"},
        RefusedNamesCase{"a file where the package's own folder goes, in another letter case",
                         {"DATA"},
                         "Invalid file name in package: DATA"},
        RefusedNamesCase{"the setup program needed as a folder",
                         {"setup.exe\\x.dll"},
                         "Invalid file name in package: setup.exe"},
        RefusedNamesCase{"a console name", {"CONOUT$"}, "Invalid file name in package: CONOUT$"},
        RefusedNamesCase{"port zero", {"bin\\LPT0.dat"}, "Invalid file name in package: bin\\LPT0.dat"},
        RefusedNamesCase{"a superscript port number of the code page",
                         {"com\xB3.txt"},
                         "Invalid file name in package: com\xC2\xB3.txt"},
        RefusedNamesCase{"names differing in accented letters",
                         {"\xC9t\xE9.txt", "\xE9t\xC9.txt"},
                         "Two files in the package have the same name: \xC3\x89t\xC3\xA9.txt and "
                         "\xC3\xA9t\xC3\x89.txt"}));

// The names and texts stored in a package are read by the ANSI code page (the fake's is 1252), and
// everything from there on is UTF-8.
TEST_F(InstallationTest, StoredNamesAndTextsAreReadByTheAnsiCodePage) {
  // In code page 1252 the byte 80 is the euro sign, which becomes the three bytes E2 82 AC, and E9
  // becomes C3 A9.
  platform.AddText(kPromptId, "Install \x80 caf\xE9?");
  platform.AddText(kCaptionId, "\xA9 MyApp");
  platform.AddText(kSetupNameId, "S\xE9tup.exe");
  platform.AddResource(FilesType(), 1000, Entry("S\xE9tup.exe", kStamp, LiteralStream("MZ program")));
  // The literal is split because a hex escape takes in each hex digit that follows it: without the
  // break the "e" of "es" would become part of it.
  platform.AddResource(FilesType(), 1001,
                       Entry("Donn\xE9"
                             "es\\\xE9t\xE9.txt",
                             kStamp, "read me"));
  EXPECT_EQ(Run(), kExitSuccess);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Install \xE2\x82\xAC caf\xC3\xA9?");
  EXPECT_EQ(platform.messages[0].caption, "\xC2\xA9 MyApp");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].command_line, kDir + "\\S\xC3\xA9tup.exe C:\\Downloads");
  EXPECT_EQ(at_start, (std::vector<std::string>{kDir + "\\Donn\xC3\xA9"
                                                       "es",
                                                kDir + "\\Donn\xC3\xA9"
                                                       "es\\\xC3\xA9t\xC3\xA9.txt",
                                                kDir + "\\S\xC3\xA9tup.exe"}));
  // Without this check the loop below would pass even if no text had been converted.
  EXPECT_FALSE(platform.code_pages_asked.empty());
  for (const unsigned codepage : platform.code_pages_asked) EXPECT_EQ(codepage, kAnsiCodePage);
}

// A package whose entries lie outside the stub's own image: a damaged file, found before anything
// is made; the usual failure path, also unattended.
struct OutsideImageCase {
  std::string what;
  // With 0 the entry begins outside the image. A number below the entry's length cuts it off
  // there.
  std::size_t inside;  // bytes of the entry inside the image
  bool quiet;
  std::string message;
};

void PrintTo(const OutsideImageCase& c, std::ostream* out) { *out << c.what << (c.quiet ? ", with /q" : ""); }

class OutsideImageTest : public InstallationTest, public ::testing::WithParamInterface<OutsideImageCase> {};

// The fixture's two entries are intact, so the stub has to check the bounds of the whole package
// before it empties the old folder or writes the first file.
TEST_P(OutsideImageTest, IsADamagedFileRefusedBeforeAnythingIsMade) {
  if (GetParam().quiet) platform.command_line += " /q";
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\earlier.txt", "from an earlier run");
  platform.AddResourceOutsideImage(FilesType(), 1002, Entry("data\\big.bin", kStamp, std::string(4096, 'x')),
                                   GetParam().inside);
  EXPECT_EQ(Run(), kExitFailure);
  // Stays empty in a quiet run: with no box and no change to the files there is nothing to record.
  std::vector<std::string> journal;
  if (!GetParam().quiet)
    journal = {"message Install MyApp?", "message " + GetParam().message + "\nSetup failed."};
  EXPECT_EQ(platform.journal, journal);
  EXPECT_EQ(platform.Below(kDir), std::vector<std::string>{kDir + "\\earlier.txt"});
}

// With 100 bytes inside, the name can be read and stands in the message. With 0 or 5 bytes it
// cannot, so the resource's id 1002 identifies the entry instead. The quiet cases leave the
// message empty because no box is expected.
INSTANTIATE_TEST_SUITE_P(
    Entries, OutsideImageTest,
    ::testing::Values(OutsideImageCase{"an entry that begins past the image", 0, false,
                                       "A file in this package is damaged: 1002"},
                      OutsideImageCase{"an entry that begins past the image", 0, true, ""},
                      OutsideImageCase{"an entry that runs past the image", 100, false,
                                       "A file in this package is damaged: data\\big.bin"},
                      OutsideImageCase{"an entry that runs past the image", 100, true, ""},
                      OutsideImageCase{"an entry cut inside its name", 5, false,
                                       "A file in this package is damaged: 1002"}));

TEST_F(InstallationTest, TextsOutsideTheImageAreReadAsMissing) {
  // The length is given because the text holds its closing zero: "Install?" is 8 characters and
  // the zero makes 9. A plain literal would stop before it.
  platform.AddResourceOutsideImage(RcData(), kPromptId, std::string("Install?\0", 9), 0);
  platform.AddResourceOutsideImage(RcData(), kCaptionId, std::string("MyApp 2.1\0", 10), 4);
  EXPECT_EQ(Run(), kExitSuccess);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, "Resource 500 not found");
  EXPECT_EQ(platform.messages[0].caption, "Resource 501 not found");
}

TEST_F(InstallationTest, SetupNameOutsideTheImageIsReadAsMissing) {
  // Nine of the ten bytes lie inside, so just the closing zero is cut off. That is enough for the
  // name to count as missing, rather than being read without its end.
  platform.AddResourceOutsideImage(RcData(), kSetupNameId, std::string("setup.exe\0", 10), 9);
  EXPECT_EQ(Run(), kExitFailure);
  ASSERT_FALSE(platform.messages.empty());
  EXPECT_EQ(platform.messages[0].text, "Resource 502 not found");
  EXPECT_EQ(platform.messages[0].caption, "SetupExe name");
}

// The system paths are kept exactly as the system gives them, whatever they hold.
TEST_F(InstallationTest, SystemPathsOutsideTheCodePageAreKeptExactly) {
  // UTF-8 bytes of letters that code page 1252 does not have. A detour through that code page
  // would change them and lead to other folders.
  const std::string temp = "C:\\tmp\\\xC5\x81ukasz\\\xE6\x97\xA5\xE6\x9C\xAC";
  const std::string stub = "C:\\D\xC5\x82\\\xF0\x9F\x93\xA6";
  platform.AddFolder("C:\\tmp");
  platform.AddFolder("C:\\tmp\\\xC5\x81ukasz");
  platform.AddFolder(temp);
  platform.temp_path = temp + "\\";
  platform.module_path = stub + "\\pakiet \xC5\x82.exe";
  const std::string dir = temp + "\\~pakiet \xC5\x82.exe";
  // The fixture's hook looks below kDir, so it is replaced by one for this folder.
  platform.on_start = [&](FakePlatform& p) { at_start = p.Below(dir); };
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.mutex_names, std::vector<std::string>{"StartupSynchpakiet \xC5\x82.exe"});
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].command_line, dir + "\\setup.exe " + stub);
  EXPECT_EQ(platform.started[0].current_folder, dir);
  EXPECT_EQ(at_start,
            (std::vector<std::string>{dir + "\\data", dir + "\\data\\readme.txt", dir + "\\setup.exe"}));
  EXPECT_FALSE(platform.Has(dir));
}

// A stored name that is no text in its code page is refused like any invalid name, before anything
// is written; a text that is none is shown as far as it can be.
struct UndecodableCase {
  std::string what;
  std::uint16_t id;  // the resource holding the byte the code page refuses
  // The setup program's name is read before the question and the entry names after it, so a bad
  // entry name is reported in a second box.
  bool question_shown;
  std::string message;  // of the failure box; empty when the run succeeds
};

void PrintTo(const UndecodableCase& c, std::ostream* out) { *out << c.what; }

class UndecodableTest : public InstallationTest, public ::testing::WithParamInterface<UndecodableCase> {};

TEST_P(UndecodableTest, IsRefusedOrShownReplaced) {
  // Makes the fake refuse this byte, as a code page does that has no character for it.
  platform.undecodable_bytes = {0x81};
  if (GetParam().id == kSetupNameId) {
    platform.AddText(kSetupNameId, "set\x81up.exe");
  } else if (GetParam().id == kPromptId) {
    platform.AddText(kPromptId, "Install \x81\xE9?");
  } else {
    platform.AddResource(FilesType(), GetParam().id, Entry("data\\r\x81.txt", kStamp, "must not be written"));
  }
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\earlier.txt", "from an earlier run");
  if (GetParam().message.empty()) {
    EXPECT_EQ(Run(), kExitSuccess);
    ASSERT_FALSE(platform.messages.empty());
    // One refused byte changes how the whole text is shown: each byte beyond ASCII becomes the
    // replacement character, E9 too, although the code page could read it by itself.
    EXPECT_EQ(platform.messages[0].text, "Install \xEF\xBF\xBD\xEF\xBF\xBD?");
    // The checks below are for refused packages. Here the run succeeded, so the old folder has
    // been emptied and removed.
    return;
  }
  EXPECT_EQ(Run(), kExitFailure);
  std::vector<std::string> journal;
  if (GetParam().question_shown) journal.push_back("message Install MyApp?");
  journal.push_back("message " + GetParam().message + "\nSetup failed.");
  EXPECT_EQ(platform.journal, journal);
  EXPECT_EQ(platform.Below(kDir), std::vector<std::string>{kDir + "\\earlier.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Stored, UndecodableTest,
    ::testing::Values(UndecodableCase{"an entry name", 1002, true,
                                      "Invalid file name in package: data\\r\xEF\xBF\xBD.txt"},
                      UndecodableCase{"the setup program's name, before the question", kSetupNameId, false,
                                      "Invalid file name in package: set\xEF\xBF\xBDup.exe"},
                      UndecodableCase{"the prompt", kPromptId, true, ""}));

// Emptying the folder through the link would delete the files at its target, and extraction would
// write there. The target's own file must be untouched.
TEST_F(InstallationTest, ExtractionFolderThatIsALinkIsRefused) {
  platform.AddFolder("D:\\elsewhere");
  platform.AddFile("D:\\elsewhere\\precious.txt");
  platform.AddLink(kDir, true);
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, "The extraction folder is a link: " + kDir + "\nSetup failed.");
  EXPECT_EQ(JournalIndex("create "), std::string::npos);
  EXPECT_TRUE(platform.Has("D:\\elsewhere\\precious.txt"));
}

TEST_F(InstallationTest, FilesLeftInTheFolderNeverReachTheSetupProgram) {
  platform.AddFolder(kDir);
  // Windows looks for a program's DLLs in the program's own folder first, so a file left there
  // could be loaded by the setup program. The list taken at the start must hold the package's
  // files and nothing more.
  platform.AddFile(kDir + "\\version.dll", "planted");
  platform.AddFolder(kDir + "\\data");
  platform.AddFile(kDir + "\\data\\old.txt", "stale");
  platform.AddFile(kDir + "\\data\\readme.txt", "stale contents");
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(at_start,
            (std::vector<std::string>{kDir + "\\data", kDir + "\\data\\readme.txt", kDir + "\\setup.exe"}));
  EXPECT_FALSE(platform.Has(kDir));
}

TEST_F(InstallationTest, FolderThatCannotBeEmptiedStopsTheRunBeforeAnyFileIsWritten) {
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\held.dll");
  // The open file cannot be deleted. The run has to stop there, because going on would start the
  // setup program beside a file that is not from the package.
  platform.Node(kDir + "\\held.dll").open = true;
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text,
            "The extraction folder cannot be emptied: " + kDir + "\nAccess is denied\nSetup failed.");
  EXPECT_EQ(platform.messages.back().style, kMbOk | kMbIconStop);
  EXPECT_EQ(JournalIndex("create "), std::string::npos);
  EXPECT_EQ(JournalIndex("mkdir "), std::string::npos);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(platform.Has(kDir + "\\held.dll"));
}

// The stub ends with whatever its setup program ended with, after the cleanup.
struct SetupExitCase {
  std::string what;
  std::uint32_t code;
  // The default lets the cases without a switch give two values.
  std::string command_line = "pkg.exe";
};

void PrintTo(const SetupExitCase& c, std::ostream* out) { *out << c.what; }

class SetupExitCodeTest : public InstallationTest, public ::testing::WithParamInterface<SetupExitCase> {};

TEST_P(SetupExitCodeTest, IsTheStubsExitCodeAfterTheCleanup) {
  platform.command_line = GetParam().command_line;
  platform.exit_code = GetParam().code;
  EXPECT_EQ(Run(), GetParam().code);
  // The code comes back as the return value of ProgramEntry, not through Exit.
  EXPECT_FALSE(exited);
  EXPECT_EQ(platform.messages.size(), 1u);  // the question alone
  // The folder is there at the end exactly when the case has "/t" in its command line.
  EXPECT_EQ(platform.Has(kDir), GetParam().command_line.find("/t") != std::string::npos);
  // The exit code can be read only while the process handle is open.
  EXPECT_LT(JournalIndex("exit code"), JournalIndex("close process"));
}

// The codes pass through unchanged, 0xC0000005 with its top bit set included. The code 1 equals
// the stub's own failure code, but there the question remains the one message, since the stub
// itself did not fail.
INSTANTIATE_TEST_SUITE_P(
    Codes, SetupExitCodeTest,
    ::testing::Values(SetupExitCase{"success", 0}, SetupExitCase{"a failure", 1},
                      SetupExitCase{"reboot required", 3010}, SetupExitCase{"a crash", 0xC0000005},
                      SetupExitCase{"a failure with the folder kept", 1603, "pkg.exe /t"}));

TEST_F(InstallationTest, UnreadableExitCodeIsAFailure) {
  // The value 0 would look like success if the error of the call were overlooked.
  platform.exit_code = 0;
  platform.exit_code_error = kErrorInvalidHandle;
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, "GetExitCodeProcess: The handle is invalid\nSetup failed.");
  EXPECT_FALSE(platform.Has(kDir));
}

// Unattended runs: whatever happens, no box is shown and the exit code tells it.
struct QuietCase {
  std::string what;
  std::function<void(FakePlatform&)> prepare;
  std::uint32_t exit_code;
  bool setup_started;
};

void PrintTo(const QuietCase& c, std::ostream* out) { *out << c.what; }

class QuietRunTest : public InstallationTest, public ::testing::WithParamInterface<QuietCase> {};

// The folder must be missing whether the setup program ran or not, so failures without a box still
// have to clean up.
TEST_P(QuietRunTest, ShowsNoBoxAndEndsWithTheExitCode) {
  platform.command_line = "\"C:\\Downloads\\pkg.exe\" /q";
  GetParam().prepare(platform);
  EXPECT_EQ(Run(), GetParam().exit_code);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(platform.started.size(), GetParam().setup_started ? 1u : 0u);
  EXPECT_FALSE(platform.Has(kDir));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, QuietRunTest,
    ::testing::Values(QuietCase{"the question counts as Yes", [](FakePlatform&) {}, kExitSuccess, true},
                      QuietCase{"the setup program's exit code comes through",
                                [](FakePlatform& p) { p.exit_code = 3010; }, 3010, true},
                      QuietCase{"a damaged setup program",
                                [](FakePlatform& p) {
                                  p.AddResource(
                                      FilesType(), 1000,
                                      Entry("setup.exe", kStamp, LiteralStream("MZ program", false)));
                                },
                                kExitFailure, false},
                      QuietCase{"an entry cut short",
                                [](FakePlatform& p) {
                                  // Nine characters, the zero and one more byte make 11, so the
                                  // entry ends right after its name. The length has to be given
                                  // because of the zero inside.
                                  p.AddResource(FilesType(), 1001, std::string("short.txt\0\x01", 11));
                                },
                                kExitFailure, false},
                      QuietCase{"an empty setup program name",
                                [](FakePlatform& p) { p.AddText(kSetupNameId, ""); }, kExitFailure, false},
                      QuietCase{"an extraction folder that cannot be made",
                                [](FakePlatform& p) { p.refuse_create.insert(kDir); }, kExitFailure, false}));

// Without "/q" this package gives two boxes, one for the missing name and one for the failed
// start. The fake counts the attempt, so started holds one item although the start failed.
TEST_F(InstallationTest, QuietRunWithMissingSetupNameShowsNeitherBox) {
  FakePlatform fresh;
  fresh.AddFolder("C:");
  fresh.AddFolder("C:\\TEMP");
  fresh.AddText(kPromptId, "Go?");
  fresh.AddText(kCaptionId, "MyApp");
  fresh.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, "stored"));
  fresh.command_line = "pkg.exe /q";
  EXPECT_EQ(ProgramEntry(fresh), kExitFailure);
  EXPECT_TRUE(fresh.messages.empty());
  EXPECT_EQ(fresh.started.size(), 1u);
}

// Neither switch may cancel the other: no box appears and the folder stays.
TEST_F(InstallationTest, QuietAndSlashTCombine) {
  platform.command_line = "pkg.exe /T /Q";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe").data, "MZ program");
}

TEST_F(InstallationTest, AnyStandardFailureGetsTheBox) {
  // An exception of the standard library, not one of the stub's own, has to end in the same
  // cleanup and the same box.
  platform.on_file_write = [](FakePlatform&) { throw std::bad_alloc(); };
  EXPECT_EQ(Run(), kExitFailure);
  // The wording of bad_alloc differs between libraries, so the expected text is taken from what()
  // and not written out.
  EXPECT_EQ(platform.messages.back().text, std::string(std::bad_alloc().what()) + "\nSetup failed.");
  EXPECT_FALSE(platform.Has(kDir));
}

TEST_F(InstallationTest, WaitFailureIsShown) {
  // The value by which Windows reports that the wait itself failed. The folder still has to be
  // removed.
  platform.wait_result = 0xFFFFFFFF;
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, "Wait failed: The handle is invalid\nSetup failed.");
  EXPECT_FALSE(platform.Has(kDir));
}

}  // namespace
}  // namespace sfx::test

namespace sfx::test {
namespace {

// The lines of a log file without their time stamps, which must all be the fake's local time.
std::vector<std::string> LogLines(const FakePlatform& platform, const std::string& path) {
  std::vector<std::string> lines;
  const std::string& text = platform.Node(path).data;
  const std::string stamp = "2027-01-02T13:45:07.042 ";
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    // If no line break is left, end is npos and the length becomes very large; substr then stops
    // at the end of the text.
    const std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.substr(0, stamp.size()), stamp) << line;
    // substr throws when its start lies past the end, so a line shorter than the 24 characters of
    // the stamp is limited to its own length.
    lines.push_back(line.substr(std::min(stamp.size(), line.size())));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return lines;
}

// The seven numbers run from the year down to the milliseconds. The last one is padded to three
// digits, 6 to "006", and the others after the year to two.
TEST(IsoTimeTest, HasMillisecondsAndLeadingZeros) {
  EXPECT_EQ(IsoTime({2027, 1, 2, 3, 4, 5, 6}), "2027-01-02T03:04:05.006");
  EXPECT_EQ(IsoTime({1999, 12, 31, 23, 59, 59, 999}), "1999-12-31T23:59:59.999");
}

const std::string kLog = "C:\\logs\\pkg.log";

class LogTest : public InstallationTest {
 protected:
  // The stub does not make the folder of its log; without this one the run would stop before
  // anything else.
  LogTest() { platform.AddFolder("C:\\logs"); }
};

// The question and the answer Yes are logged although "/q" shows no box. The sizes are those of
// the written files: 10 bytes for the decompressed "MZ program" and 7 for "read me". The removal
// comes before the last line, which repeats the code that the stub returns.
TEST_F(LogTest, AGoodRunLogsEveryStepInOrder) {
  platform.command_line = "pkg.exe /q \"/log=" + kLog + "\"";
  platform.exit_code = 3010;
  EXPECT_EQ(Run(), 3010u);
  EXPECT_EQ(LogLines(platform, kLog), (std::vector<std::string>{
                                          "Package: C:\\Downloads\\pkg.exe",
                                          "Command line: " + platform.command_line,
                                          "Question: Install MyApp?",
                                          "Answer: Yes",
                                          "Extraction folder: " + kDir,
                                          "Written: " + kDir + "\\setup.exe (10 bytes)",
                                          "Written: " + kDir + "\\data\\readme.txt (7 bytes)",
                                          "Setup program: " + kDir + "\\setup.exe C:\\Downloads",
                                          "Started directly, in a job",
                                          "The setup program ended with exit code 3010",
                                          "The extraction folder has been removed",
                                          "Exit code 3010",
                                      }));
}

// The text of the box has two lines, and each becomes a log line of its own with its own stamp.
// The removal is logged ahead of them, in the order in which a box would follow it.
TEST_F(LogTest, AFailureIsLoggedAsItsBoxShowsItAlsoUnattended) {
  platform.command_line = "pkg.exe /q /log=" + kLog;
  platform.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream("MZ program", false)));
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.messages.empty());
  const std::vector<std::string> lines = LogLines(platform, kLog);
  // The iterator four places before the end exists only if there are that many lines.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"The extraction folder has been removed",
                                      "Message: The setup program in this package is damaged: setup.exe",
                                      "Message: Setup failed.", "Exit code 1"}));
}

TEST_F(LogTest, IsAppendedToWhatTheFileHeld) {
  platform.AddFile(kLog, "earlier run\r\n");
  platform.command_line = "pkg.exe /q /log=" + kLog;
  EXPECT_EQ(Run(), kExitSuccess);
  // LogLines would not do here, since the earlier line has no stamp. The start of the file shows
  // that the old text is kept and the new lines follow it directly.
  EXPECT_EQ(platform.Node(kLog).data.rfind("earlier run\r\n2027-01-02T13:45:07.042 Package: ", 0), 0u);
}

TEST_F(LogTest, AnEndOfTheProcessByThePackageReaderIsLogged) {
  platform.command_line = "pkg.exe /log=" + kLog;
  // An empty name ends the process through Exit, which skips the usual return from ProgramEntry.
  // The message and the exit code have to reach the log on this path as well.
  platform.AddText(kSetupNameId, "");
  EXPECT_EQ(Run(), kExitFailure);
  const std::vector<std::string> lines = LogLines(platform, kLog);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
            (std::vector<std::string>{"Message: Invalid package.  Setup failed.", "Exit code 1"}));
}

// A log that cannot be opened stops the run before anything else, with the code deployment tools
// know for it.
struct LogFailureCase {
  std::string what;
  // Further switches, placed before "/log=" on the command line.
  std::string switches;
  bool box;
};

void PrintTo(const LogFailureCase& c, std::ostream* out) { *out << c.what; }

class LogFailureTest : public InstallationTest, public ::testing::WithParamInterface<LogFailureCase> {};

TEST_P(LogFailureTest, StopsTheRunWith1622) {
  platform.command_line = "pkg.exe " + GetParam().switches + " /log=C:\\missing\\pkg.log";
  EXPECT_EQ(Run(), kExitLogFailed);
  // The attempt to open the log is the first line. With the box it is followed by the failure
  // alone, so the question was not asked.
  std::vector<std::string> journal{"append C:\\missing\\pkg.log"};
  if (GetParam().box) {
    journal.push_back(
        "message Cannot create the log file C:\\missing\\pkg.log\nThe system cannot find the path specified\n"
        "Setup failed.");
    EXPECT_EQ(platform.messages[0].style, kMbOk | kMbIconStop);
  }
  EXPECT_EQ(platform.journal, journal);
}

// The last case shows that the log is opened before the help is looked at: the failure takes the
// place of the list of switches.
INSTANTIATE_TEST_SUITE_P(Runs, LogFailureTest,
                         ::testing::Values(LogFailureCase{"with its box", "", true},
                                           LogFailureCase{"unattended, without a box", "/q", false},
                                           LogFailureCase{"even for the help", "/?", true}));

TEST_F(InstallationTest, HelpListsTheSwitchesUnderTheCaptionAndDoesNothingElse) {
  platform.command_line = "pkg.exe /?";
  EXPECT_EQ(Run(), kExitSuccess);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].caption, "MyApp 2.1");
  EXPECT_EQ(platform.messages[0].style, kMbOk);
  // Checks that each switch is mentioned and leaves the wording around it free.
  for (const char* item : {"/q", "/t", "/x=FOLDER", "/log=PATH", "/?", "--"})
    EXPECT_NE(platform.messages[0].text.find(item), std::string::npos) << item;
  EXPECT_EQ(platform.journal, std::vector<std::string>{"message " + platform.messages[0].text});
}

// "/q" silences the help box too, and the run must not turn into an installation because of it.
TEST_F(InstallationTest, QuietHelpShowsNothingAndDoesNothing) {
  platform.command_line = "pkg.exe /q /?";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_TRUE(platform.journal.empty());
}

// The first start fails because the program needs elevation, so the stub tries once more with it,
// and the user declines. That is a decision and not an error: it has its own exit code and no
// failure box, but the cleanup is the same.
TEST_F(InstallationTest, DeclinedElevationEndsWith1602WithoutABoxAndRemovesTheFolder) {
  platform.start_error = kErrorElevationRequired;
  platform.elevated_error = kErrorCancelled;
  EXPECT_EQ(Run(), kExitCancelled);
  EXPECT_EQ(platform.messages.size(), 1u);  // the question alone
  EXPECT_EQ(platform.elevated.size(), 1u);
  EXPECT_FALSE(platform.Has(kDir));
}

TEST_F(InstallationTest, ArgumentsAfterTheDoubleDashReachTheSetupProgramAndAreNotTheStubs) {
  // What follows the dashes is handed on as written, with its quotes and both blanks. The "/t"
  // there belongs to the setup program, so the stub still removes its folder.
  platform.command_line = "pkg.exe /q -- \"a b\"  /t";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.started[0].command_line, kDir + "\\setup.exe C:\\Downloads \"a b\"  /t");
  EXPECT_FALSE(platform.Has(kDir));
}

// "/x=FOLDER": the files written there, nothing asked, nothing run, nothing removed.
class ExtractOnlyTest : public InstallationTest {
 protected:
  // Only the drive exists, so both levels of the folder below it are missing at first.
  ExtractOnlyTest() { platform.AddFolder("D:"); }
  const std::string out = "D:\\out\\new";
};

TEST_F(ExtractOnlyTest, WritesIntoANewFolderWithItsParents) {
  // The folder ends in a backslash right before the closing quote. That quote must not be read as
  // part of the name, and the folder has to come out as D:\out\new.
  platform.command_line = "pkg.exe \"/x=" + out + "\\\"";
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_TRUE(platform.started.empty());
  EXPECT_EQ(platform.Below("D:"),
            (std::vector<std::string>{"D:\\out", out, out + "\\data", out + "\\data\\readme.txt",
                                      out + "\\setup.exe"}));
  EXPECT_EQ(platform.Node(out + "\\setup.exe").data, "MZ program");
  // The file gets the time stored with its entry, not the time of the extraction.
  EXPECT_EQ(platform.Node(out + "\\data\\readme.txt").write, kStamp);
  EXPECT_FALSE(platform.Has(kDir));
}

// This folder belongs to the user, so it is not emptied like the extraction folder. A file of the
// package replaces one of the same name even if that is read-only, and mine.txt, which the package
// does not know, stays.
TEST_F(ExtractOnlyTest, ReplacesFilesOfTheSameNameAndKeepsEverythingElse) {
  platform.AddFolder("D:\\out");
  platform.AddFolder(out);
  platform.AddFile(out + "\\setup.exe", "old program", kAttrReadOnly);
  platform.AddFile(out + "\\mine.txt", "the user's");
  platform.command_line = "pkg.exe /x=" + out;
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.Below(out), (std::vector<std::string>{out + "\\data", out + "\\data\\readme.txt",
                                                           out + "\\mine.txt", out + "\\setup.exe"}));
  EXPECT_EQ(platform.Node(out + "\\setup.exe").data, "MZ program");
  EXPECT_EQ(platform.Node(out + "\\mine.txt").data, "the user's");
}

TEST_F(ExtractOnlyTest, AFailureRemovesWhatTheRunWroteAndPutsBackWhatItReplaced) {
  platform.AddFolder("D:\\out");
  platform.AddFolder(out);
  platform.AddFile(out + "\\setup.exe", "old program");
  platform.AddFile(out + "\\mine.txt", "the user's");
  // The highest id, so the entry comes last: setup.exe has been replaced and readme.txt written by
  // the time this one is refused.
  platform.AddResource(FilesType(), 1002, Entry("zzz\\last.txt", kStamp, "x"));
  platform.refuse_create.insert(out + "\\zzz\\last.txt");
  platform.command_line = "pkg.exe /x=" + out;
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, "Cannot create file " + out + "\\zzz\\last.txt\nSetup failed.");
  // The folders "data" and "zzz" made by this run are gone as well, and the check below shows the
  // earlier contents of setup.exe back in place.
  EXPECT_EQ(platform.Below(out), (std::vector<std::string>{out + "\\mine.txt", out + "\\setup.exe"}));
  EXPECT_EQ(platform.Node(out + "\\setup.exe").data, "old program");
}

TEST_F(ExtractOnlyTest, AFailureUnattendedShowsNothing) {
  platform.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream("MZ program", false)));
  platform.command_line = "pkg.exe /q /x=" + out;
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.messages.empty());
  // Not even the parent D:\out may be left behind.
  EXPECT_EQ(platform.Below("D:"), std::vector<std::string>{});
}

TEST_F(ExtractOnlyTest, AnEmptyFolderIsRefused) {
  // A switch without a folder is not the same as no switch: the run must fail and not fall back to
  // a normal installation.
  platform.command_line = "pkg.exe /x=";
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_EQ(platform.messages.back().text, "No folder given after /x=\nSetup failed.");
  EXPECT_EQ(JournalIndex("create "), std::string::npos);
}

}  // namespace
}  // namespace sfx::test
