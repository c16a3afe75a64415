/*
 * Checks how paths are split into folder and name, how a path is shortened by one folder at a
 * time, and how the missing folders above a file are created. The splitting and shortening tests
 * compare plain strings from tables. The folder creation tests set up a fake file system, run one
 * or two calls and then read the fake's journal, which shows the attempts and their order whether
 * or not they succeeded.
 */
#include "package/path.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

struct PartsCase {
  std::string path, folder, name, directory;
};

void PrintTo(const PartsCase& c, std::ostream* os) { *os << Quoted(c.path); }

class PathPartsTest : public ::testing::TestWithParam<PartsCase> {};

TEST_P(PathPartsTest, SplitsAtLastBackslashOrColon) {
  const PartsCase& c = GetParam();
  EXPECT_EQ(FolderPart(c.path), c.folder);
  EXPECT_EQ(NamePart(c.path), c.name);
  EXPECT_EQ(FileDirectory(c.path), c.directory);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathPartsTest,
    ::testing::Values(PartsCase{"C:\\pkg.exe", "C:\\", "pkg.exe", "C:\\"},
                      PartsCase{"C:\\Downloads\\pkg.exe", "C:\\Downloads\\", "pkg.exe", "C:\\Downloads"},
                      PartsCase{"C:pkg.exe", "C:", "pkg.exe", "C:"}, PartsCase{"pkg.exe", "", "pkg.exe", ""},
                      PartsCase{"\\\\server\\share\\pkg.exe", "\\\\server\\share\\", "pkg.exe",
                                "\\\\server\\share"},
                      PartsCase{"\\\\pkg.exe", "\\\\", "pkg.exe", "\\\\"},
                      PartsCase{"C:\\A\\", "C:\\A\\", "", "C:\\A"},
                      PartsCase{"C:\\A B\\x.y.exe", "C:\\A B\\", "x.y.exe", "C:\\A B"}));

struct FolderCase {
  std::string path, folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << Quoted(c.path); }

class TPathFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TPathFolderTest, EndsWithBackslash) {
  FakePlatform platform;
  EXPECT_EQ(TPath(platform, GetParam().path).Folder(), GetParam().folder);
}

// The result has a closing backslash even when the path has none to offer: C: becomes C:\, and a
// bare file name gives a lone backslash.
INSTANTIATE_TEST_SUITE_P(Paths, TPathFolderTest,
                         ::testing::Values(FolderCase{"C:\\A\\F.DAT", "C:\\A\\"},
                                           FolderCase{"C:\\A\\", "C:\\A\\"}, FolderCase{"C:", "C:\\"},
                                           FolderCase{"C:\\", "C:\\"}, FolderCase{"F.DAT", "\\"}));

struct UpCase {
  std::string path;
  // The expected return value of Up; when it is false, the path must come out unchanged.
  bool moved;
  std::string after;
};

void PrintTo(const UpCase& c, std::ostream* os) {
  *os << Quoted(c.path) << (c.moved ? " goes up" : " stays");
}

class TPathUpTest : public ::testing::TestWithParam<UpCase> {};

