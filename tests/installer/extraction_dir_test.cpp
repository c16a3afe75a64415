/*
 * Checks, against a fake of the system, how the stub makes its extraction folder and how a folder
 * tree is removed. A test puts files, links, refusals or a token into the fake, calls
 * MakeExtractionDir, PathExists or RemoveDirTree, and compares the exception text, what is left
 * and the journal. The journal keeps the order of the system calls, so contents must go before the
 * folder that holds them, and the new folder comes last. MakeExtractionDir stores the path in the
 * caller's ProcessValues even where emptying or creating the folder then fails. The counts of
 * searches show that listings are closed on success and on failure alike.
 */
#include "installer/extraction_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "platform/exception.h"
#include "support/exception_message.h"
#include "support/fake_platform.h"

namespace sfx::test {
namespace {

// What the fake's own module path and temporary folder lead to. A test that changes neither
// expects its folder here, so the three have to change together.
const std::string kDir = "C:\\TEMP\\~pkg.exe";

// Picks the journal lines that change or remove something, in their order, so that a test of
// removal does not depend on other lines. rfind with position 0 can match only at the start, which
// makes it a prefix test.
std::vector<std::string> Removals(const FakePlatform& platform) {
  std::vector<std::string> removals;
  for (const std::string& line : platform.journal) {
    if (line.rfind("delete ", 0) == 0 || line.rfind("rmdir ", 0) == 0 || line.rfind("attrib ", 0) == 0) {
      removals.push_back(line);
    }
  }
  return removals;
}

class MakeExtractionDirTest : public ::testing::Test {
 protected:
  // The parent folder has to exist before MakeExtractionDir runs, because the stub makes one
  // folder below it and not the path leading there.
  MakeExtractionDirTest() {
    platform.AddFolder("C:");
    platform.AddFolder("C:\\TEMP");
  }
  FakePlatform platform;
  ProcessValues values;
};

TEST_F(MakeExtractionDirTest, IsTempFolderTildeAndStubFileName) {
  // A blank and a second dot in the name show that the file name is taken whole, extension
  // included: "My Pkg.v2.exe" gives "~My Pkg.v2.exe".
  platform.module_path = "C:\\Downloads\\My Pkg.v2.exe";
  // An empty text from MessageOf means that nothing was thrown.
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }), "");
  EXPECT_EQ(values.ExtractionDir, "C:\\TEMP\\~My Pkg.v2.exe");
  EXPECT_TRUE(platform.Node("C:\\TEMP\\~My Pkg.v2.exe").directory);
  // The whole journal is compared, so a needless removal before the mkdir would fail here too.
  EXPECT_EQ(platform.journal, std::vector<std::string>{"mkdir C:\\TEMP\\~My Pkg.v2.exe"});
}

// GetTempPath2W gives SYSTEM a folder of its own; where the system lacks it, GetTempPathW counts.
struct TempCase {
  std::string what;
  // nullopt stands for a system without the function; the test hands the value to the fake
  // unchanged.
  std::optional<std::string> temp2;
  std::string folder;
};

// GoogleTest finds this overload through the namespace of the type and uses it to name the case in
// its output, so it has to stay in the same namespace as the struct.
void PrintTo(const TempCase& c, std::ostream* out) { *out << c.what; }

class TemporaryFolderTest : public MakeExtractionDirTest, public ::testing::WithParamInterface<TempCase> {};

TEST_P(TemporaryFolderTest, ComesFromGetTempPath2WhereTheSystemHasIt) {
  // Both folders exist in both cases. The one difference left is temp_path2, so the result shows
  // which source was used.
  platform.AddFolder("C:\\Windows");
  platform.AddFolder("C:\\Windows\\SystemTemp");
  platform.temp_path2 = GetParam().temp2;
  MakeExtractionDir(platform, values);
  EXPECT_EQ(values.ExtractionDir, GetParam().folder);
  EXPECT_TRUE(platform.Node(GetParam().folder).directory);
}

