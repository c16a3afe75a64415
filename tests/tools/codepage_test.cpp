// Conversion of the publisher's UTF-8 texts to the package's single-byte code page and back.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "platform/exception.h"
#include "support/exception_message.h"
#include "support/printing.h"
#include "tools/sfxpack/codepage.h"

namespace sfx::test {
namespace {

using pack::CodePage;

// Checks the conversion between UTF-8 and a numbered code page in both directions, the refusals
// and their messages, the parsing of the code page option, and the key under which names differing
// in letter case are equal. Tables of cases feed the parameterized tests, and each case builds its
// own CodePage from the number it carries. In a Conversion the message chooses the path: without
// one, utf8 and bytes must turn into each other; with one, FromUtf8 must fail with exactly that
// text and bytes is not looked at.
struct Conversion {
  const char* name;
  unsigned codepage;
  std::string utf8;
  std::string bytes;  // empty: an error containing message is expected
  std::string message;
};

// GoogleTest finds PrintTo by the type's namespace, so it has to stand beside the struct; a
// failure then shows the case's name instead of a dump of its bytes.
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.name; }

class CodePageConversion : public ::testing::TestWithParam<Conversion> {};

TEST_P(CodePageConversion, ConvertsOrNamesTheCharacter) {
  const Conversion& c = GetParam();
  const CodePage codepage(c.codepage);
  if (c.message.empty()) {
    EXPECT_EQ(codepage.FromUtf8(c.utf8, "caption"), c.bytes);
    // Reading the bytes back catches a pair of tables that disagree: E9 has to give C3 A9 again,
    // not merely be produced from it.
    EXPECT_EQ(codepage.ToUtf8(c.bytes), c.utf8) << "and back";
    return;
  }
  // The whole message is compared, including the word passed as second argument, which it starts
  // with.
  EXPECT_EQ(MessageOf([&] { codepage.FromUtf8(c.utf8, "caption"); }), c.message);
}

// The euro sign, U+20AC, shows that the code page decides: it is the byte 80 in 1252 and has no
// place in 437. Malformed input is refused before any question of characters: C3 lacks its second
// byte, C0 AF is a two-byte spelling of the slash 2F, and ED A0 80 would be the surrogate U+D800.
// Names become part of the test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageConversion,
    ::testing::Values(Conversion{"Ascii", 1252, "Setup 1.0", "Setup 1.0", ""},
                      Conversion{"Empty", 1252, "", "", ""},
                      Conversion{"LatinLetters", 1252, "Caf\xC3\xA9 \xC3\x9C", "Caf\xE9 \xDC", ""},
                      Conversion{"EuroSignIn1252", 1252, "\xE2\x82\xAC", "\x80", ""},
                      Conversion{"CyrillicIn1251", 1251, "\xD0\x96", "\xC6", ""},
                      Conversion{"HanIn1252", 1252, "ab\xE4\xB8\xAD", "",
                                 "caption: character U+4E2D cannot be written in code page 1252; --codepage "
                                 "utf-8 can hold every character"},
                      Conversion{"EmojiIn1251", 1251, "\xF0\x9F\x98\x80", "",
                                 "caption: character U+1F600 cannot be written in code page 1251; --codepage "
                                 "utf-8 can hold every character"},
                      Conversion{"EuroSignIn437", 437, "\xE2\x82\xAC", "",
                                 "caption: character U+20AC cannot be written in code page 437; --codepage "
                                 "utf-8 can hold every character"},
                      Conversion{"CutSequence", 1252, "ab\xC3", "", "caption: not valid UTF-8"},
                      Conversion{"OverlongSlash", 1252, "\xC0\xAF", "", "caption: not valid UTF-8"},
                      Conversion{"Surrogate", 1252, "\xED\xA0\x80", "", "caption: not valid UTF-8"},
                      Conversion{"GreekCyrillicJapaneseAndEmojiInUtf8", 65001,
                                 "\xCE\xB1\xD0\x96\xE6\x97\xA5\xF0\x9F\x98\x80",
                                 "\xCE\xB1\xD0\x96\xE6\x97\xA5\xF0\x9F\x98\x80", ""},
                      Conversion{"CutSequenceInUtf8", 65001, "ab\xE6\x97", "", "caption: not valid UTF-8"},
                      Conversion{"SurrogateInUtf8", 65001, "\xED\xB0\x80", "", "caption: not valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The constructor itself throws, so no object ever exists for a number that is not taken.
TEST(CodePage, UnknownCodePageIsRefused) { EXPECT_THROW(CodePage(99999), Exception); }

TEST(CodePage, ByteTheCodePageLacksReadsAsTheControlCharacterOfItsValue) {
  // 0x81, 0x8D, 0x8F, 0x90 and 0x9D have no character in code page 1252; Windows reads them as
  // U+0081 and so on, and two names that differ only there must stay apart.
  const CodePage codepage(1252);
  // U+0081 takes two bytes in UTF-8: C2 carries the upper bits and 81 the lower six.
  EXPECT_EQ(codepage.ToUtf8("hole\x81.txt"), "hole\xC2\x81.txt");
  EXPECT_EQ(codepage.ToUtf8("hole\x8D.txt"), "hole\xC2\x8D.txt");
  EXPECT_EQ(codepage.ToUtf8("\x8F\x90\x9D"), "\xC2\x8F\xC2\x90\xC2\x9D");
  // The way back must give the same byte, or a name read from a package could not be written again
  // unchanged.
  EXPECT_EQ(codepage.FromUtf8("hole\xC2\x8D.txt", "name"), "hole\x8D.txt");
}

struct ByteMapping {
  unsigned codepage;
};

void PrintTo(const ByteMapping& c, std::ostream* os) { *os << "code page " << c.codepage; }

class EveryByte : public ::testing::TestWithParam<ByteMapping> {};

// Takes each byte but NUL to UTF-8 and back. The set holds the characters seen so far, so a second
// byte with the same character makes insert report false.
TEST_P(EveryByte, MapsOneToOneAndBack) {
  const CodePage codepage(GetParam().codepage);
  std::set<std::string> seen;
  // The counter is wider than a byte; an unsigned char would wrap to 0 and never reach 256.
  for (unsigned b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = codepage.ToUtf8(byte);
    EXPECT_TRUE(seen.insert(utf8).second) << "byte " << b << " shares its character";
    EXPECT_EQ(codepage.FromUtf8(utf8, "name"), byte) << "byte " << b;
  }
}

// Some of these code pages, such as 1252 and 1253, leave byte values unassigned. Those must still
// map to something of their own and back.
INSTANTIATE_TEST_SUITE_P(CodePages, EveryByte,
                         ::testing::Values(ByteMapping{1252}, ByteMapping{1250}, ByteMapping{1251},
                                           ByteMapping{1253}, ByteMapping{1257}, ByteMapping{437},
                                           ByteMapping{874}));

TEST(CodePage, Utf8ReadsOnlyValidUtf8AndShowsTheRestAsReplacementCharacters) {
  const CodePage utf8(65001);
  EXPECT_EQ(utf8.Number(), 65001u);
  EXPECT_TRUE(utf8.Reads("\xCE\xB1.txt"));
  EXPECT_TRUE(utf8.Reads(""));
  // In order: E9 starts a three-byte sequence but a letter follows, CE is cut off at the end, C0
  // AF is overlong, ED A0 80 is a surrogate, and F4 90 80 80 would be U+110000, one past the last
  // code point.
  for (const std::string bad : {"\xE9t\xE9.txt", "a\xCE", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
    EXPECT_FALSE(utf8.Reads(bad)) << Quoted(bad);
  }
  // One U+FFFD (EF BF BD) stands for each bad byte, and the t between them survives.
  EXPECT_EQ(utf8.ToUtf8("\xE9t\xE9"), "\xEF\xBF\xBDt\xEF\xBF\xBD");
  EXPECT_TRUE(CodePage(1252).Reads("\xE9t\xE9")) << "every byte means a character there";
}

TEST(CodePage, CodePageOptionTakesUtf8ByNameOrNumber) {
  EXPECT_EQ(pack::ParseCodePage("utf-8"), 65001u);
  EXPECT_EQ(pack::ParseCodePage("UTF-8"), 65001u);
  EXPECT_EQ(pack::ParseCodePage("65001"), 65001u);
  EXPECT_EQ(pack::ParseCodePage("1251"), 1251u);
  // 65536 is one more than 16 bits hold, and 12a shows that a number followed by other text is not
  // read as 12.
  for (const char* bad : {"", "utf8x", "utf", "65536", "-1", "12a"})
    EXPECT_EQ(pack::ParseCodePage(bad), std::nullopt) << bad;
}

TEST(CodePage, MultiByteCodePageIsRefused) {
  // Searching backwards from position 0 can match only at the start, so this is a prefix test; the
  // rest of the list of code pages is left open.
  EXPECT_EQ(MessageOf([] { CodePage(932); })
                .rfind("code page 932 is not UTF-8 nor one of the single-byte code pages "
                       "sfxpack takes: 437, 737, ",
                       0),
            0u);
}

// Two names of one code page that Windows' file system does or does not take for one name.
struct CaseKeyCase {
  std::string what;
  unsigned codepage;
  // Both names are bytes in the code page above, not UTF-8 unless that is 65001.
  std::string a, b;
  bool same;
};

void PrintTo(const CaseKeyCase& c, std::ostream* out) { *out << c.what << " in code page " << c.codepage; }

class CaseKeyTest : public ::testing::TestWithParam<CaseKeyCase> {};

// Only the equality of two keys is checked, so the form of a key may change freely.
TEST_P(CaseKeyTest, IsSharedExactlyByNamesThatDifferInLetterCase) {
  const CodePage codepage(GetParam().codepage);
  EXPECT_EQ(codepage.CaseKey(GetParam().a) == codepage.CaseKey(GetParam().b), GetParam().same);
}

// F7 and D7 differ by 20 hex just as E4 and C4 do, so folding case by flipping that bit would
// wrongly join the division and multiplication signs. FF and 9F are a pair that such a flip would
// miss. In the last case C4 alone is a cut sequence in UTF-8, not the capital letter it is in
// 1252.
INSTANTIATE_TEST_SUITE_P(
    Pairs, CaseKeyTest,
    ::testing::Values(
        CaseKeyCase{"ASCII letters", 1252, "Readme.TXT", "README.txt", true},
        CaseKeyCase{"a-umlaut", 1252, "\xE4nderung", "\xC4NDERUNG", true},
        CaseKeyCase{"s-caron", 1252, "\x9A", "\x8A", true},
        CaseKeyCase{"y-diaeresis", 1252, "\xFF", "\x9F", true},
        CaseKeyCase{"Cyrillic a", 1251, "\xE0\xE1", "\xC0\xC1", true},
        CaseKeyCase{"Greek alpha", 1253, "\xE1", "\xC1", true},
        CaseKeyCase{"different letters", 1252, "a.txt", "b.txt", false},
        CaseKeyCase{"sharp s is not SS", 1252, "\xDF", "SS", false},
        CaseKeyCase{"micro sign is not M", 1252, "\xB5", "M", false},
        CaseKeyCase{"division sign is not multiplication sign", 1252, "\xF7", "\xD7", false},
        CaseKeyCase{"the same byte is another letter in another code page", 1251, "\xE4", "\xC4", true},
        CaseKeyCase{"Greek alpha in UTF-8", 65001, "\xCE\xB1.txt", "\xCE\x91.TXT", true},
        CaseKeyCase{"Cyrillic zhe in UTF-8", 65001, "\xD0\xB6", "\xD0\x96", true},
        CaseKeyCase{"Japanese has no case", 65001, "\xE6\x97\xA5", "\xE6\x9C\xAC", false},
        CaseKeyCase{"UTF-8 a-umlaut is not code page 1252's", 65001, "\xC3\xA4", "\xC4", false}));

}  // namespace
}  // namespace sfx::test
