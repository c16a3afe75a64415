// A run of a package with a content table: its code page for the texts and names, a table that
// does not fit stopping the run before the question, each file checked, and enough room first.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "installer/free_space.h"
#include "installer/installation.h"
#include "package/format.h"
#include "support/fake_platform.h"
#include "support/package_bytes.h"

namespace sfx::test {
namespace {

// The folder the run is expected to extract into: the package's file name with a tilde before it,
// below the temporary folder.
const std::string kDir = "C:\\TEMP\\~pkg.exe";
constexpr std::uint64_t kStamp = 0x01D9000000000000ull;
constexpr std::uint64_t kMegabyte = 1 << 20;
const std::string kProgram = "MZ program";
// Its 7 bytes enter the sums of the free space cases, so another length here would shift their
// limits.
const std::string kReadme = "read me";

// A UTF-8 package: Greek caption, Cyrillic prompt, a Japanese folder and a setup program whose
// name holds a character beyond the BMP.
const std::string kCaption = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC";
const std::string kPrompt =
    "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB8\xD1\x82\xD1\x8C?";
// The first character takes four bytes in UTF-8 and a surrogate pair in UTF-16, so a conversion
// that handles single units only would spoil the name. The escape ends at the "s", which is no hex
// digit.
const std::string kSetup = "\xF0\x9F\x93\xA6setup.exe";
const std::string kReadmeName = "\xE6\x97\xA5\xE6\x9C\xAC\\readme.txt";

class ContentTableRun : public ::testing::Test {
 protected:
  // Builds a sound package that each test then spoils or alters in one respect. The setup program
  // is stored as a compressed stream and the read-me as plain bytes, while the table is made from
  // the extracted contents of both. The folder is listed at the moment the setup program starts,
  // because cleaning up can remove it before the run returns.
  ContentTableRun() {
    platform.AddFolder("C:");
    platform.AddFolder("C:\\TEMP");
    platform.AddText(kPromptId, kPrompt);
    platform.AddText(kCaptionId, kCaption);
    platform.AddText(kSetupNameId, kSetup);
    platform.AddResource(FilesType(), 1000, Entry(kSetup, kStamp, LiteralStream(kProgram)));
    platform.AddResource(FilesType(), 1001, Entry(kReadmeName, kStamp, kReadme));
    SetTable(TableBytes(kCodePageUtf8, {{1000, kProgram}, {1001, kReadme}}));
    platform.on_start = [this](FakePlatform& p) { at_start = p.Below(kDir); };
  }

  // Tests call this again to put their own table in place of the one from the constructor; it must
  // happen before Run.
  void SetTable(const std::string& bytes) { platform.AddResource(RcData(), kContentTableId, bytes); }

  // The run can end by returning its code or by throwing ExitRequest from deeper down; both come
  // out as one exit code here.
  std::uint32_t Run() {
    try {
      return ProgramEntry(platform);
    } catch (const ExitRequest& exit) {
      return exit.code;
    }
  }

  // Whether anything was made or written on disk.
  bool AnythingMade() const {
    for (const std::string& line : platform.journal) {
      // Searching backwards from position 0 can match only at the start, so these words inside a
      // path do not count. Deletions count too, which also shows that nothing from before was
      // removed.
      if (line.rfind("mkdir ", 0) == 0 || line.rfind("create ", 0) == 0 || line.rfind("delete ", 0) == 0)
        return true;
    }
    return false;
  }

  FakePlatform platform;
  // Stays empty if the setup program was never started.
  std::vector<std::string> at_start;
};

TEST_F(ContentTableRun, TextsAndNamesAreReadByTheTablesCodePage) {
  EXPECT_EQ(Run(), kExitSuccess);
  ASSERT_EQ(platform.messages.size(), 1u);
  EXPECT_EQ(platform.messages[0].text, kPrompt);
  EXPECT_EQ(platform.messages[0].caption, kCaption);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].command_line, kDir + "\\" + kSetup + " C:\\Downloads");
  // The listing is in byte order: the folder's name begins with E6 and so comes before the setup
  // program's F0.
  EXPECT_EQ(at_start, (std::vector<std::string>{kDir + "\\\xE6\x97\xA5\xE6\x9C\xAC",
                                                kDir + "\\" + kReadmeName, kDir + "\\" + kSetup}));
  // Without this the loop below would pass even if no code page had ever been asked for.
  ASSERT_FALSE(platform.code_pages_asked.empty());
  for (const unsigned codepage : platform.code_pages_asked) EXPECT_EQ(codepage, kCodePageUtf8);
}