INSTANTIATE_TEST_SUITE_P(Systems, TemporaryFolderTest,
                         ::testing::Values(TempCase{"a system with GetTempPath2W",
                                                    "C:\\Windows\\SystemTemp\\",
                                                    "C:\\Windows\\SystemTemp\\~pkg.exe"},
                                           TempCase{"a system without it", std::nullopt, kDir}));

// The folder's descriptor: protected, inherited by everything in it, the user's own account only
// for a token that is not elevated.
struct SecurityCase {
  std::string what;
  // Decides whether the descriptor gets a third entry for user_sid. The SID is filled in for
  // elevated tokens as well, to show that it is then left out.
  bool elevated;
  std::string user_sid;
  std::string sddl;
};

void PrintTo(const SecurityCase& c, std::ostream* out) { *out << c.what; }

class ExtractionFolderSecurityTest : public MakeExtractionDirTest,
                                     public ::testing::WithParamInterface<SecurityCase> {};

// Checks the function by itself first and then the folder made with the same token, so a failure
// tells a wrong descriptor from one that never reached the folder.
TEST_P(ExtractionFolderSecurityTest, IsTheFoldersDescriptor) {
  TokenFacts token;
  token.elevated = GetParam().elevated;
  token.user_sid = GetParam().user_sid;
  EXPECT_EQ(ExtractionFolderSecurity(token), GetParam().sddl);
  platform.token = token;
  MakeExtractionDir(platform, values);
  EXPECT_EQ(platform.Node(kDir).security, GetParam().sddl);
}

// SY and BA are the system account and the administrators group. The first case appends the user's
// SID as a third full-access entry; the elevated administrator, with a SID ending in 500, gets the
// two fixed entries and no third.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ExtractionFolderSecurityTest,
    ::testing::Values(SecurityCase{"a user's token", false, "S-1-5-21-11-22-33-1001",
                                   "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;S-1-5-21-11-22-33-1001)"},
                      SecurityCase{"an elevated administrator's token", true, "S-1-5-21-11-22-33-500",
                                   "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
                      SecurityCase{"SYSTEM's token", true, "S-1-5-18",
                                   "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}));

TEST_F(MakeExtractionDirTest, AnUnreadableTokenMakesNoFolder) {
  // Without the token the descriptor cannot be built, so the run has to stop before the folder
  // exists rather than make it with other rights.
  platform.token.reset();
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }),
            "The account of this process cannot be read: Access is denied");
  EXPECT_FALSE(platform.Has(kDir));
}

TEST_F(MakeExtractionDirTest, NoTempFolderGivesRelativeName) {
  platform.temp_path = "";
  platform.AddFolder("");  // the current folder
  MakeExtractionDir(platform, values);
  EXPECT_EQ(values.ExtractionDir, "~pkg.exe");
}

// The fake lists "sub" before "version.dll", which fixes the expected order: the file in the
// subfolder, the subfolder, then the protected file, whose attributes are set to 128 before the
// delete, and the folder itself. The mkdir follows once the name is free.
TEST_F(MakeExtractionDirTest, ExistingFolderIsRemovedWithEverythingInItAndMadeAnew) {
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\version.dll", "planted", kAttrReadOnly | kAttrHidden);
  platform.AddFolder(kDir + "\\sub");
  platform.AddFile(kDir + "\\sub\\setup.exe", "planted");
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }), "");
  EXPECT_EQ(values.ExtractionDir, kDir);
  EXPECT_TRUE(platform.Node(kDir).directory);
  EXPECT_TRUE(platform.Below(kDir).empty());
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"delete " + kDir + "\\sub\\setup.exe", "rmdir " + kDir + "\\sub",
                                      "attrib " + kDir + "\\version.dll 128",
                                      "delete " + kDir + "\\version.dll", "rmdir " + kDir, "mkdir " + kDir}));
  EXPECT_EQ(platform.open_searches, 0);
}

TEST_F(MakeExtractionDirTest, ExistingFileIsDeletedAndTheFolderMade) {
  // A plain file may hold the folder's name. Its read-only attribute has to be cleared first, or
  // the delete is refused and the mkdir finds the name taken.
  platform.AddFile(kDir, "a file", kAttrReadOnly);
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }), "");
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"attrib " + kDir + " 128", "delete " + kDir, "mkdir " + kDir}));
  EXPECT_TRUE(platform.Node(kDir).directory);
}

