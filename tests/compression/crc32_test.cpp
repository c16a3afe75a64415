// The CRC-32 register update, checked against the standard check value and known table entries.
#include "compression/crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string_view>

#include "support/bytes.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

using pk::crc32;
using pk::kCrcTable;

// Runs bytes through crc32, Crc32Of and CrcCombine and compares the results with known values or
// with each other. Update passes the register in and out as it is, so the standard cases preset it
// to all ones and complement the result themselves. Splitting is tested in two ways: by carrying
// the register on from one part to the next, and by joining the finished CRCs of the parts.
unsigned Update(std::string_view bytes, unsigned crc) {
  unsigned size = static_cast<unsigned>(bytes.size());
  return crc32(bytes.data(), &size, &crc);
}

TEST(Crc32, TableEntries) {
  EXPECT_EQ(kCrcTable[0], 0u);
  EXPECT_EQ(kCrcTable[1], 0x77073096u);
  EXPECT_EQ(kCrcTable[255], 0x2D02EF8Du);
}

struct CrcCase {
  std::string_view data;
  unsigned expected;  // standard CRC-32: preset all ones, complemented at the end
};

void PrintTo(const CrcCase& c, std::ostream* os) { *os << "CRC of " << Quoted(c.data); }

class Crc32Standard : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc32Standard, PresetAndComplementGiveStandardValue) {
  EXPECT_EQ(~Update(GetParam().data, 0xFFFFFFFFu), GetParam().expected);
}

TEST_P(Crc32Standard, SplitAnywhereGivesSameRegister) {
  const std::string_view data = GetParam().data;
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    // The register goes from the first part to the second without a complement in between; cuts 0
    // and data.size() leave one part empty.
    EXPECT_EQ(~Update(data.substr(cut), Update(data.substr(0, cut), 0xFFFFFFFFu)), GetParam().expected)
        << cut;
  }
}

TEST_P(Crc32Standard, CombinedFromAnySplitGivesTheWhole) {
  const std::string_view data = GetParam().data;
  for (std::size_t cut = 0; cut <= data.size(); ++cut) {
    const std::uint32_t first = ~Update(data.substr(0, cut), 0xFFFFFFFFu);
    const std::uint32_t second = ~Update(data.substr(cut), 0xFFFFFFFFu);
    // Takes two finished CRCs, not registers, and the length of the second part alone.
    EXPECT_EQ(pk::CrcCombine(first, second, data.size() - cut), GetParam().expected) << cut;
  }
}

// The zero byte needs its length spelled out: a string_view made from the bare literal would stop
// at once and be empty.
INSTANTIATE_TEST_SUITE_P(Values, Crc32Standard,
                         testing::Values(CrcCase{"123456789", 0xCBF43926u}, CrcCase{"", 0u},
                                         CrcCase{"The quick brown fox jumps over the lazy dog", 0x414FA339u},
                                         CrcCase{std::string_view("\0", 1), 0xD202EF8Du}));

TEST(Crc32, NoPresetNoComplement) {
  // Nothing is added around the table steps: an empty update returns the register as given,
  // and a zero byte from register 0 is table entry 0.
  EXPECT_EQ(Update("", 0x12345678u), 0x12345678u);
  EXPECT_EQ(Update(std::string_view("\0", 1), 0), 0u);
  EXPECT_EQ(Update("\x01", 0), kCrcTable[1]);
}

TEST(Crc32, ReadsNeitherMoreNorChangesArguments) {
  const char bytes[] = "123456789";
  // Four of the nine digits are offered, and both values go in by address, so a change to either
  // would show.
  unsigned size = 4;
  unsigned crc = 0xFFFFFFFFu;
  const unsigned four = crc32(bytes, &size, &crc);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(crc, 0xFFFFFFFFu);
  EXPECT_EQ(four, Update("1234", 0xFFFFFFFFu));
}

TEST(Crc32, CombinedOverLongPiecesGivesTheWhole) {
  // Lengths with many bits set take every squaring step.
  std::mt19937 rng(5);
  Bytes data(3 * 1048576 + 12345);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  std::uint32_t crc = pk::Crc32Of({});
  // 1048575 is 2^20 - 1, with its low 20 bits all set. The data makes three such pieces and one of
  // 12348 bytes.
  for (std::size_t at = 0; at < data.size(); at += 1048575) {
    const std::span<const std::uint8_t> piece =
        std::span(data).subspan(at, std::min<std::size_t>(1048575, data.size() - at));
    crc = pk::CrcCombine(crc, pk::Crc32Of(piece), piece.size());
  }
  EXPECT_EQ(crc, pk::Crc32Of(data));
}

}  // namespace
}  // namespace sfx::test
