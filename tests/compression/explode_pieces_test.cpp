// The reader in pieces: every thread count gives the input back with its CRC-32, and an index
// that does not fit its stream, or a stream that does not fit its index, is named for what it is.
#include "compression/explode_pieces.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <ostream>
#include <vector>

#include "compression/crc32.h"
#include "compression/implode_pieces.h"
#include "support/memory_stream.h"
#include "support/sample_data.h"

namespace sfx::test {
namespace {

using pk::kPieceSize;
using pk::PiecesFault;

// Packs sample data with ImplodePieces and reads it back with ExplodePieces, whose output a
// BufferSink collects. Pack returns the input, stream and index together; the round trips use them
// as they are with several thread counts, while the damage cases alter a copy and expect a
// particular fault. FaultName turns faults into words, so a failed comparison prints names rather
// than numbers.
const char* FaultName(PiecesFault fault) {
  switch (fault) {
    case PiecesFault::kNone:
      return "none";
    case PiecesFault::kIndex:
      return "index";
    case PiecesFault::kStream:
      return "stream";
    case PiecesFault::kCrc:
      return "crc";
    case PiecesFault::kSinkFailed:
      return "sink";
  }
  return "?";
}

// The three parts belong together: pieces indexes stream, and decoding stream gives input. A
// damage case breaks that agreement.
struct Packed {
  Bytes input;
  Bytes stream;
  std::vector<pk::PieceStart> pieces;
};

Packed Pack(std::size_t size, unsigned mode = pk::kBinary, pk::Level level = pk::Level::Default) {
  Packed p{Sample(size, 5), {}, {}};
  MemoryStream out;
  pk::PiecedStream written;
  // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must return
  // one; after a failed pack the caller still runs.
  EXPECT_EQ(pk::ImplodePieces(p.input, {mode, 4096, level, 4}, out, written), pk::kOk);
  p.stream = out.Contents();
  p.pieces = written.pieces;
  return p;
}

// Gathers the pieces into one buffer, as a file written at offsets would; counts the batches.
class BufferSink : public pk::PieceSink {
 public:
  // A byte that no Put writes keeps 0xEE, so a gap in the output shows as a difference unless the
  // input has the same byte there.
  explicit BufferSink(std::size_t size) : bytes(size, 0xEE) {}
  bool Put(std::uint64_t offset, std::span<const std::uint8_t> piece) override {
    // Copied outside the lock, which covers the counter alone: pieces go to separate ranges of the
    // buffer. There is no bounds check, so the buffer must be large enough for the offsets
    // offered.
    std::memcpy(bytes.data() + offset, piece.data(), piece.size());
    const std::lock_guard lock(mutex_);
    ++puts;
    // puts counts from 1 and includes this call, so a refuse_at of 2 fails the second call and 0
    // matches none.
    return refuse_at != puts;
  }
  bool Done(std::uint64_t done) override {
    // Runs without the lock, so it counts on the calls coming one at a time.
    dones.push_back(done);
    return true;
  }
  Bytes bytes;
  std::size_t puts = 0;
  std::size_t refuse_at = 0;  // the Put that returns false, 0 for none
  std::vector<std::uint64_t> dones;