// Something of the folder's name that the stub cannot remove, and what the system says about it.
struct StuckCase {
  std::string what;
  // Runs on the test's own fake before the call, so a case can add nodes as well as refusals.
  std::function<void(FakePlatform&)> prepare;
  std::string system_text;
};

void PrintTo(const StuckCase& c, std::ostream* out) { *out << c.what; }

class CannotBeEmptiedTest : public MakeExtractionDirTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P(CannotBeEmptiedTest, StopsWithThePathAndTheSystemTextAndMakesNothing) {
  GetParam().prepare(platform);
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }),
            "The extraction folder cannot be emptied: " + kDir + "\n" + GetParam().system_text);
  // The path is stored before the old contents are dealt with, so the caller has it although the
  // call throws.
  EXPECT_EQ(values.ExtractionDir, kDir);
  // Some deletes may already be in the journal when the removal stops, so the loop rules out a
  // mkdir instead of expecting an empty journal.
  for (const std::string& line : platform.journal)
    EXPECT_EQ(line.rfind("mkdir ", 0), std::string::npos) << line;
  EXPECT_EQ(platform.open_searches, 0);
}

INSTANTIATE_TEST_SUITE_P(Stuck, CannotBeEmptiedTest,
                         ::testing::Values(StuckCase{"a file in it that is open elsewhere",
                                                     [](FakePlatform& p) {
                                                       p.AddFolder(kDir);
                                                       p.AddFile(kDir + "\\held.dll");
                                                       p.Node(kDir + "\\held.dll").open = true;
                                                     },
                                                     "Access is denied"},
                                           StuckCase{"a folder the system will not remove",
                                                     [](FakePlatform& p) {
                                                       p.AddFolder(kDir);
                                                       p.refuse_delete.insert(kDir);
                                                     },
                                                     "Access is denied"},
                                           StuckCase{"a read-only folder inside",
                                                     [](FakePlatform& p) {
                                                       p.AddFolder(kDir);
                                                       // Removal clears the attributes of files but not of
                                                       // folders, so this folder alone is enough to stop
                                                       // it.
                                                       p.AddFolder(kDir + "\\ro", kAttrReadOnly);
                                                     },
                                                     "Access is denied"},
                                           StuckCase{"a file of that name that cannot be deleted",
                                                     [](FakePlatform& p) {
                                                       p.AddFile(kDir, "a file");
                                                       p.refuse_delete.insert(kDir);
                                                     },
                                                     "Access is denied"}));

TEST_F(MakeExtractionDirTest, FailedCreationRaisesBareSystemTextAfterStoringPath) {
  // Nothing of that name exists, so there is nothing to empty and the mkdir itself is what fails.
  platform.refuse_create.insert(kDir);
  EXPECT_EQ(MessageOf([&] { MakeExtractionDir(platform, values); }), "Access is denied");
  EXPECT_EQ(values.ExtractionDir, kDir);
}

TEST_F(MakeExtractionDirTest, LinkIsRefusedAndLeftAlone) {
  for (const bool to_folder : {true, false}) {
    // Each pass needs its own fake, since both links take the same path.
    FakePlatform fresh;
    fresh.AddFolder("C:\\TEMP");
    fresh.AddLink(kDir, to_folder);
    ProcessValues fresh_values;
    EXPECT_EQ(MessageOf([&] { MakeExtractionDir(fresh, fresh_values); }),
              "The extraction folder is a link: " + kDir);
    EXPECT_EQ(fresh_values.ExtractionDir, kDir);
    // RemoveDirTree would remove a link given to it, so the check for a link has to come before
    // the removal. An empty journal shows that it does.
    EXPECT_TRUE(fresh.journal.empty());
    EXPECT_EQ(fresh.open_searches, 0);
  }
}

