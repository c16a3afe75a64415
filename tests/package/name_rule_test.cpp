#include "package/name_rule.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/exception.h"
#include "support/exception_message.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

struct NameCase {
  std::string name;
  bool safe;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << Quoted(c.name) << (c.safe ? " is safe" : " is refused");
}

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, RefusesNamesThatLeaveTheFolder) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsSafeEntryName(c.name), c.safe);
  // MessageOf returns an empty string when nothing is thrown, so a check that wrongly lets a
  // refused name through fails the comparison as well.
  if (c.safe) {
    EXPECT_NO_THROW(CheckEntryName(c.name));
  } else {
    EXPECT_EQ(MessageOf([&] { CheckEntryName(c.name); }), "Invalid file name in package: " + c.name)
        << "accepted " << c.name;
  }
}

// Dots matter only at the end of a part: a..b, ...x and .profile go on after their dots and pass.
// Either separator is accepted, a leading blank is allowed, and the last name shows that bytes
// above 0x7F are no reason to refuse.
INSTANTIATE_TEST_SUITE_P(Safe, EntryNameTest,
                         ::testing::Values(NameCase{"setup.exe", true}, NameCase{"SETUP.EXE", true},
                                           NameCase{"A\\B\\F.DAT", true}, NameCase{"A/B.txt", true},
                                           NameCase{".profile", true}, NameCase{"a..b", true},
                                           NameCase{"...x", true}, NameCase{" x", true},
                                           NameCase{"with blank.txt", true},
                                           NameCase{"\xE4\xF6\xFC.txt", true}));

// Covers rooted names, a colon at any place, dot parts, empty parts from doubled or closing
// separators, and parts ending in a dot or blank. A/../x is refused although it would end up
// inside the folder, so parts are judged as written and the path is not resolved first.
INSTANTIATE_TEST_SUITE_P(
    Unsafe, EntryNameTest,
    ::testing::Values(NameCase{"", false}, NameCase{"\\Windows\\x.dll", false}, NameCase{"/etc/x", false},
                      NameCase{"C:x.exe", false}, NameCase{"C:\\x.exe", false},
                      NameCase{"file.txt:stream", false}, NameCase{"..", false}, NameCase{".", false},
                      NameCase{"..\\x.exe", false}, NameCase{"A\\..\\..\\x.exe", false},
                      NameCase{"A/../x", false}, NameCase{"A\\\\B", false}, NameCase{"A\\", false},
                      NameCase{"A/", false}, NameCase{". .\\x", false}, NameCase{"A\\ \\x", false},
                      NameCase{"A\\...", false}, NameCase{"x.", false}, NameCase{" x ", false}));

// Names that Windows would write under another name, or not as a file at all.
struct WindowsNameCase {
  std::string name;
  bool safe;
};

void PrintTo(const WindowsNameCase& c, std::ostream* out) {
  *out << Quoted(c.name) << (c.safe ? " ok" : " refused");
}

class WindowsNameTest : public ::testing::TestWithParam<WindowsNameCase> {};

TEST_P(WindowsNameTest, RefusesDeviceNamesAndTrailingDotsOrBlanks) {
  EXPECT_EQ(IsSafeEntryName(GetParam().name), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(Devices, WindowsNameTest,
                         ::testing::Values(WindowsNameCase{"CON", false}, WindowsNameCase{"prn", false},
                                           WindowsNameCase{"Aux", false}, WindowsNameCase{"NUL.txt", false},
                                           WindowsNameCase{"com1.log", false}, WindowsNameCase{"COM9", false},
                                           WindowsNameCase{"lpt1", false}, WindowsNameCase{"LPT9.a.b", false},
                                           WindowsNameCase{"Aux .x", false}, WindowsNameCase{"nul  ", false},
                                           WindowsNameCase{"sub\\COM1.log", false},
                                           WindowsNameCase{"con\\x.txt", false},
                                           WindowsNameCase{"a/aux/b", false},
                                           WindowsNameCase{"dir\\con.d\\x", false}));

// The console's own names, port 0, and the superscript digits that Windows reads as 1, 2 and 3 (in
// UTF-8, the form every stored name is checked in).
INSTANTIATE_TEST_SUITE_P(
    MoreDevices, WindowsNameTest,
    ::testing::Values(WindowsNameCase{"CONIN$", false}, WindowsNameCase{"conout$", false},
                      WindowsNameCase{"CONIN$.txt", false}, WindowsNameCase{"sub\\Conout$ .x", false},
                      WindowsNameCase{"COM0", false}, WindowsNameCase{"lpt0.log", false},
                      WindowsNameCase{"COM\xC2\xB9", false}, WindowsNameCase{"com\xC2\xB2.txt", false},
                      WindowsNameCase{"COM\xC2\xB3", false}, WindowsNameCase{"LPT\xC2\xB9", false},
                      WindowsNameCase{"a\\lpt\xC2\xB2\\b", false}, WindowsNameCase{"LPT\xC2\xB3 .x", false}));

INSTANTIATE_TEST_SUITE_P(LookAlikes, WindowsNameTest,
                         ::testing::Values(WindowsNameCase{"COM00", true}, WindowsNameCase{"COM10", true},
                                           WindowsNameCase{"CONIN", true}, WindowsNameCase{"CONOUT$x", true},
                                           WindowsNameCase{"COM\xC2\xB9\xC2\xB9", true},
                                           WindowsNameCase{"COM\xE2\x81\xB4", true},
                                           WindowsNameCase{"LPT", true}, WindowsNameCase{"CONSOLE.txt", true},
                                           WindowsNameCase{"NULL", true}, WindowsNameCase{"xnul.txt", true},
                                           WindowsNameCase{"con x", true}, WindowsNameCase{"aux_1.txt", true},
                                           WindowsNameCase{".nul", true},
                                           WindowsNameCase{"dir\\con_d\\..x", true}));

// Windows drops dots and blanks at the end of a name, so "readme." would land on readme. The rule
// holds for folder parts too, while a blank at the start of a part or a dot inside it is kept.
INSTANTIATE_TEST_SUITE_P(TrailingDotsAndBlanks, WindowsNameTest,
                         ::testing::Values(WindowsNameCase{"readme.", false},
                                           WindowsNameCase{"readme ", false},
                                           WindowsNameCase{"dir \\x", false},
                                           WindowsNameCase{"dir.\\x", false},
                                           WindowsNameCase{"a/b./c", false}, WindowsNameCase{"x.. ", false},
                                           WindowsNameCase{"dir\\ x", true}, WindowsNameCase{"a.b", true}));

// Names that one file system folder cannot hold side by side.
struct ClashCase {
  std::string what;
  std::vector<std::string> names;
  // The pair to be reported, with the spelling that comes earlier in the list first; empty when
  // the list is acceptable.
  std::optional<std::pair<std::string, std::string>> clash;
};

void PrintTo(const ClashCase& c, std::ostream* out) { *out << c.what; }

// Capitals of ASCII letters and of the accented letters of code page 1252 (0xE0 to 0xFE but 0xF7).
std::string Upper1252(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    // Where char is signed, 0xE0 and above are negative and would miss both ranges below, hence
    // the unsigned value.
    const auto u = static_cast<unsigned char>(c);
    // In both ranges the capital lies 0x20 lower, so 0xE4 becomes 0xC4. 0xF7 is the division sign,
    // and 0xFF would land on 0xDF, which is another letter, so both are left alone.
    if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7)) c = static_cast<char>(u - 0x20);
  }
  return key;
}

