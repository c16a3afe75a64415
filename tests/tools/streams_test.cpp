// The tool's streams follow the seek rule of the stub's: a seek goes where SeekTarget says, before
// the start and past the end as well, and nothing is read or written before the start.
#include "tools/sfxpack/streams.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace sfx::test {
namespace {

using namespace pack;

// Runs one table of seeks over four kinds of stream, each holding these ten bytes, whose values
// equal their indexes. The factories in kKinds build a fresh stream for every seek, so no case
// sees the position another left behind. A separate test checks what VectorStream does with a
// write that starts before the first byte.
constexpr std::array<std::uint8_t, 10> kTen = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

struct StreamKind {
  const char* name;
  std::function<std::unique_ptr<TStream>()> make;  // a stream of kTen.size() bytes
};

// The first two kinds are built over kTen; the other two start without it and are filled by
// writing, so the test must set the position itself afterwards.
const StreamKind kKinds[] = {
    {"Resource", [] { return std::make_unique<TResourceStream>(kTen); }},
    {"Progress", [] { return std::make_unique<ProgressStream>(kTen, nullptr); }},
    {"Vector",
     [] {
       auto s = std::make_unique<VectorStream>();
       s->WriteBuffer(kTen.data(), kTen.size());
       return s;
     }},
    {"Counting",
     [] {
       auto s = std::make_unique<CountingStream>();
       s->WriteBuffer(kTen.data(), kTen.size());
       return s;
     }},
};

struct SeekCase {
  const char* name;
  std::int32_t offset;
  SeekOrigin origin;
  // Current counts from 4, so -6 gives -2; End counts from the size, so 5 gives 15.
  std::int32_t position;  // from position 4 in a stream of 10 bytes
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }

class StreamSeek : public ::testing::TestWithParam<SeekCase> {};

TEST_P(StreamSeek, GoesToTheTargetAndReadsNothingBeforeTheStart) {
  for (const StreamKind& kind : kKinds) {
    // One test covers all the kinds, so a failure needs the kind's name beside the case's.
    SCOPED_TRACE(kind.name);
    const std::unique_ptr<TStream> stream = kind.make();
    stream->SetPosition(4);
    EXPECT_EQ(stream->Seek(GetParam().offset, GetParam().origin), GetParam().position);
    EXPECT_EQ(stream->Position(), GetParam().position);
    EXPECT_EQ(stream->Size(), 10);
    if (GetParam().position < 0) {
      std::uint8_t byte = 0xAA;
      // The read reports zero bytes and must leave the negative position as it was.
      EXPECT_EQ(stream->Read(&byte, 1), 0);
      EXPECT_EQ(stream->Position(), GetParam().position);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamSeek,
                         ::testing::Values(SeekCase{"BeginInside", 7, SeekOrigin::Begin, 7},
                                           SeekCase{"BeginBeforeTheStart", -3, SeekOrigin::Begin, -3},
                                           SeekCase{"CurrentBack", -3, SeekOrigin::Current, 1},
                                           SeekCase{"CurrentBeforeTheStart", -6, SeekOrigin::Current, -2},
                                           SeekCase{"EndBack", -1, SeekOrigin::End, 9},
                                           SeekCase{"EndBeforeTheStart", -12, SeekOrigin::End, -2},
                                           SeekCase{"PastTheEnd", 5, SeekOrigin::End, 15}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VectorStream, WritesNothingBeforeTheStart) {
  VectorStream stream;
  stream.WriteBuffer(kTen.data(), kTen.size());
  stream.SetPosition(-2);
  // Four bytes from -2 would span -2 to 1; a write that merely dropped the first two would put 2
  // and 3 at the start, which the comparison of the bytes below would show.
  EXPECT_EQ(stream.Write(kTen.data(), 4), 0);
  EXPECT_EQ(stream.Bytes(), std::vector<std::uint8_t>(kTen.begin(), kTen.end()));
}

}  // namespace
}  // namespace sfx::test