 private:
  std::mutex mutex_;
};

struct RoundCase {
  const char* name;
  std::size_t size;
  unsigned mode = pk::kBinary;
  pk::Level level = pk::Level::Default;
};

void PrintTo(const RoundCase& c, std::ostream* os) { *os << c.name; }

class ExplodePiecesRoundTrip : public testing::TestWithParam<RoundCase> {};

TEST_P(ExplodePiecesRoundTrip, EveryThreadCountGivesTheInputAndItsCrc) {
  const Packed p = Pack(GetParam().size, GetParam().mode, GetParam().level);
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    BufferSink sink(p.input.size());
    const pk::PiecesDecoding d = pk::ExplodePieces(p.stream, p.pieces, p.input.size(), threads, sink);
    EXPECT_EQ(FaultName(d.fault), std::string("none")) << threads << " threads";
    EXPECT_EQ(d.crc, pk::Crc32Of(p.input)) << threads << " threads";
    EXPECT_TRUE(sink.bytes == p.input) << threads << " threads";
    // back() needs an element, hence the ASSERT; the last report must cover the whole output.
    ASSERT_FALSE(sink.dones.empty());
    EXPECT_EQ(sink.dones.back(), p.input.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ExplodePiecesRoundTrip,
    testing::Values(RoundCase{"OneByte", 1}, RoundCase{"OneByteShortOfAPiece", kPieceSize - 1},
                    RoundCase{"OneByteLongerThanAPiece", kPieceSize + 1},
                    RoundCase{"ThirteenPiecesAndABit", 13 * kPieceSize + 777},
                    RoundCase{"TwoPiecesAndAHalfInTextMode", kPieceSize * 5 / 2, pk::kText},
                    RoundCase{"ThreePiecesAtTheFastLevel", 3 * kPieceSize, pk::kBinary, pk::Level::Fast}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Damage: a table of changes to a good index or stream of four pieces and a half.

struct DamageCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table can't capture. size is the output size
  // told to ExplodePieces, which a case can change apart from the input itself.
  void (*damage)(Packed& p, std::uint64_t& size);
  PiecesFault fault;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ExplodePiecesDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(ExplodePiecesDamage, IsNamedForWhatItIs) {
  // Packed once and shared by the cases; each works on its own copy, so damage doesn't carry over.
  // The cases index up to pieces[4], so the sample must give at least five pieces.
  static const Packed good = Pack(4 * kPieceSize + kPieceSize / 2);
  Packed p = good;
  std::uint64_t size = p.input.size();
  GetParam().damage(p, size);
  for (unsigned threads : {1u, 3u}) {
    // Put copies without a bounds check, so the buffer covers the larger of the damaged and the
    // real size, with a byte to spare for a shifted offset.
    BufferSink sink(static_cast<std::size_t>(std::max<std::uint64_t>(size, p.input.size())) + 1);
    EXPECT_EQ(FaultName(pk::ExplodePieces(p.stream, p.pieces, size, threads, sink).fault),
              std::string(FaultName(GetParam().fault)))
        << threads << " threads";
  }
}

// Several bad values sit right at a limit: bit 17 is one past the start of the first token at bit
// 16, size is the first offset outside the output, and 8 * stream.size() is the first bit outside
// the stream. AChangedByteInAPiece depends on the sample: with other data the same flip could
// break the token sequence and give another fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExplodePiecesDamage,
    testing::Values(
        DamageCase{"NoPieces", [](Packed& p, std::uint64_t&) { p.pieces.clear(); }, PiecesFault::kIndex},
        DamageCase{"FirstPieceAfterTheFirstToken", [](Packed& p, std::uint64_t&) { p.pieces[0].bit = 17; },
                   PiecesFault::kIndex},
        DamageCase{"FirstPieceNotAtTheStartOfTheOutput",
                   [](Packed& p, std::uint64_t&) { p.pieces[0].offset = 1; }, PiecesFault::kIndex},
        DamageCase{"OffsetsOutOfOrder",
                   [](Packed& p, std::uint64_t&) { std::swap(p.pieces[1].offset, p.pieces[2].offset); },
                   PiecesFault::kIndex},
        DamageCase{"BitsOutOfOrder",
                   [](Packed& p, std::uint64_t&) { std::swap(p.pieces[1].bit, p.pieces[2].bit); },
                   PiecesFault::kIndex},
        DamageCase{"TwoPiecesAtOneOffset",
                   [](Packed& p, std::uint64_t&) { p.pieces[2].offset = p.pieces[1].offset; },
                   PiecesFault::kIndex},
        DamageCase{"AnOffsetPastTheOutput", [](Packed& p, std::uint64_t& size) { p.pieces[4].offset = size; },
                   PiecesFault::kIndex},
        DamageCase{"ABitPastTheStream",
                   [](Packed& p, std::uint64_t&) { p.pieces[4].bit = 8 * p.stream.size(); },
                   PiecesFault::kIndex},
        DamageCase{"APieceStartingABitLate", [](Packed& p, std::uint64_t&) { ++p.pieces[2].bit; },
                   PiecesFault::kIndex},
        DamageCase{"APieceStartingABitEarly", [](Packed& p, std::uint64_t&) { --p.pieces[2].bit; },
                   PiecesFault::kIndex},
        DamageCase{"APieceStartingAByteLateInTheOutput",
                   [](Packed& p, std::uint64_t&) { ++p.pieces[3].offset; }, PiecesFault::kIndex},
        DamageCase{"APieceStartingAByteEarlyInTheOutput",
                   [](Packed& p, std::uint64_t&) { --p.pieces[3].offset; }, PiecesFault::kIndex},
        DamageCase{"APieceLongerThanAReaderHolds",
                   [](Packed& p, std::uint64_t& size) {
                     // With one entry left, its piece runs from 0 to size, so the next line makes
                     // it the shortest piece over the limit.
                     p.pieces.resize(1);
                     size = pk::kMaxPieceBytes + 1;
                   },
                   PiecesFault::kIndex},
        DamageCase{"AWrongCrc", [](Packed& p, std::uint64_t&) { p.pieces[1].crc ^= 1; }, PiecesFault::kCrc},
        DamageCase{"AChangedByteInAPiece",
                   [](Packed& p, std::uint64_t&) { p.stream[p.stream.size() / 3] ^= 0x10; },
                   PiecesFault::kCrc},
        DamageCase{"AnOutputSizeOneByteShort", [](Packed&, std::uint64_t& size) { --size; },
                   PiecesFault::kIndex},
        DamageCase{"AnOutputSizeOneByteLong", [](Packed&, std::uint64_t& size) { ++size; },
                   PiecesFault::kIndex},
        DamageCase{"TheStreamCutInItsLastPiece",
                   [](Packed& p, std::uint64_t&) { p.stream.erase(p.stream.end() - 100, p.stream.end()); },
                   PiecesFault::kStream}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExplodePiecesSink, ARefusalStopsTheDecoding) {
  const Packed p = Pack(3 * kPieceSize);
  BufferSink sink(p.input.size());
  // One Put is accepted before the refusal, so the stop comes in the middle of the work rather
  // than at its start.
  sink.refuse_at = 2;
  EXPECT_EQ(FaultName(pk::ExplodePieces(p.stream, p.pieces, p.input.size(), 2, sink).fault),
            std::string("sink"));
}

}  // namespace
}  // namespace sfx::test