// The texts and names are replaced by ones that code page 1252 can read, while the contents stay
// the same and still fit the table. Byte E9 is an accented e there and becomes C3 A9 in the UTF-8
// paths of the fake disk.
TEST_F(ContentTableRun, SingleByteCodePageOfTheTableIsUsedWhateverTheSystemsIs) {
  platform.AddText(kCaptionId, "Caf\xE9");
  platform.AddText(kPromptId, "");
  SetTable(TableBytes(1252, {{1000, kProgram}, {1001, kReadme}}));
  platform.AddText(kSetupNameId, "setup.exe");
  platform.AddResource(FilesType(), 1000, Entry("setup.exe", kStamp, LiteralStream(kProgram)));
  platform.AddResource(FilesType(), 1001, Entry("\xE9t\xE9.txt", kStamp, kReadme));
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(at_start, (std::vector<std::string>{kDir + "\\setup.exe", kDir + "\\\xC3\xA9t\xC3\xA9.txt"}));
  for (const unsigned codepage : platform.code_pages_asked) EXPECT_EQ(codepage, 1252u);
}

// E9 announces a three-byte sequence in UTF-8, but a backslash follows, so the name cannot be
// decoded. The message shows U+FFFD (EF BF BD) in its place. It is the second box, after the
// question, yet still before the first write.
TEST_F(ContentTableRun, NameThatIsNoUtf8IsRefusedLikeAnyInvalidName) {
  platform.AddResource(FilesType(), 1001, Entry("r\xE9\\readme.txt", kStamp, kReadme));
  EXPECT_EQ(Run(), kExitFailure);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].text,
            "Invalid file name in package: r\xEF\xBF\xBD\\readme.txt\nSetup failed.");
  EXPECT_FALSE(AnythingMade());
}

// A table that does not fit the package: the message before the question, nothing made.
struct MisfitCase {
  std::string label;
  // A function, so the table is built when its test runs and not while the list of cases is set
  // up.
  std::function<std::string()> table;
  std::string caption;  // of the failure box: the package's, once the texts could be read
};

void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.label; }

// Takes the parameter from WithParamInterface because ContentTableRun is already a Test;
// TestWithParam would bring in a second Test base.
class MisfitTableTest : public ContentTableRun, public ::testing::WithParamInterface<MisfitCase> {};

// A folder with a file from an earlier run lies ready, so the test also notices a run that clears
// the old folder before it has checked the table.
TEST_P(MisfitTableTest, StopsTheRunBeforeTheQuestion) {
  platform.AddFolder(kDir);
  platform.AddFile(kDir + "\\earlier.txt", "from an earlier run");
  SetTable(GetParam().table());
  EXPECT_EQ(Run(), kExitFailure);
  ASSERT_EQ(platform.messages.size(), 1u) << "no question";
  EXPECT_EQ(platform.messages[0].text, "The content table of this package is damaged.\nSetup failed.");
  EXPECT_EQ(platform.messages[0].caption, GetParam().caption);
  EXPECT_EQ(platform.messages[0].style, kMbOk | kMbIconStop);
  EXPECT_FALSE(AnythingMade());
  EXPECT_EQ(platform.Below(kDir), std::vector<std::string>{kDir + "\\earlier.txt"});
}

std::string Good() { return TableBytes(kCodePageUtf8, {{1000, kProgram}, {1001, kReadme}}); }

// Changes one byte of the good table; the position must lie inside it, as the index is not
// checked.
std::string Patched(std::size_t at, char value) {
  std::string bytes = Good();
  bytes[at] = value;
  return bytes;
}

