// Each fixed code table equals the rule it comes from: the canonical prefix code of its bit
// counts (symbols in increasing order), every bit complemented, first stream bit in bit 0.
#include "compression/codes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace sfx::test {
namespace {

using namespace codes;

std::vector<unsigned> CodesFromBitCounts(const std::vector<unsigned>& bits) {
  std::array<unsigned, 17> count{};
  for (unsigned b : bits) ++count[b];
  count[0] = 0;
  std::array<unsigned, 17> next{};
  unsigned code = 0;
  for (unsigned n = 1; n <= 16; ++n) {
    code = (code + count[n - 1]) << 1;
    next[n] = code;
  }
  std::vector<unsigned> values;
  for (unsigned b : bits) {
    const unsigned canonical = next[b]++;  // most significant bit is met first
    const unsigned complement = ~canonical & ((1u << b) - 1);
    unsigned value = 0;  // first stream bit into bit 0
    for (unsigned i = 0; i < b; ++i) value |= ((complement >> (b - 1 - i)) & 1u) << i;
    values.push_back(value);
  }
  return values;
}

// Kraft sum of exactly 1: every long enough bit sequence starts with one code.
bool Complete(const std::vector<unsigned>& bits) {
  unsigned long long sum = 0;
  for (unsigned b : bits) sum += 1ull << (16 - b);
  return sum == 1ull << 16;
}

struct Table {
  const char* name;
  std::vector<unsigned> bits;
  std::vector<unsigned> values;
};

void PrintTo(const Table& t, std::ostream* os) { *os << t.name; }

Table LengthTable() {
  Table t{"Length", {}, {}};
  for (const LengthSymbol& s : kLength) {
    t.bits.push_back(s.bits);
    t.values.push_back(s.code);
  }
  return t;
}

Table DistanceTable() {
  return {
      "Distance", {kDistanceBits.begin(), kDistanceBits.end()}, {kDistanceCode.begin(), kDistanceCode.end()}};
}

Table LiteralTable() {
  return {"Literal", {kLiteralBits.begin(), kLiteralBits.end()}, {kLiteralCode.begin(), kLiteralCode.end()}};
}

class CodeTables : public testing::TestWithParam<Table> {};

TEST_P(CodeTables, RebuiltFromBitCounts) {
  const Table& t = GetParam();
  const std::vector<unsigned> rebuilt = CodesFromBitCounts(t.bits);
  for (std::size_t s = 0; s < t.bits.size(); ++s) {
    EXPECT_EQ(t.values[s], rebuilt[s]) << t.name << " symbol " << s;
    EXPECT_LT(t.values[s], 1u << t.bits[s]) << t.name << " symbol " << s;
  }
  EXPECT_TRUE(Complete(t.bits));
}

INSTANTIATE_TEST_SUITE_P(All, CodeTables, testing::Values(LengthTable(), DistanceTable(), LiteralTable()),
                         [](const testing::TestParamInfo<Table>& info) {
                           return std::string(info.param.name);
                         });

TEST(CodeTables, LengthSymbolsCoverEveryLengthOnce) {
  unsigned next = kMinMatch;
  for (const LengthSymbol& s : kLength) {
    EXPECT_EQ(s.base, next);
    next = s.base + (1u << s.extra_bits);
  }
  EXPECT_EQ(next - 1, kEndMarkerLength);
}

TEST(CodeTables, ExamplesOfTheLiteralTable) {
  EXPECT_EQ(kLiteralBits[' '], 4);
  EXPECT_EQ(kLiteralCode[' '], 0x000F);
  EXPECT_EQ(kLiteralBits['e'], 5);
  EXPECT_EQ(kLiteralCode['e'], 0x001B);
  EXPECT_EQ(kLiteralBits[0xFF], 13);
  EXPECT_EQ(kLiteralCode[0xFF], 0x0000);
}

}  // namespace
}  // namespace sfx::test