TEST(PathExistsTest, FindsFoldersAndFilesAndClosesTheSearch) {
  FakePlatform platform;
  platform.AddFolder("C:\\A");
  platform.AddFile("C:\\A\\f.txt");
  EXPECT_TRUE(PathExists(platform, "C:\\A"));
  EXPECT_TRUE(PathExists(platform, "C:\\A\\f.txt"));
  EXPECT_FALSE(PathExists(platform, "C:\\B"));
  // Three lookups but two searches: the missing path yields no handle, so there is nothing to
  // close for it.
  EXPECT_EQ(platform.searches_opened, 2);
  EXPECT_EQ(platform.open_searches, 0);
}

class RemoveDirTreeTest : public ::testing::Test {
 protected:
  RemoveDirTreeTest() {
    platform.AddFolder("C:\\TEMP");
    platform.AddFolder(kDir);
  }
  // Gives the text of the exception, or an empty string when the removal went through.
  std::string Remove(const std::string& path = kDir) {
    return MessageOf([&] { RemoveDirTree(platform, path); });
  }
  FakePlatform platform;
};

// A subfolder is emptied and removed in the middle of its parent's listing, between a.txt and
// c.txt, and not put off until the end.
TEST_F(RemoveDirTreeTest, SubfolderGoesWhenItsEntryComesUp) {
  platform.AddFile(kDir + "\\a.txt");
  platform.AddFolder(kDir + "\\b");
  platform.AddFile(kDir + "\\b\\inner.txt");
  platform.AddFile(kDir + "\\c.txt");
  EXPECT_EQ(Remove(), "");
  EXPECT_EQ(Removals(platform), (std::vector<std::string>{
                                    "delete " + kDir + "\\a.txt", "delete " + kDir + "\\b\\inner.txt",
                                    "rmdir " + kDir + "\\b", "delete " + kDir + "\\c.txt", "rmdir " + kDir}));
  EXPECT_FALSE(platform.Has(kDir));
  EXPECT_TRUE(platform.Has("C:\\TEMP"));
  EXPECT_EQ(platform.searches_closed, platform.searches_opened);
  EXPECT_EQ(platform.open_searches, 0);
}

struct AttributeCase {
  std::uint32_t attributes;
  // Whether an "attrib" line with 128 must come before the delete.
  bool made_normal;
};

void PrintTo(const AttributeCase& c, std::ostream* os) {
  std::string names;
  // The elements of the braced list must have one type, so 0x20 is written as std::uint32_t; a
  // plain int would make a different pair and not compile.
  for (const auto& [bit, name] :
       {std::pair{kAttrReadOnly, "read-only"}, std::pair{kAttrHidden, "hidden"},
        std::pair{kAttrSystem, "system"}, std::pair{std::uint32_t{0x20}, "archive"}}) {
    if ((c.attributes & bit) != 0) names += names.empty() ? name : std::string(" ") + name;
  }
  *os << (names.empty() ? "no attributes" : names) << (c.made_normal ? ", made normal first" : ", kept");
}

class RemoveAttributesTest : public RemoveDirTreeTest, public ::testing::WithParamInterface<AttributeCase> {};

// A protected file gives three lines: attrib, delete, rmdir. With the archive attribute alone, or
// none, the attrib line must be missing.
TEST_P(RemoveAttributesTest, ProtectedFilesAreMadeNormalFirst) {
  const std::string file = kDir + "\\f.dat";
  platform.AddFile(file, "x", GetParam().attributes);
  EXPECT_EQ(Remove(), "");
  std::vector<std::string> expected;
  if (GetParam().made_normal) expected.push_back("attrib " + file + " 128");
  expected.push_back("delete " + file);
  expected.push_back("rmdir " + kDir);
  EXPECT_EQ(Removals(platform), expected);
}

INSTANTIATE_TEST_SUITE_P(Attributes, RemoveAttributesTest,
                         ::testing::Values(AttributeCase{0, false}, AttributeCase{0x20, false},  // archive
                                           AttributeCase{kAttrReadOnly, true},
                                           AttributeCase{kAttrHidden, true}, AttributeCase{kAttrSystem, true},
                                           AttributeCase{kAttrReadOnly | kAttrHidden | kAttrSystem | 0x20,
                                                         true}));