// The caption shows how far the run got. When the header or its code page is refused, the texts
// cannot be read yet and the box says "Package"; when only the entries do not fit, the code page
// is already known and the package's own caption appears.
INSTANTIATE_TEST_SUITE_P(
    Tables, MisfitTableTest,
    ::testing::Values(
        MisfitCase{"UnknownSignature", [] { return Patched(0, 's'); }, "Package"},
        MisfitCase{"LaterVersion", [] { return Patched(4, 2); }, "Package"},
        MisfitCase{"CutShort", [] { return Good().substr(0, kTableHeaderSize + 5); }, "Package"},
        MisfitCase{"CodePageTheSystemDoesNotKnow",
                   [] {
                     return TableBytes(12345, {{1000, kProgram}, {1001, kReadme}});
                   },
                   "Package"},
        MisfitCase{"EntryMissing",
                   [] {
                     return TableBytes(kCodePageUtf8, {{1000, kProgram}});
                   },
                   kCaption},
        MisfitCase{"EntryNotInThePackage",
                   [] {
                     return TableBytes(kCodePageUtf8, {{1000, kProgram}, {1001, kReadme}, {1002, ""}});
                   },
                   kCaption},
        MisfitCase{"SizeNoStoredFileCouldHave",
                   [] {
                     std::string bytes = Good();
                     // The size is a little-endian number of eight bytes at offset 8 of a record.
                     // Byte 15 of the second record is thus its highest byte, and a 1 there adds
                     // 2^56 to the 7 bytes of the read-me.
                     bytes[kTableHeaderSize + kTableRecordSize + 15] = 0x01;  // 2^56 bytes of readme
                     return bytes;
                   },
                   kCaption},
        MisfitCase{"SizeNoCompressedStreamCouldGive",
                   [] {
                     std::string bytes = Good();
                     // Byte 5 of the first record's size counts in units of 2^40, so 0x10 adds 16
                     // * 2^40 = 2^44.
                     bytes[kTableHeaderSize + 8 + 5] = 0x10;  // 2^44 bytes of setup program
                     return bytes;
                   },
                   kCaption}),
    [](const auto& info) { return info.param.label; });

// The failure shows only in the exit code, since a quiet run may open neither the question nor the
// failure box.
TEST_F(ContentTableRun, QuietRunWithAMisfitTableEndsWithOneAndShowsNothing) {
  platform.command_line = "\"C:\\Downloads\\pkg.exe\" /q";
  SetTable(Patched(0, 's'));
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_FALSE(AnythingMade());
}

TEST_F(ContentTableRun, DamagedFileStopsTheRunBeforeTheSetupProgramAndTheFolderGoes) {
  // As long as the original "read me", so a comparison of sizes alone would miss the damage and
  // the content itself has to be checked.
  platform.AddResource(FilesType(), 1001, Entry(kReadmeName, kStamp, "read mE"));
  EXPECT_EQ(Run(), kExitFailure);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].text,
            "A file in this package is damaged: " + kReadmeName + "\nSetup failed.");
  EXPECT_TRUE(platform.started.empty());
  EXPECT_FALSE(platform.Has(kDir));
}

TEST_F(ContentTableRun, DamagedFileWithSlashTKeepsTheFolder) {
  platform.command_line = "\"C:\\Downloads\\pkg.exe\" /t";
  // Four bytes where the table has seven, so here the length already gives the damage away. The
  // damaged file is expected to remain, because "/t" turns the cleaning up off.
  platform.AddResource(FilesType(), 1001, Entry(kReadmeName, kStamp, "read"));
  EXPECT_EQ(Run(), kExitFailure);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(platform.Has(kDir + "\\" + kReadmeName));
}

// The free space of the temporary folder's volume against the sum of the table's sizes.
struct FreeSpaceCase {
  std::string label;
  std::uint64_t program_size;  // the setup program's size once extracted
  // No value means that the system cannot tell the free space; the run then goes on as if there
  // were enough.
  std::optional<std::uint64_t> free;
  std::string temp;     // as the system reports it
  std::string failure;  // empty: the run goes on
};

void PrintTo(const FreeSpaceCase& c, std::ostream* os) { *os << c.label; }

class FreeSpaceTest : public ContentTableRun, public ::testing::WithParamInterface<FreeSpaceCase> {};

