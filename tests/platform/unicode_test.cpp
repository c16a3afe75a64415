#include "platform/unicode.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/printing.h"

namespace sfx::test {
namespace {

// One text in both forms.
struct TextCase {
  std::string what;
  std::u16string utf16;
  std::string utf8;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what << ": " << Quoted(c.utf8); }

class BothFormsTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(BothFormsTest, EachFormGivesTheOtherExactly) {
  const TextCase& c = GetParam();
  EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  const auto back = Utf16FromUtf8(c.utf8);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, c.utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BothFormsTest,
    ::testing::Values(
        TextCase{"empty", u"", ""}, TextCase{"ASCII path", u"C:\\tmp\\x.txt", "C:\\tmp\\x.txt"},
        TextCase{"Latin and Polish", u"C:\\tmp\\\u0141ukasz\\\u00E9t\u00E9",
                 "C:\\tmp\\\xC5\x81ukasz\\\xC3\xA9t\xC3\xA9"},
        TextCase{"Japanese", u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC"},
        TextCase{"the edges of each length", u"\u007F\u0080\u07FF\u0800\uFFFF",
                 "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
        TextCase{"beyond the BMP", u"a\U0001F600b\U0010FFFF",
                 "a\xF0\x9F\x98\x80"
                 "b\xF4\x8F\xBF\xBF"},
        TextCase{"lone high surrogate", std::u16string{u'a', char16_t{0xD83D}, u'b'},
                 "a\xED\xA0\xBD"
                 "b"},
        TextCase{"lone low surrogate at the end", std::u16string{u'x', char16_t{0xDE00}}, "x\xED\xB8\x80"},
        TextCase{"two high surrogates, then a pair",
                 std::u16string{char16_t{0xD800}, char16_t{0xD83D}, char16_t{0xDE00}},
                 "\xED\xA0\x80\xF0\x9F\x98\x80"},
        TextCase{"low surrogate before a high one", std::u16string{char16_t{0xDC00}, char16_t{0xD800}},
                 "\xED\xB0\x80\xED\xA0\x80"},
        TextCase{"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3)}));

struct InvalidCase {
  std::string what;
  std::string bytes;
};

void PrintTo(const InvalidCase& c, std::ostream* os) { *os << c.what << ": " << Quoted(c.bytes); }

class InvalidUtf8Test : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidUtf8Test, IsRefused) { EXPECT_FALSE(Utf16FromUtf8(GetParam().bytes).has_value()); }

INSTANTIATE_TEST_SUITE_P(Bytes, InvalidUtf8Test,
                         ::testing::Values(InvalidCase{"a single-byte code page's letter", "caf\xE9"},
                                           InvalidCase{"a continuation byte alone", "\x80"},
                                           InvalidCase{"a lead byte cut short", "ab\xE6\x97"},
                                           InvalidCase{"a lead byte before ASCII", "\xC3("},
                                           InvalidCase{"overlong slash", "\xC0\xAF"},
                                           InvalidCase{"overlong three-byte form", "\xE0\x80\xAF"},
                                           InvalidCase{"past U+10FFFF", "\xF4\x90\x80\x80"},
                                           InvalidCase{"five-byte lead", "\xF8\x88\x80\x80\x80"},
                                           InvalidCase{"a surrogate pair as two three-byte forms",
                                                       "\xED\xA0\xBD\xED\xB8\x80"}));

}  // namespace
}  // namespace sfx::test
