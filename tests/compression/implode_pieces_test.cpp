// The writer in pieces: one stream for every thread count, read by every reader as any other, each
// piece standing alone where its index entry says, and an input of one piece written exactly as
// the single-threaded writer writes it.
#include "compression/implode_pieces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "compression/crc32.h"
#include "compression/implode_checker.h"
#include "compression/stream_fixtures.h"
#include "support/corpus.h"
#include "support/memory_stream.h"
#include "support/sample_data.h"

namespace sfx::test {
namespace {

using pk::kPieceSize;
using pk::Level;

// Checks the writer in pieces by running it into memory and judging what comes out. Pieces() does
// each run and hands back result, stream and index together, except where a test needs the
// writer's exception. The parameterized tests then compare streams across thread counts, decode
// them whole with two readers, and cut them at the index's bit positions to decode each piece by
// itself. The remaining tests cover a comparison with the single-threaded writer, rejected
// parameters, progress calls and the corpus.
struct Written {
  unsigned result = pk::kOk;
  Bytes stream;
  pk::PiecedStream pieces;
};

// The result is returned, not asserted, so the parameter tests can look at failures too.
Written Pieces(const Bytes& input, pk::PieceOptions options, const pk::PieceProgress& progress = {}) {
  Written w;
  MemoryStream out;
  w.result = pk::ImplodePieces(input, options, out, w.pieces, progress);
  w.stream = out.Contents();
  return w;
}

// The stream's bits from bit from up to bit to, as a stream of their own: the header, those bits
// and an end marker.
Bytes Rewrap(const Bytes& stream, std::uint64_t from, std::uint64_t to) {
  // Keeping the two header bytes makes the cut bits decode with the same mode and dictionary size
  // as the whole stream.
  Bytes out = {stream[0], stream[1]};
  std::uint64_t at = 16;
  // Bits fill each byte from the lowest up, and a new byte starts whenever at reaches a multiple
  // of 8. Pieces may therefore begin at any bit, not just on a byte boundary.
  const auto put = [&](unsigned bit) {
    if (at % 8 == 0) out.push_back(0);
    out.back() |= static_cast<std::uint8_t>(bit << (at % 8));
    ++at;
  };
  for (std::uint64_t b = from; b < to; ++b) put((stream[b / 8] >> (b % 8)) & 1u);
  // Flag 1, length code 0000000, eight extra bits of 1.
  for (unsigned b = 0; b < 16; ++b) put(b == 0 || b >= 8 ? 1u : 0u);
  return out;
}

// Where the tokens end: just before the end marker, whose last bit is the stream's last 1 bit.
std::uint64_t TokensEnd(const Bytes& stream) {
  // The last byte holding a 1 bit is where the marker ends; zero bits after it are padding. The
  // search has no lower bound, so the stream must hold a nonzero byte, which the marker provides.
  std::size_t end = stream.size();
  while (stream[end - 1] == 0) --end;
  // The marker is 16 bits long. For the empty stream 00 06 01 FF this gives 8 * 3 + 8 - 16 = 16,
  // right after the header. For one ending in F8 07 at 8 bytes, it gives 56 + 3 - 16 = 43.
  return 8 * (end - 1) + static_cast<unsigned>(std::bit_width(stream[end - 1])) - 16;
}

struct PieceCase {
  const char* name;
  std::size_t size;
  Level level = Level::Default;
  unsigned mode = pk::kBinary;
  unsigned dict = 4096;
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class ImplodePieces : public testing::TestWithParam<PieceCase> {
 protected:
  // The braces fill PieceOptions by position: mode, dictionary, level, threads.
  pk::PieceOptions Options(unsigned threads) const {
    return {GetParam().mode, GetParam().dict, GetParam().level, threads};
  }
  // GetParam() can be used here because googletest sets the parameter before it constructs the
  // fixture.
  const Bytes input_ = Sample(GetParam().size, 7);
};

TEST_P(ImplodePieces, SameStreamForEveryThreadCount) {
  const Written one = Pieces(input_, Options(1));
  ASSERT_EQ(one.result, pk::kOk);
  for (unsigned threads : {2u, 3u, 8u}) {
    const Written many = Pieces(input_, Options(threads));
    EXPECT_TRUE(many.stream == one.stream) << threads << " threads";
    // The index must match as well, since equal streams alone would not show that the entries
    // point to the same places.
    EXPECT_EQ(many.pieces.pieces, one.pieces.pieces) << threads << " threads";
  }
}

TEST_P(ImplodePieces, EveryReaderReadsTheJoinedStream) {
  const Written w = Pieces(input_, Options(3));
  ASSERT_EQ(w.result, pk::kOk);
  EXPECT_EQ(w.pieces.size, w.stream.size());
  EXPECT_EQ(w.pieces.crc, pk::Crc32Of(input_));
  const CheckedStream checked = CheckStream(w.stream);
  EXPECT_EQ(checked.error, "");
  // Decoding must stop exactly at the end of the stream, so no bytes may follow the end marker.
  EXPECT_EQ(checked.end_byte, w.stream.size());
  EXPECT_TRUE(checked.output == input_);
  if (input_.empty()) return;  // four bytes, too short for the reader by its contract
  CallbackLog log(w.stream);
  EXPECT_EQ(Explode(log), pk::kOk);
  EXPECT_TRUE(log.output == input_);
}

TEST_P(ImplodePieces, EachPieceStandsAloneWhereItsEntrySays) {
  const Written w = Pieces(input_, Options(2));
  ASSERT_EQ(w.result, pk::kOk);
  const std::vector<pk::PieceStart>& pieces = w.pieces.pieces;
  // Division rounded up: an empty input has no pieces, and kPieceSize + 1 bytes have two, the
  // second holding one byte.
  ASSERT_EQ(pieces.size(), (input_.size() + kPieceSize - 1) / kPieceSize);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    // A piece runs up to the next one's first bit; the last has no successor and ends where the
    // end marker begins.
    const std::uint64_t end_bit = i + 1 < pieces.size() ? pieces[i + 1].bit : TokensEnd(w.stream);
    const std::size_t offset = i * kPieceSize;
    ASSERT_EQ(pieces[i].offset, offset);
    const Bytes expected(
        input_.begin() + static_cast<std::ptrdiff_t>(offset),
        input_.begin() + static_cast<std::ptrdiff_t>(std::min(input_.size(), offset + kPieceSize)));
    EXPECT_EQ(pieces[i].crc, pk::Crc32Of(expected));
    // A match into an earlier piece would reach before the start of the piece's own stream.
    const CheckedStream alone = CheckStream(Rewrap(w.stream, pieces[i].bit, end_bit));
    EXPECT_EQ(alone.error, "");
    EXPECT_TRUE(alone.output == expected);
  }
}

// The sizes sit around the piece boundary and give 0, 1, 1, 1, 2, 3 and 4 pieces in turn. The
// names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Sizes, ImplodePieces,
                         testing::Values(PieceCase{"AnEmptyInput", 0}, PieceCase{"OneByte", 1},
                                         PieceCase{"OneByteShortOfAPiece", kPieceSize - 1},
                                         PieceCase{"ExactlyOnePiece", kPieceSize},
                                         PieceCase{"OneByteLongerThanAPiece", kPieceSize + 1},
                                         PieceCase{"TwoPiecesAndAHalfInTextModeWithTheSmallestDictionary",
                                                   kPieceSize * 5 / 2, Level::Default, pk::kText, 1024},
                                         PieceCase{"ThreePiecesAndAByteAtTheBestLevel", 3 * kPieceSize + 1,
                                                   Level::Best}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImplodePiecesOnePiece, IsWrittenAsTheSingleThreadedWriterWritesIt) {
  // The comparison holds only while this input fits in a single piece.
  const Bytes input = Sample(300000, 3);
  for (Level level : {Level::Fast, Level::Default, Level::Best}) {
    CallbackLog log(input);
    unsigned mode = pk::kBinary;
    unsigned dict = 2048;
    ASSERT_EQ(pk::implode(level, CallbackLog::Read, CallbackLog::Write, &log, &mode, &dict), pk::kOk);
    EXPECT_TRUE(Pieces(input, {mode, dict, level, 4}).stream == log.output);
  }
}

TEST(ImplodePiecesParameters, AreTestedBeforeAnythingIsWritten) {
  const Bytes input = Sample(1000);
  const Written dict = Pieces(input, {pk::kBinary, 3000, Level::Default, 2});
  EXPECT_EQ(dict.result, pk::kBadDictionary);
  EXPECT_TRUE(dict.stream.empty());
  // With both parameters wrong the dictionary error wins, which fixes the order of the two tests.
  const Written both = Pieces(input, {2, 3000, Level::Default, 2});
  EXPECT_EQ(both.result, pk::kBadDictionary);
  const Written mode = Pieces(input, {2, 4096, Level::Default, 2});
  EXPECT_EQ(mode.result, pk::kBadMode);
  EXPECT_TRUE(mode.stream.empty());
}

TEST(ImplodePiecesProgress, ComesBetweenBatchesAndMayStopTheWriter) {
  // Nine pieces on one thread: more than one batch.
  const Bytes input(9 * kPieceSize, 0x41);
  std::vector<std::uint64_t> done;
  const Written w =
      Pieces(input, {pk::kBinary, 4096, Level::Default, 1}, [&](std::uint64_t d) { done.push_back(d); });
  ASSERT_EQ(w.result, pk::kOk);
  // Stops here on too few calls, because back() below needs a filled vector and a single value
  // would always count as sorted.
  ASSERT_GE(done.size(), 2u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  // Progress counts input bytes, not pieces or output, and the last call reports the whole input.
  EXPECT_EQ(done.back(), input.size());
  MemoryStream out;
  pk::PiecedStream result;
  // An exception from the progress procedure has to reach the caller with its type intact.
  EXPECT_THROW(pk::ImplodePieces(input, {pk::kBinary, 4096, Level::Default, 1}, out, result,
                                 [](std::uint64_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST(ImplodePiecesCorpus, SameStreamForOneTwoThreeAndEightThreads) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(CorpusDir())) {
    // Only files in subfolders are used; those directly in the corpus folder are passed over.
    if (!entry.is_regular_file() || entry.path().parent_path() == CorpusDir()) continue;
    SCOPED_TRACE(entry.path().string());
    const Bytes input = ReadFile(entry.path());
    const Written one = Pieces(input, {pk::kBinary, 4096, Level::Default, 1});
    for (unsigned threads : {2u, 3u, 8u}) {
      EXPECT_TRUE(Pieces(input, {pk::kBinary, 4096, Level::Default, threads}).stream == one.stream)
          << threads << " threads";
    }
    // Decoding the one-thread stream is enough, as the others were just compared with it.
    CallbackLog log(one.stream);
    EXPECT_EQ(Explode(log), pk::kOk);
    EXPECT_TRUE(log.output == input);
  }
}

}  // namespace
}  // namespace sfx::test