TEST_P(FreeSpaceTest, IsCheckedBeforeAnythingIsWritten) {
  const FreeSpaceCase& c = GetParam();
  const std::string program(static_cast<std::size_t>(c.program_size), 'p');
  // Stream and table are both made from the same new contents, so the package stays sound and only
  // the lack of space can stop the run.
  platform.AddResource(FilesType(), 1000, Entry(kSetup, kStamp, LiteralStream(program)));
  SetTable(TableBytes(kCodePageUtf8, {{1000, program}, {1001, kReadme}}));
  platform.AddFolder("D:");
  platform.temp_path = c.temp;
  platform.free_space = c.free;
  const std::uint32_t code = Run();
  EXPECT_EQ(platform.free_space_asked, std::vector<std::string>{c.temp});
  // With 3 MB free, a program of 3 MB - 7 bytes and the 7 of the read-me fit exactly and the run
  // succeeds. One byte more gives 3 MB + 1 needed, which the message rounds up to 4 MB.
  if (c.failure.empty()) {
    EXPECT_EQ(code, kExitSuccess);
    EXPECT_EQ(platform.started.size(), 1u);
    return;
  }
  EXPECT_EQ(code, kExitFailure);
  ASSERT_EQ(platform.messages.size(), 2u);
  EXPECT_EQ(platform.messages[1].text, c.failure + "\nSetup failed.");
  EXPECT_FALSE(AnythingMade());
}

// The files need the setup program's size and the 7 bytes of the read-me.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FreeSpaceTest,
    ::testing::Values(FreeSpaceCase{"ExactlyEnough", 3 * kMegabyte - 7, 3 * kMegabyte, "C:\\TEMP\\", ""},
                      FreeSpaceCase{"OneByteShortRoundsNeededUpAndFreeDown", 3 * kMegabyte - 6, 3 * kMegabyte,
                                    "C:\\TEMP\\",
                                    "Not enough free space in C:\\TEMP: 4 MB needed, 3 MB free"},
                      FreeSpaceCase{"LessThanAMegabyteFree", 100, 50, "C:\\TEMP\\",
                                    "Not enough free space in C:\\TEMP: 1 MB needed, 0 MB free"},
                      FreeSpaceCase{"TemporaryFolderAtADrivesRoot", 5 * kMegabyte, 2 * kMegabyte + 5, "D:\\",
                                    "Not enough free space in D:\\: 6 MB needed, 2 MB free"},
                      FreeSpaceCase{"SystemCannotTell", 1000, std::nullopt, "C:\\TEMP\\", ""}),
    [](const auto& info) { return info.param.label; });

TEST_F(ContentTableRun, WithoutATableTheAnsiCodePageReadsAndNoSpaceIsChecked) {
  platform.RemoveResource(RcData(), kContentTableId);
  // Would stop the run at once if the space were checked, so success shows that the check depends
  // on the table.
  platform.free_space = 0;
  EXPECT_EQ(Run(), kExitSuccess);
  EXPECT_EQ(platform.started.size(), 1u);
  EXPECT_TRUE(platform.free_space_asked.empty());
  for (const unsigned codepage : platform.code_pages_asked) EXPECT_EQ(codepage, kAnsiCodePage);
}

// An exact multiple is not rounded further: 1 MB needed stays 1, and one byte more makes it 2,
// while 5 MB and 1048575 bytes free still count as 5. The last pair needs 64-bit sizes, as 2^50 /
// 2^20 = 1073741824 and 2^40 / 2^20 = 1048576.
TEST(FreeSpaceMessageTest, RoundsNeededUpAndFreeDown) {
  EXPECT_EQ(FreeSpaceMessage("C:\\T", 0, 0), "Not enough free space in C:\\T: 0 MB needed, 0 MB free");
  EXPECT_EQ(FreeSpaceMessage("C:\\T", kMegabyte, kMegabyte - 1),
            "Not enough free space in C:\\T: 1 MB needed, 0 MB free");
  EXPECT_EQ(FreeSpaceMessage("C:\\T", kMegabyte + 1, 5 * kMegabyte + kMegabyte - 1),
            "Not enough free space in C:\\T: 2 MB needed, 5 MB free");
  EXPECT_EQ(FreeSpaceMessage("C:\\T", 1ull << 50, 1ull << 40),
            "Not enough free space in C:\\T: 1073741824 MB needed, 1048576 MB free");
}

}  // namespace
}  // namespace sfx::test
