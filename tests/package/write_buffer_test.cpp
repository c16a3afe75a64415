// TWriteBuffer: the bytes arrive unchanged, in writes of the buffer's size, and a target that
// refuses bytes makes the write that needed room, or Flush, fail.
#include "platform/write_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace sfx::test {
namespace {

// Appends what it takes and records each write; takes at most room bytes in all when set.
class RecordingStream : public TStream {
 public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    // Records the size asked for, before room cuts it down, so a write that is refused in part
    // still shows in full.
    writes.push_back(count);
    std::int32_t n = count;
    if (room) {
      // Running out of room shows as a short count, not as an exception; turning that into an
      // error is left to the code that called Write.
      n = std::min<std::int32_t>(count, *room);
      *room -= n;
    }
    bytes.append(static_cast<const char*>(buffer), static_cast<std::size_t>(n));
    return n;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    seeks.push_back(offset);
    // Bytes are only ever appended, so the current position and the size are the same number.
    return SeekTarget(static_cast<std::int32_t>(bytes.size()), static_cast<std::int32_t>(bytes.size()),
                      offset, origin);
  }

  std::string bytes;
  std::vector<std::int32_t> writes;
  std::vector<std::int32_t> seeks;
  std::optional<std::int32_t> room;
};

// Each byte depends on its overall position, so pieces made with the running length as start join
// into one sequence and a lost or swapped piece shows. Without the division the values would
// repeat every 256 bytes; with it, position 0 gives 0 and position 256 gives 1.
std::string Pattern(std::size_t size, std::size_t start) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((start + i) * 31 + (start + i) / 253);
  return s;
}

struct GatherCase {
  const char* name;
  std::int32_t capacity;
  std::vector<std::int32_t> pieces;         // written to the buffer, in order
  std::vector<std::int32_t> target_writes;  // what the target receives, Flush included
};

void PrintTo(const GatherCase& c, std::ostream* os) { *os << c.name; }

class Gather : public ::testing::TestWithParam<GatherCase> {};

TEST_P(Gather, PassesEveryByteInWritesOfTheBufferSize) {
  RecordingStream target;
  std::string expected;
  {
    // The inner block ends the buffer's life before the last two checks, which prove that its
    // destructor has nothing left to write after Flush.
    TWriteBuffer buffer(target, GetParam().capacity);
    for (const std::int32_t piece : GetParam().pieces) {
      const std::string bytes = Pattern(static_cast<std::size_t>(piece), expected.size());
      buffer.WriteBuffer(bytes.data(), piece);
      expected += bytes;
    }
    buffer.Flush();
    EXPECT_EQ(target.writes, GetParam().target_writes);
  }
  EXPECT_EQ(target.bytes, expected);
  EXPECT_EQ(target.writes, GetParam().target_writes) << "the destructor wrote again";
}

// A piece that does not fit is not split: with 10 of 16 bytes held, the next 10 first push the
// held ones out. A piece larger than the buffer goes directly to the target, but only after the
// held bytes, so 3, 40, 2 arrive in that order. With 8192, two pieces of 4096 fill one write, and
// 4096 plus 1000 make the last one of 5096.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gather,
    ::testing::Values(GatherCase{"nothing", 16, {}, {}}, GatherCase{"one_small", 16, {5}, {5}},
                      GatherCase{"exactly_full", 16, {4, 4, 4, 4}, {16}},
                      GatherCase{"overflow_starts_a_new_write", 16, {10, 10, 10}, {10, 10, 10}},
                      GatherCase{"pieces_of_a_quarter", 16, {4, 4, 4, 4, 4, 4, 4, 4, 4}, {16, 16, 4}},
                      GatherCase{"large_piece_goes_straight_through", 16, {3, 40, 2}, {3, 40, 2}},
                      GatherCase{"decoder_pieces", 8192, {4096, 4096, 4096, 1000}, {8192, 5096}}),
    [](const ::testing::TestParamInfo<GatherCase>& info) { return std::string(info.param.name); });

TEST(WriteBuffer, DestructorPassesOnWhatIsHeld) {
  RecordingStream target;
  {
    TWriteBuffer buffer(target, 64);
    buffer.WriteBuffer("abc", 3);
    // Three bytes are far below the capacity, so nothing reaches the target until the buffer is
    // destroyed.
    EXPECT_TRUE(target.writes.empty());
  }
  EXPECT_EQ(target.bytes, "abc");
}

TEST(WriteBuffer, RefusedBytesFailTheWriteThatNeedsRoom) {
  RecordingStream target;
  target.room = 10;
  TWriteBuffer buffer(target, 16);
  const std::string bytes = Pattern(12, 0);
  buffer.WriteBuffer(bytes.data(), 12);
  try {
    // Twelve bytes are already held and only four more fit, so this call must empty the buffer
    // first. The target takes 10 of the 12, and the short count becomes the exception.
    buffer.WriteBuffer(bytes.data(), 12);
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
  EXPECT_EQ(target.bytes, bytes.substr(0, 10));
}

TEST(WriteBuffer, RefusedBytesFailFlush) {
  RecordingStream target;
  target.room = 2;
  TWriteBuffer buffer(target, 16);
  buffer.WriteBuffer("abcd", 4);
  try {
    // The target takes two of the four held bytes, and Flush must report that instead of dropping
    // the other two.
    buffer.Flush();
    FAIL() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Stream write error");
  }
}

TEST(WriteBuffer, SeekWritesWhatIsHeldFirst) {
  RecordingStream target;
  TWriteBuffer buffer(target, 16);
  buffer.WriteBuffer("abcd", 4);
  // The target's own position is still 0 here, so the answer can be 4 only if the held bytes are
  // written before the target is asked.
  EXPECT_EQ(buffer.Position(), 4);
  EXPECT_EQ(target.bytes, "abcd");
}

}  // namespace
}  // namespace sfx::test