class CaseClashTest : public ::testing::TestWithParam<ClashCase> {};

TEST_P(CaseClashTest, FindsTheFirstPairInListOrder) {
  const ClashCase& c = GetParam();
  EXPECT_EQ(FindCaseClash(c.names, Upper1252), c.clash);
  try {
    CheckNoCaseClash(c.names, Upper1252);
    // Reached only when the check returned, so a case that expects a clash fails at this point.
    EXPECT_FALSE(c.clash) << "accepted";
  } catch (const Exception& e) {
    // Has to be an ASSERT, because the next statement reads the pair and that is undefined on an
    // empty optional.
    ASSERT_TRUE(c.clash) << e.Message();
    EXPECT_EQ(e.Message(),
              "Two files in the package have the same name: " + c.clash->first + " and " + c.clash->second);
  }
}

// An exact repeat is no clash; it takes two spellings with the same folded key. In b, a, A, B the
// name A is the first to meet an earlier one, so a and A are reported although b comes before
// them. Whole paths are compared: Data\a.txt and data\b.txt may stand together even though their
// folder parts differ in case.
INSTANTIATE_TEST_SUITE_P(
    Lists, CaseClashTest,
    ::testing::Values(
        ClashCase{"distinct names", {"setup.exe", "readme.txt", "data\\readme.txt"}, std::nullopt},
        ClashCase{"one name twice is no clash", {"order.txt", "setup.exe", "order.txt"}, std::nullopt},
        ClashCase{"ASCII letters",
                  {"setup.exe", "Readme.txt", "readme.txt"},
                  std::pair{"Readme.txt", "readme.txt"}},
        ClashCase{"accented letters",
                  {"\xC4nderung.txt", "setup.exe", "\xE4nderung.txt"},
                  std::pair{"\xC4nderung.txt", "\xE4nderung.txt"}},
        ClashCase{"a folder part",
                  {"Data\\a.txt", "data\\b.txt", "DATA\\A.TXT"},
                  std::pair{"Data\\a.txt", "DATA\\A.TXT"}},
        ClashCase{"the first pair wins", {"b", "a", "A", "B"}, std::pair{"a", "A"}},
        ClashCase{"the spelling met first is named", {"x", "x", "X", "X"}, std::pair{"x", "X"}},
        ClashCase{"letters the rule leaves alone", {"\xF7.txt", "\xD7.txt", "\xDF", "\xFF"}, std::nullopt}));

// A file where another entry needs a folder.
struct FolderCase {
  std::string what;
  std::vector<std::string> names;
  std::optional<std::string> file;  // the first name another one needs as a folder
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.what; }

class FileNeededAsFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FileNeededAsFolderTest, FindsTheFirstInListOrder) {
  EXPECT_EQ(FindFileNeededAsFolder(GetParam().names, Upper1252), GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FileNeededAsFolderTest,
    ::testing::Values(FolderCase{"a file before the entry inside it", {"setup.exe", "a", "a\\b.txt"}, "a"},
                      FolderCase{"a file after the entry inside it", {"a\\b.txt", "a"}, "a"},
                      FolderCase{"a folder deeper down", {"x\\y\\z\\f", "x\\y"}, "x\\y"},
                      FolderCase{"another letter case", {"Docs", "docs\\a.txt"}, "Docs"},
                      FolderCase{"the other separator", {"x/y", "x\\y\\z", "x/y/z/w"}, "x/y"},
                      FolderCase{"the first of two in list order", {"b", "a", "a\\1", "b\\1"}, "b"},
                      FolderCase{
                          "names that only begin alike", {"ab", "a\\b", "a.txt", "a b\\c"}, std::nullopt},
                      FolderCase{"one name twice", {"order.txt", "order.txt"}, std::nullopt},
                      FolderCase{"folders only", {"d\\a", "d\\b", "d\\e\\f"}, std::nullopt}));

}  // namespace
}  // namespace sfx::test
