// The stub's own string and string view, checked against the standard library's: every case runs
// the same edits or searches on both and expects the same text or position.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "stublib/include/sfx/string.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

using OurString = sfx::lib::basic_string<char>;
using OurView = sfx::lib::basic_string_view<char>;

std::string_view AsStd(const OurString& s) { return std::string_view(s.data(), s.size()); }

struct EditCase {
  const char* name;
  void (*ours)(OurString&);
  void (*reference)(std::string&);
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// The same edit, written once, on either string.
template <auto edit>
EditCase Edit(const char* name) {
  return {name, [](OurString& s) { edit(s); }, [](std::string& s) { edit(s); }};
}

class StringEditTest : public testing::TestWithParam<EditCase> {};

TEST_P(StringEditTest, GivesTheTextTheStandardStringGives) {
  OurString ours("start");
  std::string reference("start");
  GetParam().ours(ours);
  GetParam().reference(reference);
  EXPECT_EQ(AsStd(ours), reference);
  EXPECT_EQ(ours.c_str()[ours.size()], '\0') << "no terminating zero";
  EXPECT_GE(ours.capacity(), ours.size());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, StringEditTest,
    testing::Values(Edit<[](auto& s) { s.append("abc"); }>("AppendsAText"), Edit<[](auto& s) {
                      for (int i = 0; i < 100; ++i) s += static_cast<char>('a' + i % 26);
                    }>("GrowsOneCharacterAtATime"),
                    Edit<[](auto& s) {
                      for (int i = 0; i < 5; ++i) s.append(s.data(), s.size());
                    }>("AppendsItselfWhileGrowing"),
                    Edit<[](auto& s) { s.append(s.data() + 1, 2); }>("AppendsAPartOfItself"),
                    Edit<[](auto& s) {
                      s.insert(0, "<<");
                      s.insert(s.size(), 3, '>');
                      s.insert(4, "mid");
                    }>("InsertsAtStartEndAndMiddle"),
                    Edit<[](auto& s) {
                      s.erase(1, 2);
                      s.erase(s.size() - 1);
                      s.erase(0, 100);
                    }>("ErasesPartsAndThenEverything"),
                    Edit<[](auto& s) {
                      s.resize(12, 'x');
                      s.resize(3);
                      s.resize(0);
                      s.push_back('z');
                    }>("ResizesUpDownToEmptyAndGrowsAgain"),
                    Edit<[](auto& s) {
                      s.push_back('!');
                      s.pop_back();
                      s.pop_back();
                    }>("PushesAndPops"),
                    Edit<[](auto& s) { s = s.substr(1, 3); }>("TakesASubstringOfItself"),
                    Edit<[](auto& s) { s = s.substr(5); }>("TakesTheEmptyTail"), Edit<[](auto& s) {
                      auto copy = s;
                      s = std::move(copy) + "-" + s + '.';
                    }>("JoinsWithTheRvalueOperators"),
                    Edit<[](auto& s) { s = "pre" + std::move(s); }>("PrependsToAnRvalue"), Edit<[](auto& s) {
                      auto other = s + s;
                      s.swap(other);
                    }>("SwapsWithAnother"),
                    Edit<[](auto& s) {
                      s.clear();
                      s.append(3, 'q');
                    }>("ClearsAndAppends"),
                    Edit<[](auto& s) { s.assign(s.data() + 2, 3); }>("AssignsAPartOfItself"),
                    Edit<[](auto& s) {
                      auto moved = std::move(s);
                      s = moved;
                      s += moved;
                    }>("IsUsableAfterAMoveOut")),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST(StringTest, EmptyStringIsTerminatedWithoutABuffer) {
  const OurString empty;
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_EQ(empty.capacity(), 0u);
  EXPECT_EQ(empty.c_str()[0], '\0');
  OurString cleared("x");
  cleared.clear();
  EXPECT_EQ(cleared.c_str()[0], '\0');
}

TEST(StringTest, ComparesAsUnsignedBytesLikeTheStandardString) {
  const OurString low("a\x7F");
  const OurString high("a\x80");
  EXPECT_LT(low, high);
  EXPECT_LT(low.compare(high), 0);
  EXPECT_LT(std::string("a\x7F").compare("a\x80"), 0);
  EXPECT_TRUE(OurString("ab") == "ab");
  EXPECT_TRUE(OurString("ab") != "abc");
  EXPECT_LT(OurString("ab"), OurString("abc"));
}

TEST(StringTest, WideStringsCountCharactersNotBytes) {
  sfx::lib::basic_string<char16_t> wide(u"wide");
  wide += u'!';
  EXPECT_EQ(wide.size(), 5u);
  EXPECT_EQ(wide.c_str()[5], u'\0');
  EXPECT_EQ(sfx::lib::basic_string_view<char16_t>(wide).find(u'!'), 4u);
}

// A size past what the string can hold and a position past its end are faults of the caller: the
// program ends there, raising nothing.
TEST(StringDeathTest, EndsTheProgramWhenTooLongOrOutOfRange) {
  OurString s("x");
  EXPECT_DEATH(s.reserve(static_cast<std::size_t>(-1) / 2), "");
  EXPECT_DEATH(s.insert(5, "y"), "");
}

enum class Search { kFind, kRfind, kFirstOf, kLastOf, kFirstNotOf, kLastNotOf };

struct SearchCase {
  Search search;
  const char* text;
  const char* needle;
  std::size_t pos;
};

void PrintTo(const SearchCase& c, std::ostream* os) {
  static constexpr const char* kNames[] = {
      "find", "rfind", "find_first_of", "find_last_of", "find_first_not_of", "find_last_not_of"};
  *os << kNames[static_cast<int>(c.search)] << "(" << Quoted(c.needle) << ", " << c.pos << ") in "
      << Quoted(c.text);
}

template <typename View>
std::size_t RunSearch(const SearchCase& c) {
  const View text(c.text);
  const View needle(c.needle);
  switch (c.search) {
    case Search::kFind:
      return text.find(needle, c.pos);
    case Search::kRfind:
      return text.rfind(needle, c.pos);
    case Search::kFirstOf:
      return text.find_first_of(needle, c.pos);
    case Search::kLastOf:
      return text.find_last_of(needle, c.pos);
    case Search::kFirstNotOf:
      return text.find_first_not_of(needle, c.pos);
    case Search::kLastNotOf:
      return text.find_last_not_of(needle, c.pos);
  }
  return 0;
}

class StringViewSearchTest : public testing::TestWithParam<SearchCase> {};

TEST_P(StringViewSearchTest, FindsWhatTheStandardViewFinds) {
  const std::size_t ours = RunSearch<OurView>(GetParam());
  const std::size_t reference = RunSearch<std::string_view>(GetParam());
  EXPECT_EQ(ours == OurView::npos ? std::string_view::npos : ours, reference);
}

constexpr std::size_t kEnd = static_cast<std::size_t>(-1);

INSTANTIATE_TEST_SUITE_P(Searches, StringViewSearchTest,
                         testing::ValuesIn(std::vector<SearchCase>{
                             {Search::kFind, "C:\\dir\\file.txt", "\\", 0},
                             {Search::kFind, "C:\\dir\\file.txt", "\\", 3},
                             {Search::kFind, "abcabc", "cab", 0},
                             {Search::kFind, "abc", "", 3},
                             {Search::kFind, "abc", "", 4},
                             {Search::kFind, "ab", "abc", 0},
                             {Search::kRfind, "abcabc", "abc", kEnd},
                             {Search::kRfind, "abcabc", "abc", 2},
                             {Search::kRfind, "abc", "", kEnd},
                             {Search::kRfind, "abc", "d", kEnd},
                             {Search::kFirstOf, "C:\\dir\\file.txt", "\\:", 0},
                             {Search::kFirstOf, "abc", "", 0},
                             {Search::kFirstOf, "abc", "c", 5},
                             {Search::kLastOf, "C:\\dir\\file.txt", "\\:", kEnd},
                             {Search::kLastOf, "C:\\dir\\file.txt", "\\:", 5},
                             {Search::kLastOf, "C:", "\\:", 0},
                             {Search::kLastOf, "", "\\:", kEnd},
                             {Search::kFirstNotOf, "   name", " ", 0},
                             {Search::kFirstNotOf, "    ", " ", 0},
                             {Search::kLastNotOf, "name. . ", ". ", kEnd},
                             {Search::kLastNotOf, "name. . ", ". ", 2},
                             {Search::kLastNotOf, "...", ".", kEnd},
                         }));

}  // namespace
}  // namespace sfx::test