TEST_F(RemoveDirTreeTest, ReadOnlyFolderIsNotMadeNormal) {
  platform.AddFolder(kDir + "\\ro", kAttrReadOnly);
  EXPECT_EQ(Remove(), "RemoveDir: Access is denied");
  // The journal records the attempt, although the folder is still there. No attrib line comes
  // before it, and the parent's rmdir is not reached.
  EXPECT_EQ(Removals(platform), std::vector<std::string>{"rmdir " + kDir + "\\ro"});
  EXPECT_TRUE(platform.Has(kDir + "\\ro"));
}

// 1.txt is gone when 2.txt refuses. The exception then leaves both the listing of "a" and that of
// its parent, so 3.txt, z.txt and the folders stay.
TEST_F(RemoveDirTreeTest, UndeletableFileStopsTheRemovalThere) {
  platform.AddFolder(kDir + "\\a");
  platform.AddFile(kDir + "\\a\\1.txt");
  platform.AddFile(kDir + "\\a\\2.txt");
  platform.AddFile(kDir + "\\a\\3.txt");
  platform.AddFile(kDir + "\\z.txt");
  platform.refuse_delete.insert(kDir + "\\a\\2.txt");
  EXPECT_EQ(Remove(), "DeleteFile: Access is denied");
  EXPECT_FALSE(platform.Has(kDir + "\\a\\1.txt"));
  EXPECT_TRUE(platform.Has(kDir + "\\a\\3.txt"));
  EXPECT_TRUE(platform.Has(kDir + "\\z.txt"));
  EXPECT_TRUE(platform.Has(kDir));
  // Each listing, the failing one's parent included, was closed once.
  EXPECT_EQ(platform.searches_opened, platform.searches_closed);
  EXPECT_EQ(platform.open_searches, 0);
}

TEST_F(RemoveDirTreeTest, MissingFolderFailsWithRemoveDir) {
  // A listing that finds nothing is passed over, so the error comes from the rmdir at the end, as
  // the prefix shows.
  EXPECT_EQ(Remove(kDir + "\\none"), "RemoveDir: The system cannot find the file specified");
}

TEST_F(RemoveDirTreeTest, EmptyPathBeepsThreeTimesAndTouchesNothing) {
  platform.AddFile("C:\\TEMP\\keep.txt");
  // An empty path followed by a backslash would name the root of the current drive, so the call
  // has to return before it builds a search pattern.
  EXPECT_EQ(Remove(""), "");
  EXPECT_EQ(platform.journal, std::vector<std::string>(3, "beep 4294967295"));
  EXPECT_TRUE(platform.search_patterns.empty());
}

// The kind of link decides the call: rmdir for a link to a folder, delete for one to a file. A
// pattern containing "link\" would mean that the target had been listed.
TEST_F(RemoveDirTreeTest, LinksInsideAreRemovedNotFollowed) {
  platform.AddLink(kDir + "\\dirlink", true);
  platform.AddLink(kDir + "\\filelink", false);
  EXPECT_EQ(Remove(), "");
  EXPECT_EQ(Removals(platform), (std::vector<std::string>{"rmdir " + kDir + "\\dirlink",
                                                          "delete " + kDir + "\\filelink", "rmdir " + kDir}));
  for (const std::string& pattern : platform.search_patterns)
    EXPECT_EQ(pattern.find("link\\"), std::string::npos);
}

TEST_F(RemoveDirTreeTest, LinkAtTheTopIsRemovedItself) {
  platform.AddLink("C:\\TEMP\\~link.exe", true);
  EXPECT_EQ(Remove("C:\\TEMP\\~link.exe"), "");
  EXPECT_EQ(Removals(platform), std::vector<std::string>{"rmdir C:\\TEMP\\~link.exe"});
  // One search for the path itself tells that it is a link; a second pattern would mean that its
  // contents were listed.
  EXPECT_EQ(platform.search_patterns, std::vector<std::string>{"C:\\TEMP\\~link.exe"});
}

}  // namespace
}  // namespace sfx::test
