// The stream adapter: results passed through, CRC of the uncompressed side, Mode on every way
// out, where input starts and output goes, and stream failures passing out with both streams
// left usable.
#include "compression/pkstream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compression/stream_fixtures.h"
#include "support/exception_message.h"
#include "support/memory_stream.h"

namespace sfx::test {
namespace {

// Bit by bit, apart from the table-driven one under test.
std::uint32_t StandardCrc(const Bytes& bytes) {
  // The register starts as all ones and is complemented on return, so no bytes at all give
  // ~0xFFFFFFFF = 0, the value expected for an empty source.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : bytes) {
    c ^= b;
    // 0u - (c & 1u) is all ones when the bit about to be shifted out is set and zero otherwise, so
    // the polynomial is applied without a branch.
    for (int i = 0; i < 8; ++i) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

Bytes Ramp(std::size_t count) {
  Bytes b(count);
  // 13 is odd, so the first 256 bytes take each byte value once (0, 13, 26, and 20 * 13 = 260
  // wraps to 4). The i / 509 term shifts the pattern by one every 509 bytes.
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
  return b;
}

// A stream of `size` bytes: a ramp, then long repeats of it.
StreamBuilder Built(std::size_t size) {
  StreamBuilder b(0, 6);
  // The matches below reach back 999 bytes, and Match extends the expected output only when that
  // much is already there. A size of 1000 or less is all literals and skips the loop.
  b.Literals(Ramp(std::min<std::size_t>(size, 1000)));
  // A match is at least 2 bytes long, so a last single byte becomes a literal. For size 1519, 519
  // bytes remain after the ramp: one match of 518, then 0x77.
  while (size - b.Output().size() >= 2)
    b.Match(static_cast<unsigned>(std::min<std::size_t>(518, size - b.Output().size())), 999);
  if (b.Output().size() != size) b.Literal(0x77);
  return b;
}

struct DecompressCase {
  const char* name;
  Bytes header;  // bytes before Source's starting position
  Bytes payload;
  unsigned result;
  Bytes output;
};

void PrintTo(const DecompressCase& c, std::ostream* os) { *os << c.name; }

class PKStreamDecompress : public testing::TestWithParam<DecompressCase> {};

TEST_P(PKStreamDecompress, ResultOutputAndCrc) {
  const DecompressCase& c = GetParam();
  Bytes source_bytes = c.header;
  source_bytes.insert(source_bytes.end(), c.payload.begin(), c.payload.end());
  MemoryStream source(source_bytes);
  MemoryStream destination(Bytes{'o', 'l', 'd'});
  source.SetPosition(static_cast<std::int32_t>(c.header.size()));
  destination.SetPosition(3);
  {
    TPKStream adapter(source, destination);
    EXPECT_EQ(adapter.Mode, 0);
    EXPECT_EQ(adapter.CRC, 0u);
    EXPECT_EQ(adapter.Decompress(), c.result);
    EXPECT_EQ(adapter.Mode, 0);
    // Failing results count too: with no output the expected value is 0, and for CutShort it is
    // the complemented CRC of the part that was written.
    EXPECT_EQ(adapter.CRC, StandardCrc(c.output)) << "CRC of exactly the bytes written";
  }
  Bytes expected{'o', 'l', 'd'};
  expected.insert(expected.end(), c.output.begin(), c.output.end());
  EXPECT_EQ(destination.Contents(), expected) << "appended at the destination's position";
  EXPECT_EQ(destination.Position(), static_cast<std::int32_t>(expected.size()));
}

const Bytes kTenA = {0x00, 0x06, 0x82, 0xD2, 0x81, 0x80, 0x7F};

Bytes With(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Drops the last three bytes: the end marker and a few tokens before it.
Bytes CutShort(const Bytes& a) { return Bytes(a.begin(), a.end() - 3); }

// Four bytes or fewer give kShortInput here, even 00 06 01 FF, which is exactly what Compress
// writes for an empty source; the bad-header cases therefore carry a fifth byte. An output of 8192
// is two full pieces of 4096 with nothing left for a last one, while 50001 is twelve pieces and
// 849 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PKStreamDecompress,
    testing::Values(
        DecompressCase{"SourceAtEnd", {}, {}, pk::kShortInput, {}},
        DecompressCase{"SourceAtEndAfterHeader", {'h', 'e', 'a', 'd'}, {}, pk::kShortInput, {}},
        DecompressCase{"OneByteLeft", {}, {0x00}, pk::kShortInput, {}},
        DecompressCase{"TwoBytesLeft", {}, {0x00, 0x06}, pk::kShortInput, {}},
        DecompressCase{"ThreeBytesLeft", {}, {0x00, 0x06, 0x82}, pk::kShortInput, {}},
        DecompressCase{"FourBytesLeft", {}, {0x00, 0x06, 0x01, 0xFF}, pk::kShortInput, {}},
        DecompressCase{"BadDictionary", {}, {0x00, 0x07, 0x01, 0xFF, 0x00}, pk::kBadDictionary, {}},
        DecompressCase{"BadMode", {}, {0x03, 0x06, 0x01, 0xFF, 0x00}, pk::kBadMode, {}},
        DecompressCase{"AfterAHeaderOnlyTheRestIsRead", Bytes(300, 0x01), kTenA, pk::kOk, Bytes(10, 0x41)},
        DecompressCase{
            "BytesAfterTheEndMarker", {}, With(kTenA, Bytes(5000, 0xEE)), pk::kOk, Bytes(10, 0x41)},
        DecompressCase{"CutShort",
                       {},
                       CutShort(Built(10000).End()),
                       pk::kTruncated,
                       [] {
                         // The reader's own outcome for this cut; the adapter only passes it on.
                         const Bytes stream = CutShort(Built(10000).End());
                         CallbackLog log(stream);
                         Explode(log);
                         return log.output;
                       }()},
        DecompressCase{"MultipleOf4096", {}, Built(8192).End(), pk::kOk, Built(8192).Output()},
        DecompressCase{"SeveralPieces", {7}, Built(50001).End(), pk::kOk, Built(50001).Output()}),
    [](const testing::TestParamInfo<DecompressCase>& info) { return std::string(info.param.name); });

TEST(PKStreamDecompress, CutShortKeepsADecodedPrefix) {
  // Guards the table row above against a vacuous expectation.
  const Bytes stream = CutShort(Built(10000).End());
  CallbackLog log(stream);
  ASSERT_EQ(Explode(log), pk::kTruncated);
  // More than 1000 bytes means decoding got past the literals and into the matches; fewer than
  // 10000 means the cut did lose output.
  EXPECT_GT(log.output.size(), 1000u);
  EXPECT_LT(log.output.size(), 10000u);
  EXPECT_TRUE(std::equal(log.output.begin(), log.output.end(), Built(10000).Output().begin()));
}

TEST(PKStreamDecompress, LeavesWhatATruncationStandsFor) {
  struct Case {
    const char* name;
    Bytes stream;
    pk::Truncation truncation;
  };
  const Case cases[] = {
      {"MatchBeforeTheFirstByte",
       {0x00, 0x06, 0x82, 0x3E, 0x41, 0x28, 0xE0, 0x1F},
       pk::Truncation::kMatchBeforeStart},
      {"CutShort", CutShort(Built(10000).End()), pk::Truncation::kInputEnded},
      {"Complete", Built(10000).End(), pk::Truncation::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryStream source(c.stream);
    MemoryStream destination;
    TPKStream stream(source, destination);
    // Starts from a wrong reason, so the Complete case passes only if Decompress stores kNone
    // itself and does not leave an earlier value standing.
    stream.TruncatedBy = pk::Truncation::kInputEnded;
    stream.Decompress();
    EXPECT_EQ(stream.TruncatedBy, c.truncation);
  }
}

// ---------------------------------------------------------------------------------------------
// Stream failures.

// Claims more bytes than it can deliver.
class ShortSource : public MemoryStream {
 public:
  using MemoryStream::MemoryStream;
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // The first read is served in full, so decoding gets under way; each later one asks the base
    // for half, 1024 for 2048.
    return MemoryStream::Read(buffer, reads_++ == 0 ? count : count / 2);
  }

 private:
  int reads_ = 0;
};

TEST(PKStreamFailure, RefusingDestinationPassesWriteErrorAndLeavesStreamsUsable) {
  const StreamBuilder built = Built(20000);
  const Bytes stream = StreamBuilder(built).End();
  MemoryStream source(stream);
  MemoryStream destination;
  // Room for the first piece of 4096 bytes but not for the second, which would reach 8192, so the
  // failure comes midway.
  destination.LimitWritesTo(5000);
  TPKStream adapter(source, destination);
  EXPECT_EQ(MessageOf([&] { adapter.Decompress(); }), "Stream write error");
  EXPECT_EQ(adapter.Mode, 0);
  // The register covers the one piece that went through and is not complemented.
  const Bytes first_piece(built.Output().begin(), built.Output().begin() + 4096);
  // StandardCrc complements its result; complementing it again gives the raw register, which is
  // what CRC holds when an exception ends the run.
  EXPECT_EQ(adapter.CRC, ~StandardCrc(first_piece));
  // Stops the test here because the comparison below reads 4096 bytes. The contents may be longer,
  // as the refused piece can have left some bytes.
  ASSERT_GE(destination.Contents().size(), 4096u);
  EXPECT_TRUE(std::equal(first_piece.begin(), first_piece.end(), destination.Contents().begin()));

  // Both streams still work for their owner, and the adapter can run again.
  destination.LimitWritesTo(1 << 30);
  // The second run overwrites what the first left. Its 20000 bytes are more than the 5000 allowed
  // before, so no old bytes remain at the end.
  destination.SetPosition(0);
  source.SetPosition(0);
  std::uint8_t byte = 0;
  source.ReadBuffer(&byte, 1);
  EXPECT_EQ(byte, stream[0]);
  // The one-byte read moved the source to 1, and Decompress starts at the current position, so
  // without this the second run would begin at the second header byte.
  adapter.Rewind();
  EXPECT_EQ(source.Position(), 0);
  EXPECT_EQ(adapter.Decompress(), pk::kOk);
  EXPECT_EQ(adapter.CRC, StandardCrc(built.Output()));
  EXPECT_EQ(destination.Contents(), built.Output());
}

TEST(PKStreamFailure, SourceDeliveringLessThanItsSizePassesReadError) {
  // 5000 literals of 9 bits make 5625 bytes, plus two header bytes. The reader asks for 2048 at a
  // time, so it needs a second request, and that is the first one to fall short.
  ShortSource source(StreamBuilder(0, 6).Literals(Ramp(5000)).End());
  MemoryStream destination;
  TPKStream adapter(source, destination);
  EXPECT_EQ(MessageOf([&] { adapter.Decompress(); }), "Stream read error");
  EXPECT_EQ(adapter.Mode, 0);
}

// ---------------------------------------------------------------------------------------------
// Compressing, and the hooks as the library sees them.

// Records Mode as each hook sees it, and what passes through, over the same streams.
class Recorder : public TPKStream {
 public:
  using TPKStream::TPKStream;
  unsigned ReadData(char* buf, unsigned& size) override {
    read_modes.push_back(Mode);
    requests.push_back(size);
    return TPKStream::ReadData(buf, size);
  }
  void WriteData(char* buf, unsigned& size) override {
    write_modes.push_back(Mode);
    TPKStream::WriteData(buf, size);
  }
  std::vector<int> read_modes;
  std::vector<int> write_modes;
  std::vector<unsigned> requests;
};

bool AllAre(const std::vector<int>& v, int value) {
  // all_of is true for an empty vector, so the first condition makes sure that the hook was called
  // at all.
  return !v.empty() && std::all_of(v.begin(), v.end(), [value](int m) { return m == value; });
}

TEST(PKStreamCompress, EmptySourceGivesEmptyStreamAndCrcZero) {
  MemoryStream source;
  MemoryStream destination;
  Recorder adapter(source, destination);
  EXPECT_EQ(adapter.Compress(), pk::kOk);
  EXPECT_EQ(adapter.CRC, 0u);
  EXPECT_EQ(adapter.Mode, 0);
  EXPECT_EQ(destination.Contents(), (Bytes{0x00, 0x06, 0x01, 0xFF}));
  EXPECT_TRUE(AllAre(adapter.read_modes, TPKWARE::kCompressing));
  EXPECT_TRUE(AllAre(adapter.write_modes, TPKWARE::kCompressing));
}

struct RoundTripCase {
  const char* name;
  unsigned literal_mode;
  unsigned dictionary_size;
  pk::Level level;
  std::size_t header;  // bytes before the data in the source
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class PKStreamRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PKStreamRoundTrip, BothEndWithTheStandardCrcOfTheData) {
  const RoundTripCase& c = GetParam();
  Bytes data;
  // The squares modulo 977 start over after 977 lines (i = 32 gives 1024 % 977 = 47), so whole
  // lines recur. The largest square, about four million, fits an int.
  for (int i = 0; i < 2000; ++i) {
    const std::string line = "line " + std::to_string(i * i % 977) + " of the text\r\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  const Bytes ramp = Ramp(9000);
  data.insert(data.end(), ramp.begin(), ramp.end());

  Bytes source_bytes(c.header, 0xAB);
  source_bytes.insert(source_bytes.end(), data.begin(), data.end());
  MemoryStream source(source_bytes);
  source.SetPosition(static_cast<std::int32_t>(c.header));
  MemoryStream packed;
  Recorder writer(source, packed);
  ASSERT_EQ(writer.Compress(c.literal_mode, c.dictionary_size, c.level), pk::kOk);
  EXPECT_EQ(writer.CRC, StandardCrc(data)) << "CRC of the bytes read, not of the stream written";
  EXPECT_TRUE(AllAre(writer.read_modes, TPKWARE::kCompressing));
  // In binary mode a literal takes 9 bits, so literals alone would outgrow the data; a smaller
  // stream shows that matches were written.
  EXPECT_LT(packed.Contents().size(), data.size());

  // Compress left this stream at its end, where Decompress would find no input and return
  // kShortInput.
  packed.SetPosition(0);
  MemoryStream unpacked;
  Recorder reader(packed, unpacked);
  ASSERT_EQ(reader.Decompress(), pk::kOk);
  EXPECT_EQ(unpacked.Contents(), data);
  EXPECT_EQ(reader.CRC, writer.CRC);
  EXPECT_TRUE(AllAre(reader.read_modes, TPKWARE::kDecompressing));
  EXPECT_TRUE(AllAre(reader.write_modes, TPKWARE::kDecompressing));
  // The last request asks for the full 2048 too; ReadData just returns fewer. An empty list would
  // pass here, but Recorder fills it together with read_modes, which was checked above.
  EXPECT_TRUE(
      std::all_of(reader.requests.begin(), reader.requests.end(), [](unsigned r) { return r == 2048; }));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PKStreamRoundTrip,
    testing::Values(RoundTripCase{"StubDefault", pk::kBinary, 4096, pk::Level::Default, 0},
                    RoundTripCase{"AfterHeader", pk::kBinary, 4096, pk::Level::Default, 41},
                    RoundTripCase{"Text1024Best", pk::kText, 1024, pk::Level::Best, 0},
                    RoundTripCase{"Binary2048Best", pk::kBinary, 2048, pk::Level::Best, 3}),
    [](const testing::TestParamInfo<RoundTripCase>& info) { return std::string(info.param.name); });

TEST(PKStreamCompress, BadSettingsReturnTheCodecResult) {
  MemoryStream source(Ramp(100));
  MemoryStream destination;
  TPKStream adapter(source, destination);
  // 3000 is refused as a dictionary size and 2 as a literal mode, both before a byte is written,
  // and the first refusal does not block the second call.
  EXPECT_EQ(adapter.Compress(pk::kBinary, 3000, pk::Level::Default), pk::kBadDictionary);
  EXPECT_EQ(adapter.Compress(2, 4096, pk::Level::Default), pk::kBadMode);
  EXPECT_EQ(adapter.Mode, 0);
  EXPECT_TRUE(destination.Contents().empty());
}

TEST(PKStreamHooks, OutsideAnOperationBytesMoveWithoutTouchingCrc) {
  MemoryStream source(Ramp(10));
  MemoryStream destination;
  TPKStream adapter(source, destination);
  char buffer[16] = {};
  unsigned size = 16;
  EXPECT_EQ(adapter.ReadData(buffer, size), 10u) << "no more than the source holds";
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(adapter.ReadData(buffer, size), 0u) << "at the end";
  unsigned four = 4;
  // The read at the end delivered nothing, so the buffer still holds the ten bytes of the first
  // read, and four of them go out.
  adapter.WriteData(buffer, four);
  EXPECT_EQ(destination.Contents(), Bytes(Ramp(4)));
  EXPECT_EQ(adapter.CRC, 0u);
  adapter.Rewind();
  EXPECT_EQ(source.Position(), 0);
}

}  // namespace
}  // namespace sfx::test
