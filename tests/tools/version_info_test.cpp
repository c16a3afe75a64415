// Version numbers as typed, and the VS_VERSIONINFO resource read back block by block.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/exception.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/printing.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/version_info.h"

namespace sfx::test {
namespace {

using namespace pack;

// Checks how version texts are parsed and how the version resource is laid out. Tables of good and
// bad texts go through ParseVersion, and refusals are compared by their whole message. For the
// layout, Sample feeds VersionInfoBytes, ReadBlock turns the resulting bytes into a tree of Block
// values, and the test walks that tree from the root down to the strings and the translation. A
// last table holds strings that VersionInfoBytes must refuse.
struct GoodVersion {
  const char* text;
  std::array<std::uint16_t, 4> parts;
};

void PrintTo(const GoodVersion& c, std::ostream* os) { *os << Quoted(c.text); }

class VersionParse : public ::testing::TestWithParam<GoodVersion> {};

TEST_P(VersionParse, GivesFourNumbers) {
  const VersionNumber v = ParseVersion(GetParam().text, "--file-version");
  EXPECT_EQ(v.parts, GetParam().parts);
  // The text stays as typed while missing parts become zero: "2.1" gives 2, 1, 0, 0 but keeps the
  // text "2.1". A leading zero does not mean octal, so "010.2" gives 10, not 8.
  EXPECT_EQ(v.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, VersionParse,
    ::testing::Values(GoodVersion{"2.1.0.0", {2, 1, 0, 0}}, GoodVersion{"2.1", {2, 1, 0, 0}},
                      GoodVersion{"7", {7, 0, 0, 0}},
                      GoodVersion{"65535.65535.65535.65535", {65535, 65535, 65535, 65535}},
                      GoodVersion{"0.0.0.1", {0, 0, 0, 1}}, GoodVersion{"010.2", {10, 2, 0, 0}}));

struct BadVersion {
  const char* text;
};

void PrintTo(const BadVersion& c, std::ostream* os) { *os << Quoted(c.text); }

class VersionRefusal : public ::testing::TestWithParam<BadVersion> {};

TEST_P(VersionRefusal, SaysWhatAVersionIs) {
  // The message begins with the option name handed to ParseVersion and ends with the refused text
  // unchanged, so blanks and signs in it must survive.
  EXPECT_EQ(MessageOf([] { ParseVersion(GetParam().text, "--product-version"); }),
            std::string(
                "--product-version: not a version of one to four numbers from 0 to 65535 joined by dots: ") +
                GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Numbers, VersionRefusal,
                         ::testing::Values(BadVersion{""}, BadVersion{"1.2.3.4.5"}, BadVersion{"65536"},
                                           BadVersion{"1..2"}, BadVersion{"1.2."}, BadVersion{".1"},
                                           BadVersion{"-1"}, BadVersion{"+1"}, BadVersion{"1.x"},
                                           BadVersion{" 1"}, BadVersion{"1 "}, BadVersion{"2.1-beta"},
                                           BadVersion{"99999999999999999999"}, BadVersion{"0x10"}));

// One block of the resource, read back independently of the writer.
struct Block {
  std::u16string key;
  std::uint16_t type = 0;
  // Counts 16-bit units when type is 1 and bytes otherwise, as ReadBlock treats it.
  std::uint16_t value_length = 0;
  Bytes value;
  std::vector<Block> children;
};

// Rounds up to a multiple of 4 and leaves multiples alone: 38 becomes 40, 40 stays 40.
std::size_t Align4(std::size_t n) { return (n + 3) / 4 * 4; }

// Reads the block at at; value_bytes_per_unit is 2 for texts (their length counts characters).
Block ReadBlock(const Bytes& bytes, std::size_t at, std::size_t end_limit) {
  Block b;
  // The length covers the whole block from its own first byte, header included, so adding it to
  // the start gives the end.
  const std::size_t length = pe::LoadU16(bytes, at);
  const std::size_t end = at + length;
  // A child must end within its parent, whose end is passed down as the limit.
  EXPECT_LE(end, end_limit);
  // Offsets count from the start of the resource, not of the parent, so this checks the alignment
  // of every block in the whole.
  EXPECT_EQ(at % 4, 0u);
  b.value_length = pe::LoadU16(bytes, at + 2);
  b.type = pe::LoadU16(bytes, at + 4);
  std::size_t p = at + 6;
  while (pe::LoadU16(bytes, p) != 0) {
    b.key.push_back(static_cast<char16_t>(pe::LoadU16(bytes, p)));
    p += 2;
  }
  // Steps over the key's terminator, then the padding. For the root, 15 characters after the
  // 6-byte header end at 36, the terminator at 38, and the value starts at 40.
  p = Align4(p + 2);
  const std::size_t value_size = b.type == 1 ? 2u * b.value_length : b.value_length;
  // Texts' blocks hold their value and no children; the others the value, then children.
  b.value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p),
                 bytes.begin() + static_cast<std::ptrdiff_t>(std::min(end, p + value_size)));
  // The root's 52-byte value runs from 40 to 92, already aligned, so its first child starts there.
  // In a block without children this lands at or past the end and the loop does not run.
  p = Align4(p + value_size);
  while (p < end) {
    b.children.push_back(ReadBlock(bytes, p, end));
    // A child's length leaves out the padding that follows it, so the next start is rounded up.
    p = Align4(p + pe::LoadU16(bytes, p));
  }
  return b;
}

std::u16string Text(const Bytes& value) {
  std::u16string s;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2)
    s.push_back(static_cast<char16_t>(pe::LoadU16(value, i)));
  // Drops just one terminator, so a second one would stay in the text and fail the comparison.
  if (!s.empty() && s.back() == u'\0') s.pop_back();
  return s;
}

VersionInfo Sample() {
  VersionInfo info;
  info.file_version = ParseVersion("2.1.3.4", "f");
  info.product_version = ParseVersion("2.1", "p");
  // The names and values are UTF-8 here and must come out as UTF-16. The clef lies outside the
  // 16-bit range and so needs a surrogate pair.
  info.strings = {{"CompanyName", "Ex\xC3\xA4mple Ltd"},
                  {"FileVersion", "2.1.3.4"},
                  {"ProductVersion", "2.1"},
                  {"Comments", "G clef \xF0\x9D\x84\x9E"},
                  {"Empty", ""}};
  return info;
}

TEST(VersionInfo, LaysOutTheFixedPartStringsAndTranslation) {
  const Bytes bytes = VersionInfoBytes(Sample());
  const Block root = ReadBlock(bytes, 0, bytes.size());
  // The root's length equals the full size, so nothing may follow the root block, not even
  // padding.
  EXPECT_EQ(pe::LoadU16(bytes, 0), bytes.size());
  EXPECT_EQ(root.key, u"VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0);
  ASSERT_EQ(root.value.size(), 52u);
  const std::uint32_t fixed[13] = {0xFEEF04BD, 0x00010000, 0x00020001, 0x00030004, 0x00020001, 0, 0x3F,
                                   0,          0x00040004, 1,          0,          0,          0};
  for (std::size_t i = 0; i < 13; ++i) EXPECT_EQ(pe::LoadU32(root.value, 4 * i), fixed[i]) << i;

  // The counts are asserted rather than expected because the lines after them index into the
  // children.
  ASSERT_EQ(root.children.size(), 2u);
  const Block& string_info = root.children[0];
  EXPECT_EQ(string_info.key, u"StringFileInfo");
  ASSERT_EQ(string_info.children.size(), 1u);
  const Block& table = string_info.children[0];
  EXPECT_EQ(table.key, u"040904B0");
  ASSERT_EQ(table.children.size(), 5u);
  const std::pair<std::u16string, std::u16string> expected[] = {{u"CompanyName", u"Ex\u00E4mple Ltd"},
                                                                {u"FileVersion", u"2.1.3.4"},
                                                                {u"ProductVersion", u"2.1"},
                                                                {u"Comments", u"G clef \U0001D11E"},
                                                                {u"Empty", u""}};
  // The strings must keep the order in which Sample lists them.
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(table.children[i].key, expected[i].first);
    EXPECT_EQ(table.children[i].type, 1);
    EXPECT_EQ(Text(table.children[i].value), expected[i].second);
    // The length includes the terminator and counts units, not characters: the clef text has 7
    // units before the clef, 2 for it and 1 terminator, so 10. The empty text still has length 1.
    EXPECT_EQ(table.children[i].value_length, expected[i].second.size() + 1);
  }

  const Block& var_info = root.children[1];
  EXPECT_EQ(var_info.key, u"VarFileInfo");
  ASSERT_EQ(var_info.children.size(), 1u);
  EXPECT_EQ(var_info.children[0].key, u"Translation");
  // These are the little-endian words 0x0409 and 0x04B0, the same two numbers that the string
  // table's key spells in hexadecimal.
  EXPECT_EQ(var_info.children[0].value, (Bytes{0x09, 0x04, 0xB0, 0x04}));
}

// Each side builds its own Sample, so output that depended on addresses or uninitialised padding
// could show up as a difference.
TEST(VersionInfo, IsTheSameEveryTime) { EXPECT_EQ(VersionInfoBytes(Sample()), VersionInfoBytes(Sample())); }

struct BadStrings {
  const char* name;
  std::vector<std::pair<std::string, std::string>> strings;
  const char* message;
};

void PrintTo(const BadStrings& c, std::ostream* os) { *os << c.name; }

class VersionStringRefusal : public ::testing::TestWithParam<BadStrings> {};

TEST_P(VersionStringRefusal, NamesTheText) {
  VersionInfo info;
  info.strings = GetParam().strings;
  // The versions keep their defaults, so the cases differ only in their strings.
  EXPECT_EQ(MessageOf([&] { VersionInfoBytes(info); }), GetParam().message);
}

// The NUL case passes a length of 3, since the literal alone would stop after "a". In NotUtf8,
// 0xC3 announces a second byte that "(" cannot be. In TooLong, 40000 characters take 80000 bytes
// in UTF-16, more than the 65535 a 16-bit length can hold.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionStringRefusal,
    ::testing::Values(
        BadStrings{"EmptyName", {{"", "x"}}, "a version text needs a name"},
        BadStrings{"Twice",
                   {{"CompanyName", "a"}, {"CompanyName", "b"}},
                   "the version text CompanyName is given twice"},
        BadStrings{
            "Nul", {{"Comments", std::string("a\0b", 3)}}, "the version text Comments holds a NUL character"},
        BadStrings{"NotUtf8", {{"Comments", "\xC3("}}, "version text Comments: not valid UTF-8"},
        BadStrings{"TooLong",
                   {{"Comments", std::string(40000, 'x')}},
                   "the version information exceeds the 64 KiB its lengths can count"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sfx::test
