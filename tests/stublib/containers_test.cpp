// The stub's own vector, optional and heap sort, checked against the standard library's: every
// case runs the same steps on both and expects the same elements.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "stublib/include/sfx/algorithm.h"
#include "stublib/include/sfx/optional.h"
#include "stublib/include/sfx/vector.h"

namespace sfx::test {
namespace {

// Elements with a heap buffer of their own, so that a lost, doubled or unmoved element shows (and
// leaks or double frees show under the sanitizers).
using Element = std::string;
using OurVector = sfx::lib::vector<Element>;
using StdVector = std::vector<Element>;

std::vector<Element> Elements(const OurVector& v) { return std::vector<Element>(v.begin(), v.end()); }

Element Long(int i) { return "element number " + std::to_string(i) + " with a heap buffer"; }

struct VectorCase {
  const char* name;
  void (*ours)(OurVector&);
  void (*reference)(StdVector&);
};

void PrintTo(const VectorCase& c, std::ostream* os) { *os << c.name; }

template <auto steps>
VectorCase Steps(const char* name) {
  return {name, [](OurVector& v) { steps(v); }, [](StdVector& v) { steps(v); }};
}

class VectorTest : public testing::TestWithParam<VectorCase> {};

TEST_P(VectorTest, HoldsWhatTheStandardVectorHolds) {
  OurVector ours;
  StdVector reference;
  for (int i = 0; i < 3; ++i) {
    ours.push_back(Long(i));
    reference.push_back(Long(i));
  }
  GetParam().ours(ours);
  GetParam().reference(reference);
  EXPECT_EQ(Elements(ours), reference);
  EXPECT_GE(ours.capacity(), ours.size());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, VectorTest,
    testing::Values(Steps<[](auto& v) {
                      for (int i = 0; i < 50; ++i) v.push_back(Long(i));
                    }>("GrowsByPushing"),
                    Steps<[](auto& v) {
                      for (int i = 0; i < 6; ++i) v.push_back(v[0]);
                    }>("PushesItsOwnElementWhileGrowing"),
                    Steps<[](auto& v) { v.emplace_back(5, 'e'); }>("EmplacesFromArguments"),
                    Steps<[](auto& v) {
                      const Element more[] = {Long(7), Long(8)};
                      v.insert(v.begin() + 1, std::begin(more), std::end(more));
                      v.insert(v.end(), std::begin(more), std::end(more));
                      v.insert(v.begin(), std::begin(more), std::begin(more) + 1);
                    }>("InsertsRangesAtMiddleEndAndStart"),
                    Steps<[](auto& v) { v.insert(v.begin() + 2, Long(9)); }>("InsertsOneElement"),
                    Steps<[](auto& v) {
                      v.erase(v.begin());
                      v.erase(v.begin(), v.end());
                    }>("ErasesOneThenAll"),
                    Steps<[](auto& v) {
                      v.resize(7);
                      v.resize(2);
                      v.resize(4, Long(4));
                    }>("ResizesUpAndDown"),
                    Steps<[](auto& v) {
                      v.pop_back();
                      v.reserve(100);
                      v.push_back(Long(5));
                    }>("PopsAndReserves"),
                    Steps<[](auto& v) {
                      auto copy = v;
                      auto moved = std::move(copy);
                      v = moved;
                      v.push_back(moved.front());
                    }>("CopiesAndMoves"),
                    Steps<[](auto& v) {
                      v.clear();
                      v.push_back(Long(1));
                    }>("ClearsAndRefills")),
    [](const testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

TEST(OptionalTest, TakesAndDropsItsValueInEveryOrder) {
  sfx::lib::optional<Element> value;
  EXPECT_FALSE(value.has_value());
  EXPECT_TRUE(value == sfx::lib::nullopt);
  value = Long(1);
  EXPECT_EQ(*value, Long(1));
  sfx::lib::optional<Element> copy = value;
  value = Long(2);
  EXPECT_EQ(*copy, Long(1));
  EXPECT_EQ(*value, Long(2));
  copy = sfx::lib::nullopt;
  EXPECT_FALSE(copy);
  copy = std::move(value);
  EXPECT_EQ(copy.value(), Long(2));
  value.reset();
  EXPECT_EQ(value.value_or("fallback"), "fallback");
  EXPECT_DEATH(value.value(), "");  // a fault of the caller ends the program
  value.emplace(3, 'x');
  EXPECT_TRUE(value == Element("xxx"));
}

struct SortCase {
  const char* name;
  std::vector<int> values;
};

void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class HeapSortTest : public testing::TestWithParam<SortCase> {};

TEST_P(HeapSortTest, OrdersAsTheStandardSortOrders) {
  std::vector<int> ours = GetParam().values;
  std::vector<int> reference = GetParam().values;
  const auto descending = [](int a, int b) { return a > b; };
  sfx::lib::make_heap(ours.begin(), ours.end(), descending);
  sfx::lib::sort_heap(ours.begin(), ours.end(), descending);
  std::sort(reference.begin(), reference.end(), descending);
  EXPECT_EQ(ours, reference);
  sfx::lib::sort(ours.begin(), ours.end());
  std::sort(reference.begin(), reference.end());
  EXPECT_EQ(ours, reference);
}

INSTANTIATE_TEST_SUITE_P(Orders, HeapSortTest,
                         testing::Values(SortCase{"Empty", {}}, SortCase{"One", {4}}, SortCase{"Two", {2, 1}},
                                         SortCase{"Duplicates", {3, 1, 3, 3, 0, 1, 9, 0}},
                                         SortCase{"Sorted", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                         SortCase{"Reversed", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
                                         SortCase{"Mixed", {5, -3, 12, 0, 7, 7, -8, 100, 2, 31, -3, 4}}),
                         [](const testing::TestParamInfo<SortCase>& info) {
                           return std::string(info.param.name);
                         });

// Every value around and inside the list is looked for.
class SortedSearchTest : public testing::TestWithParam<SortCase> {};

TEST_P(SortedSearchTest, FindsAsTheStandardSearchFinds) {
  std::vector<int> values = GetParam().values;
  std::sort(values.begin(), values.end());
  for (int value = -10; value <= 101; ++value) {
    EXPECT_EQ(sfx::lib::lower_bound(values.begin(), values.end(), value) - values.begin(),
              std::lower_bound(values.begin(), values.end(), value) - values.begin())
        << value;
    EXPECT_EQ(sfx::lib::binary_search(values.begin(), values.end(), value),
              std::binary_search(values.begin(), values.end(), value))
        << value;
  }
}

INSTANTIATE_TEST_SUITE_P(Lists, SortedSearchTest,
                         testing::Values(SortCase{"Empty", {}}, SortCase{"One", {4}},
                                         SortCase{"Duplicates", {3, 1, 3, 3, 0, 1, 9, 0}},
                                         SortCase{"Mixed", {5, -3, 12, 0, 7, 7, -8, 100, 2, 31, -3, 4}}),
                         [](const testing::TestParamInfo<SortCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Replace, ChangesEveryEqualElementAndNothingElse) {
  std::string ours = "a/b\\c//d";
  std::string reference = ours;
  sfx::lib::replace(ours.begin(), ours.end(), '/', '\\');
  std::replace(reference.begin(), reference.end(), '/', '\\');
  EXPECT_EQ(ours, reference);
}

}  // namespace
}  // namespace sfx::test
