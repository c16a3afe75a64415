// Each way of computing the CRC-32 update against a bit-at-a-time reference, over many lengths,
// alignments and start registers, so that a wrong table, lane or folding constant shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "compression/crc32.h"
#include "compression/crc32_lanes.h"

namespace sfx::pk {
namespace {

// Works on the bare register, with neither preset nor final complement, so the result of one call
// can start the next. The low bit is tested first because the register is the reflected one.
std::uint32_t Bitwise(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ kCrcPolynomial : crc >> 1;
  }
  return crc;
}

// Adapts crc32, which takes its size and old register through pointers, to the signature that
// Path::update expects. The count must fit in an unsigned.
std::uint32_t Dispatched(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  unsigned size = static_cast<unsigned>(count);
  unsigned old = crc;
  return crc32(reinterpret_cast<const char*>(bytes), &size, &old);
}

struct Path {
  const char* name;
  std::uint32_t (*update)(std::uint32_t, const std::uint8_t*, std::size_t);
  bool needs_carryless;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the raw bytes
// of the struct.
void PrintTo(const Path& path, std::ostream* os) { *os << path.name; }

std::vector<std::uint8_t> RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

class CrcPath : public testing::TestWithParam<Path> {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the carry-less update is not
  // called on a processor without the instruction.
  void SetUp() override {
    if (GetParam().needs_carryless && !detail::HasCarrylessMultiply())
      GTEST_SKIP() << "this processor has no carry-less multiplication";
  }
};

TEST_P(CrcPath, MatchesBitwiseOverLengthsAndAlignments) {
  // The highest offset, 15, plus the longest length, 1024, ends at byte 1039, inside the 1088
  // bytes made here.
  const std::vector<std::uint8_t> data = RandomBytes(1024 + 64, 1);
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 1024; ++length) {
      // The odd multiplier gives each length its own nonzero start register, so an update that
      // ignores or misplaces the old register shows.
      const std::uint32_t start = 0x9E3779B9u * static_cast<std::uint32_t>(length + 1);
      ASSERT_EQ(GetParam().update(start, data.data() + offset, length),
                Bitwise(start, data.data() + offset, length))
          << "offset " << offset << ", length " << length;
    }
  }
}

TEST_P(CrcPath, MatchesBitwiseOnLongInputs) {
  // The length also serves as the seed. Three of the four lengths are odd, so bytes are left over
  // after blocks of any even size.
  for (const std::size_t length : {4096u, 4096u + 13u, 65536u + 7u, 1000003u}) {
    const std::vector<std::uint8_t> data = RandomBytes(length, static_cast<unsigned>(length));
    EXPECT_EQ(GetParam().update(0xFFFFFFFFu, data.data(), length), Bitwise(0xFFFFFFFFu, data.data(), length))
        << length;
  }
}

TEST_P(CrcPath, StandardCheckValue) {
  // The check value needs the long path too: the same nine bytes, repeated, against the reference.
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(~GetParam().update(0xFFFFFFFFu, check, sizeof check), 0xCBF43926u);
  std::vector<std::uint8_t> repeated;
  for (int i = 0; i < 100; ++i) repeated.insert(repeated.end(), std::begin(check), std::end(check));
  EXPECT_EQ(GetParam().update(0, repeated.data(), repeated.size()),
            Bitwise(0, repeated.data(), repeated.size()));
}

TEST_P(CrcPath, ZerosAndOnes) {
  // Runs of one value catch a lane that is folded with the wrong constant only when it differs
  // from its neighbours; these catch a constant applied to all lanes alike.
  for (const std::uint8_t value : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    // 777 is odd, so these runs also end in a partial block.
    const std::vector<std::uint8_t> data(777, value);
    EXPECT_EQ(GetParam().update(0x12345678u, data.data(), data.size()),
              Bitwise(0x12345678u, data.data(), data.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, CrcPath,
                         testing::Values(Path{"slicing", detail::CrcSlicing, false},
                                         Path{"carryless", detail::CrcCarryless, true},
                                         Path{"crc32", Dispatched, false}),
                         [](const testing::TestParamInfo<Path>& info) {
                           return std::string(info.param.name);
                         });

TEST(CrcSlices, EachTableIsAByteFollowedByZeros) {
  const detail::CrcSlices& slices = detail::Slices();
  for (std::size_t k = 0; k < slices.size(); ++k) {
    for (unsigned b = 0; b < 256; ++b) {
      // Table k holds the register after byte b and k zero bytes, starting from 0. For k = 2 the
      // reference runs over b, 0, 0; for k = 0 it runs over b alone, which is why table 0 must
      // equal kCrcTable.
      std::vector<std::uint8_t> bytes(k + 1, 0);
      bytes[0] = static_cast<std::uint8_t>(b);
      ASSERT_EQ(slices[k][b], Bitwise(0, bytes.data(), bytes.size())) << "table " << k << ", byte " << b;
    }
  }
  EXPECT_EQ(slices[0], kCrcTable);
}

}  // namespace
}  // namespace sfx::pk