TEST_P(TPathUpTest, DropsInnermostFolderKeepingName) {
  FakePlatform platform;
  TPath path(platform, GetParam().path);
  EXPECT_EQ(path.Up(), GetParam().moved);
  EXPECT_EQ(path.Path, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(Paths, TPathUpTest,
                         ::testing::Values(UpCase{"C:\\A\\B\\", true, "C:\\A\\"},
                                           UpCase{"C:\\A\\", true, "C:\\"},
                                           UpCase{"C:\\A\\B\\F.DAT", true, "C:\\A\\F.DAT"},
                                           UpCase{"C:\\", false, "C:\\"}, UpCase{"D:x", false, "D:x"},
                                           // Tops that are no drive root still end the walk.
                                           UpCase{"~pkg.exe\\", false, "~pkg.exe\\"},
                                           UpCase{"\\", false, "\\"}, UpCase{"F.DAT", false, "F.DAT"},
                                           UpCase{"\\\\server\\share\\", true, "\\\\server\\"}));

// Collects the folders the code tried to create, in call order. The fake writes its journal entry
// before it decides the outcome, so refused and failed attempts are in the list too.
std::vector<std::string> MakeDirectoryCalls(const FakePlatform& platform) {
  std::vector<std::string> calls;
  for (const std::string& line : platform.journal) {
    // Asking rfind to search from position 0 makes it a test for the start of the line, and 6 is
    // the length of "mkdir " with its blank.
    if (line.rfind("mkdir ", 0) == 0) calls.push_back(line.substr(6));
  }
  return calls;
}

TEST(ForceFileFoldersTest, CreatesMissingFoldersParentFirst) {
  FakePlatform platform;
  platform.AddFolder("C:");
  platform.AddFolder("C:\\TEMP");
  platform.AddFolder("C:\\TEMP\\~pkg.exe");
  ForceFileFolders(platform, "C:\\TEMP\\~pkg.exe\\A\\B\\F.DAT");
  // The order matters: the fake, like Windows, creates one level per call and refuses a folder
  // whose parent is missing.
  EXPECT_EQ(MakeDirectoryCalls(platform),
            (std::vector<std::string>{"C:\\TEMP\\~pkg.exe\\A\\", "C:\\TEMP\\~pkg.exe\\A\\B\\"}));
  EXPECT_TRUE(platform.Node("C:\\TEMP\\~pkg.exe\\A\\B").directory);
  // A search that is never closed would leave this count above zero.
  EXPECT_EQ(platform.open_searches, 0);
}

TEST(ForceFileFoldersTest, CreatesNothingWhenEveryFolderExists) {
  FakePlatform platform;
  platform.AddFolder("C:\\TEMP");
  platform.AddFolder("C:\\TEMP\\A");
  ForceFileFolders(platform, "C:\\TEMP\\A\\F.DAT");
  ForceFileFolders(platform, "C:\\TEMP\\G.DAT");
  EXPECT_TRUE(MakeDirectoryCalls(platform).empty());
}

TEST(ForceFileFoldersTest, NeverCreatesOrLooksAboveADriveRoot) {
  FakePlatform platform;  // nothing exists at all, not even C:
  ForceFileFolders(platform, "C:\\A\\F.DAT");
  // The attempt fails in the fake because C: is missing, yet it is in the journal, and no attempt
  // for C: itself follows.
  EXPECT_EQ(MakeDirectoryCalls(platform), std::vector<std::string>{"C:\\A\\"});
  // Existence is looked up from the innermost folder outwards, without the closing backslash, and
  // the drive is the last thing asked for.
  EXPECT_EQ(platform.search_patterns, (std::vector<std::string>{"C:\\A", "C:"}));
}

TEST(ForceFileFoldersTest, AFileWhereAFolderIsNeededEndsTheWalkSilently) {
  FakePlatform platform;
  platform.AddFolder("C:\\TEMP");
  // A exists, but as a file, so it can neither serve as the folder nor be created as one. The walk
  // stops without a mkdir call and without an exception.
  platform.AddFile("C:\\TEMP\\A");
  ForceFileFolders(platform, "C:\\TEMP\\A\\F.DAT");
  EXPECT_TRUE(MakeDirectoryCalls(platform).empty());
}

TEST(ForceFileFoldersTest, RefusedFolderPassesUnnoticed) {
  FakePlatform platform;
  platform.AddFolder("C:\\TEMP");
  platform.refuse_create.insert("C:\\TEMP\\A");
  EXPECT_NO_THROW(ForceFileFolders(platform, "C:\\TEMP\\A\\B\\F.DAT"));
  // B is still tried after A was refused, and fails in turn because its parent is missing. Neither
  // failure raises an exception.
  EXPECT_EQ(MakeDirectoryCalls(platform), (std::vector<std::string>{"C:\\TEMP\\A\\", "C:\\TEMP\\A\\B\\"}));
  EXPECT_FALSE(platform.Has("C:\\TEMP\\A"));
}

TEST(ForceFileFoldersTest, RelativePathWithNothingThereEnds) {
  FakePlatform platform;
  ForceFileFolders(platform, "~pkg.exe\\A\\F.DAT");
  // The first part of a relative path is treated like a root: it is not created, and the walk ends
  // there instead of looking for a parent that does not exist.
  EXPECT_EQ(MakeDirectoryCalls(platform), (std::vector<std::string>{"~pkg.exe\\A\\"}));
}

}  // namespace
}  // namespace sfx::test
