// The reader: worked streams, the way it cuts input and output into calls, what a stream cut short
// gives at every byte, damaged distances and failures thrown by the procedures.
#include "compression/explode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "compression/codes.h"
#include "compression/implode.h"
#include "compression/stream_fixtures.h"
#include "platform/exception.h"
#include "support/corpus.h"
#include "support/exception_message.h"

namespace sfx::test {
namespace {

using pk::kBadDictionary;
using pk::kBadMode;
using pk::kOk;
using pk::kShortInput;
using pk::kTruncated;

// Decodes streams with explode through a CallbackLog, which serves the input and records requests
// and writes, then compares result, output and call pattern. Short streams are given as bytes;
// longer ones come from StreamBuilder, which also keeps the output they stand for, or from packing
// corpus files. For streams cut at every length, ReferenceDecode lists the tokens and
// ExpectRunMatchesReference works out from them what must happen. The last tests cover distances
// that reach too far, the cause of a truncation, and exceptions from the read and write
// procedures.
Bytes Repeat(std::uint8_t byte, std::size_t count) { return Bytes(count, byte); }

// ---------------------------------------------------------------------------------------------
// Worked streams and header results.

struct WorkedCase {
  const char* name;
  Bytes stream;
  unsigned result;
  Bytes output;
};

void PrintTo(const WorkedCase& c, std::ostream* os) { *os << c.name; }

class ExplodeWorked : public testing::TestWithParam<WorkedCase> {};

TEST_P(ExplodeWorked, GivesResultAndOutput) {
  const WorkedCase& c = GetParam();
  CallbackLog log(c.stream);
  EXPECT_EQ(Explode(log), c.result);
  EXPECT_EQ(log.output, c.output);
  // Each stream fits one read; one cut short asks once more and finds the input ended.
  EXPECT_EQ(log.requests, std::vector<unsigned>(c.result == kTruncated ? 2 : 1, 2048));
  // These outputs are all under 4096 bytes, so a decode that gets past the header makes exactly
  // one write; an empty output still gives one write of size 0. The braces make a vector of one
  // element holding that size, where parentheses would make that many zeros.
  if (c.result == kOk || c.result == kTruncated) {
    EXPECT_EQ(log.writes, std::vector<unsigned>{static_cast<unsigned>(c.output.size())});
  } else {
    EXPECT_TRUE(log.writes.empty()) << "results 1 to 3 write nothing";
  }
}

// Mode 0 and k 6, then tokens from bit 16. The first is flag 0 and the eight bits 1 0 0 0 0 0 1 0,
// low bit first, which is 0x41. The match of 9 at distance 1 takes bits 25 to 38 and the end
// marker bits 39 to 54, which leaves one bit of padding.
const Bytes kTenA = {0x00, 0x06, 0x82, 0xD2, 0x81, 0x80, 0x7F};

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ExplodeWorked,
    testing::Values(
        WorkedCase{"LiteralThenOverlappingMatch", kTenA, kOk, Repeat(0x41, 10)},
        WorkedCase{"TextModeAbc", {0x01, 0x06, 0x0E, 0x93, 0x11, 0xF0, 0x0F}, kOk, Text("abc")},
        WorkedCase{"BinaryModeAbc", {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}, kOk, Text("abc")},
        WorkedCase{"BytesAfterEndMarkerIgnored", Concat(kTenA, {0xFF, 0x00, 0x13, 0x37}), kOk,
                   Repeat(0x41, 10)},
        WorkedCase{"EndMarkerOnlyWithTrailingByte", {0x00, 0x06, 0x01, 0xFF, 0x00}, kOk, {}},
        WorkedCase{"EmptyStreamIsTooShort", {0x00, 0x06, 0x01, 0xFF}, kShortInput, {}},
        WorkedCase{"FourBytesWhateverTheHeader", {0x02, 0x07, 0x01, 0xFF}, kShortInput, {}},
        WorkedCase{"NoInput", {}, kShortInput, {}},
        WorkedCase{"DictionaryCode7", {0x00, 0x07, 0x01, 0xFF, 0x00}, kBadDictionary, {}},
        WorkedCase{"DictionaryCode3", {0x00, 0x03, 0x01, 0xFF, 0x00}, kBadDictionary, {}},
        WorkedCase{"LiteralMode2", {0x02, 0x06, 0x01, 0xFF, 0x00}, kBadMode, {}},
        WorkedCase{"DictionaryTestedBeforeMode", {0x02, 0x07, 0x01, 0xFF, 0x00}, kBadDictionary, {}},
        WorkedCase{"CutInsideMatch", {0x00, 0x06, 0x82, 0xD2, 0x81}, kTruncated, {0x41}},
        WorkedCase{"CutInsideEndMarker", {0x00, 0x06, 0x82, 0xD2, 0x81, 0x80}, kTruncated, Repeat(0x41, 10)},
        WorkedCase{"Length518", StreamBuilder(0, 6).Literal('x').Match(518, 1).End(), kOk, Repeat('x', 519)}),
    [](const testing::TestParamInfo<WorkedCase>& info) { return std::string(info.param.name); });

TEST(ExplodeWorked, FirstReadOfFourBytesIsTooShortEvenIfMoreFollows) {
  const Bytes stream = Concat(kTenA, {});
  // The 4 caps the first delivery. A first read must bring more than 4 bytes, and the single
  // request below shows that explode doesn't ask again to make up the number.
  CallbackLog log(stream, 4);
  EXPECT_EQ(Explode(log), kShortInput);
  EXPECT_EQ(log.requests.size(), 1u);
  EXPECT_TRUE(log.writes.empty());
}

// Every literal value and the longest distance of each dictionary size decode as built.
struct BuiltCase {
  const char* name;
  unsigned mode;
  unsigned k;
  // Adds the tokens; the test calls End afterwards and takes the expected output from the same
  // builder.
  std::function<void(StreamBuilder&)> tokens;
};

void PrintTo(const BuiltCase& c, std::ostream* os) { *os << c.name; }

class ExplodeBuilt : public testing::TestWithParam<BuiltCase> {};

TEST_P(ExplodeBuilt, DecodesTokensAsBuilt) {
  const BuiltCase& c = GetParam();
  StreamBuilder builder(c.mode, c.k);
  c.tokens(builder);
  const Bytes stream = builder.End();
  CallbackLog log(stream);
  EXPECT_EQ(Explode(log), kOk);
  EXPECT_EQ(log.output, builder.Output());
}

Bytes AllBytes() {
  Bytes b(256);
  for (unsigned i = 0; i < 256; ++i) b[i] = static_cast<std::uint8_t>(i);
  return b;
}

// count distinct-looking bytes so that a wrong distance shows.
Bytes Ramp(std::size_t count) {
  Bytes b(count);
  // 7 * i alone would repeat every 256 bytes, and the second term breaks that: byte 0 is 0, while
  // byte 256 is 1792 + 1, which is 1 after the cut to eight bits.
  for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return b;
}

// The longest distance is 64 << k: 1024 for k 4, 2048 for 5 and 4096 for 6, while length 2 stops
// at 256 whatever k is. The Dict cases produce exactly that many bytes first, so their first match
// reaches back to byte 0.
INSTANTIATE_TEST_SUITE_P(
    Tokens, ExplodeBuilt,
    testing::Values(
        BuiltCase{"EveryLiteralText", 1, 6,
                  [](StreamBuilder& b) { b.Literals(AllBytes()).Literals(AllBytes()); }},
        BuiltCase{"EveryLiteralBinary", 0, 5, [](StreamBuilder& b) { b.Literals(AllBytes()); }},
        BuiltCase{"EveryLengthText", 1, 4,
                  [](StreamBuilder& b) {
                    b.Literals(Ramp(300));
                    // The distances run from 1 to 200, inside both the 300 literals and the 256
                    // that length 2 can reach.
                    for (unsigned length = 2; length <= 518; ++length) b.Match(length, 1 + length % 200);
                  }},
        BuiltCase{"Length2ReachesAt256", 0, 6, [](StreamBuilder& b) { b.Literals(Ramp(256)).Match(2, 256); }},
        BuiltCase{"Dict1024", 0, 4,
                  [](StreamBuilder& b) { b.Literals(Ramp(1024)).Match(3, 1024).Match(518, 1024); }},
        BuiltCase{"Dict2048", 1, 5,
                  [](StreamBuilder& b) { b.Literals(Ramp(2048)).Match(3, 2048).Match(17, 2047); }},
        BuiltCase{"Dict4096", 0, 6,
                  [](StreamBuilder& b) {
                    b.Literals(Ramp(4096)).Match(3, 4096).Match(518, 4096).Match(300, 4000);
                  }},
        BuiltCase{"ShortDistancesRepeatPattern", 0, 6,
                  [](StreamBuilder& b) {
                    b.Literals(Ramp(9));
                    for (unsigned d = 1; d <= 9; ++d) b.Match(37, d).Match(3, d).Match(9, d);
                  }},
        // Runs longer than a word at every distance below one, of each length around a whole number
        // of periods and words, each after a different pattern.
        BuiltCase{"LongRunsAtShortDistances", 0, 6,
                  [](StreamBuilder& b) {
                    b.Literals(Ramp(8));
                    for (unsigned d = 1; d <= 8; ++d) {
                      for (const unsigned length : {9u, 10u, 15u, 16u, 17u, 23u, 24u, 25u, 518u}) {
                        b.Match(length, d).Literals(Ramp(d));
                      }
                    }
                  }}),
    [](const testing::TestParamInfo<BuiltCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// A slow reader kept apart from the one under test: bit by bit, linear search of the code tables.
// It records where every token ends, from which the outcome of any cut follows.

struct RefToken {
  // In kTenA the match ends at bit 39, inside the fifth byte, yet BytesNeeded gives (39 + 8 + 7) /
  // 8 = 6, which is why five bytes of that stream yield just the first A.
  std::size_t end_bit;      // stream bit just after the token's last bit
  std::size_t output_size;  // bytes produced once the token is done
  bool end_marker;
};

struct RefStream {
  // In stream order, so neither end_bit nor output_size falls along the list, and one forward walk
  // can match tokens to cuts and writes.
  std::vector<RefToken> tokens;
  Bytes output;
};

// Needs a complete stream and returns at the end marker. at() throws when the bytes run out first,
// so a broken fixture shows as an exception rather than a read past the end.
RefStream ReferenceDecode(const Bytes& s) {
  RefStream r;
  const unsigned mode = s.at(0);
  const unsigned k = s.at(1);
  std::size_t bit = 16;
  const auto take = [&](unsigned count) {
    unsigned v = 0;
    // The first bit met becomes bit 0 of the value; the same order serves raw bytes, extra bits
    // and codes.
    for (unsigned i = 0; i < count; ++i, ++bit) v |= ((s.at(bit / 8) >> (bit % 8)) & 1u) << i;
    return v;
  };
  const auto code = [&](std::size_t symbols, auto bits_of, auto code_of) {
    unsigned v = 0;
    // Adds a bit at a time and looks for a symbol with just this length and value; in a prefix
    // code the first hit is the right one. The bound must be no lower than the longest code, and
    // literal 0xFF has 13 bits.
    for (unsigned n = 1; n <= 13; ++n) {
      v |= take(1) << (n - 1);
      for (std::size_t sym = 0; sym < symbols; ++sym) {
        if (bits_of(sym) == n && code_of(sym) == v) return static_cast<unsigned>(sym);
      }
    }
    throw std::logic_error("no code");
  };
  for (;;) {
    if (take(1) == 0) {
      r.output.push_back(static_cast<std::uint8_t>(
          mode == 0 ? take(8)
                    : code(
                          256, [](std::size_t i) { return unsigned{codes::kLiteralBits[i]}; },
                          [](std::size_t i) { return unsigned{codes::kLiteralCode[i]}; })));
      r.tokens.push_back({bit, r.output.size(), false});
      continue;
    }
    const unsigned c = code(
        16, [](std::size_t i) { return unsigned{codes::kLength[i].bits}; },
        [](std::size_t i) { return unsigned{codes::kLength[i].code}; });
    const unsigned length = codes::kLength[c].base + take(codes::kLength[c].extra_bits);
    // Tested before a distance is read, as the end marker has none.
    if (length == codes::kEndMarkerLength) {
      r.tokens.push_back({bit, r.output.size(), true});
      return r;
    }
    const unsigned h = code(
        64, [](std::size_t i) { return unsigned{codes::kDistanceBits[i]}; },
        [](std::size_t i) { return unsigned{codes::kDistanceCode[i]}; });
    // Length 2 has 2 low distance bits in place of k. With h at most 63 that reaches 63 * 4 + 3 +
    // 1 = 256; with k 6 it is 63 * 64 + 63 + 1 = 4096.
    const unsigned j = length == 2 ? 2 : k;
    const std::size_t distance = (std::size_t{h} << j) + take(j) + 1;
    if (distance > r.output.size()) throw std::logic_error("fixture reaches before the start");
    // Byte by byte, with the size read again for each, so a match longer than its distance repeats
    // what it has just written.
    for (unsigned i = 0; i < length; ++i) r.output.push_back(r.output[r.output.size() - distance]);
    r.tokens.push_back({bit, r.output.size(), false});
  }
}

// Stream bytes that a token needs: all of its bits and 8 more, or for the end marker its bits.
std::size_t BytesNeeded(const RefToken& t) { return (t.end_bit + (t.end_marker ? 0 : 8) + 7) / 8; }

// Upper limits on what the first read and those after it hand over. later must not be 0, or the
// loops below would not end while input is still needed.
struct Schedule {
  std::size_t first;
  std::size_t later;
};

// Input bytes handed over once a reader that asks lazily has what it needs.
std::size_t Delivered(std::size_t needed, std::size_t available, Schedule s) {
  // No read gives more than the 2048 asked for. With {700, 1000}, 1800 needed and enough
  // available, the total goes 700, 1700, 2700, and 2700 is returned.
  std::size_t total = std::min({s.first, std::size_t{2048}, available});
  while (total < needed && total < available)
    total += std::min({s.later, std::size_t{2048}, available - total});
  return total;
}

std::size_t ReadsFor(std::size_t needed, std::size_t available, Schedule s) {
  std::size_t total = std::min({s.first, std::size_t{2048}, available});
  // With {5, 1} and 7 bytes available, 7 needed takes three reads, of 5, 1 and 1; 8 needed takes a
  // fourth that brings nothing.
  std::size_t reads = 1;
  while (total < needed && total < available) {
    total += std::min({s.later, std::size_t{2048}, available - total});
    ++reads;
  }
  return reads + (total < needed ? 1 : 0);  // plus the read that finds the input ended
}

// Checks one run over the first `cut` bytes of a complete stream against what the reference
// says: result, output, every read asking 2048, the write sizes and when each write comes.
void ExpectRunMatchesReference(const Bytes& stream, const RefStream& ref, std::size_t cut,
                               Schedule schedule) {
  SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(stream.size()) + ", deliveries " +
               std::to_string(schedule.first) + "/" + std::to_string(schedule.later));
  const std::span<const std::uint8_t> input(stream.data(), cut);
  CallbackLog log(input, schedule.first, schedule.later);
  const unsigned result = Explode(log);
  // The first read alone decides whether the input is too short, so a small first delivery counts
  // even if the stream is longer.
  if (std::min({cut, schedule.first, std::size_t{2048}}) <= 4) {
    EXPECT_EQ(result, kShortInput);
    EXPECT_TRUE(log.writes.empty());
    return;
  }
  // Tokens that the cut leaves whole.
  std::size_t done = 0;
  while (done < ref.tokens.size() && BytesNeeded(ref.tokens[done]) <= cut) ++done;
  const bool complete = done == ref.tokens.size();
  const std::size_t produced = done == 0 ? 0 : ref.tokens[done - 1].output_size;

  ASSERT_EQ(result, complete ? kOk : kTruncated);
  // Must hold before the comparison below, which takes as many bytes from ref.output as log.output
  // has.
  ASSERT_EQ(log.output.size(), produced);
  EXPECT_TRUE(std::equal(log.output.begin(), log.output.end(), ref.output.begin()));
  EXPECT_TRUE(std::all_of(log.requests.begin(), log.requests.end(), [](unsigned r) { return r == 2048; }));
  // For a cut stream, cut + 1 is out of reach, so ReadsFor counts the reads for all the input and
  // one more that finds it ended.
  const std::size_t needed = complete ? BytesNeeded(ref.tokens.back()) : cut + 1;
  EXPECT_EQ(log.requests.size(), ReadsFor(needed, cut, schedule));

  // Full pieces right after the token that fills them, then the rest.
  ASSERT_EQ(log.writes.size(), produced / 4096 + 1);
  std::size_t t = 0;
  // Leaves out the last write, which is the rest and is checked after the loop: 8192 bytes give
  // 4096, 4096 and 0.
  for (std::size_t i = 0; i + 1 < log.writes.size(); ++i) {
    EXPECT_EQ(log.writes[i], 4096u);
    while (ref.tokens[t].output_size < 4096 * (i + 1)) ++t;
    // The token that brings the output to 4096 * (i + 1) sets how much input has been read by
    // then; more would mean that the full piece was held back.
    EXPECT_EQ(log.delivered_before_write[i], Delivered(BytesNeeded(ref.tokens[t]), cut, schedule))
        << "piece " << i;
  }
  EXPECT_EQ(log.writes.back(), produced % 4096);
  EXPECT_EQ(log.delivered_before_write.back(), complete ? Delivered(needed, cut, schedule) : cut);
}

// Random tokens over all lengths and distances, with runs of literals in between.
Bytes RandomStream(unsigned mode, unsigned k, std::size_t tokens, std::uint32_t seed) {
  std::mt19937 rng(seed);
  StreamBuilder b(mode, k);
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  for (std::size_t i = 0; i < tokens; ++i) {
    const std::size_t produced = b.Output().size();
    // The first token has to be a literal, as a match needs earlier output.
    if (produced == 0 || below(3) == 0) {
      b.Literal(static_cast<std::uint8_t>(mode == 1 && below(2) ? "etaoin shrdlu"[below(13)] : rng()));
      continue;
    }
    // About one match in eight takes any length from 2 to 518 and the rest take 2 to 21, so short
    // matches are the common case.
    const unsigned length =
        below(8) == 0 ? static_cast<unsigned>(2 + below(517)) : static_cast<unsigned>(2 + below(20));
    // Keeps the distance within both the format's reach and the bytes already there, so the stream
    // holds no damaged match.
    const std::size_t reach = length == 2 ? 256 : std::size_t{64} << k;
    b.Match(length, 1 + below(std::min(produced, reach)));
  }
  return b.End();
}

// A corpus file as the writer packs it, so that the cuts also fall on real token sequences.
Bytes ImplodedCorpusFile(const char* name, unsigned mode) {
  const Bytes data = ReadCorpus(name);
  if (data.empty()) throw std::runtime_error(std::string("missing corpus file ") + name);
  struct Io {
    const Bytes& in;
    std::size_t offset;
    Bytes out;
  } io{data, 0, {}};
  const auto read = [](char* buffer, unsigned* size, void* param) -> unsigned {
    auto& io = *static_cast<Io*>(param);
    // Comes to 0 once the data is used up, which tells implode that the input is over.
    const std::size_t n = std::min<std::size_t>(*size, io.in.size() - io.offset);
    std::copy_n(io.in.begin() + static_cast<std::ptrdiff_t>(io.offset), n, buffer);
    io.offset += n;
    return static_cast<unsigned>(n);
  };
  const auto write = [](char* buffer, unsigned* size, void* param) {
    static_cast<Io*>(param)->out.insert(static_cast<Io*>(param)->out.end(), buffer, buffer + *size);
  };
  std::vector<char> work(pk::kImplodeWorkSize);
  unsigned type = mode;
  unsigned dsize = 4096;
  if (pk::implode(read, write, work.data(), &io, &type, &dsize) != kOk) throw std::runtime_error("implode");
  return io.out;
}

struct CutCase {
  const char* name;
  // A function, so the stream is built when the test runs and not while the test table is being
  // set up, where a missing corpus file would throw outside a test.
  std::function<Bytes()> stream;
  bool from_corpus = false;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class ExplodeCut : public testing::TestWithParam<CutCase> {
 protected:
  void SetUp() override {
    if (!GetParam().from_corpus) return;
    // A skip in SetUp keeps the body from running, so stream() isn't called for a file that isn't
    // there.
    if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  }
};

TEST_P(ExplodeCut, EveryCutGivesTheReferenceOutcome) {
  const Bytes stream = GetParam().stream();
  const RefStream ref = ReferenceDecode(stream);
  ASSERT_GE(ref.output.size(), 8192u) << "the fixture should span several output pieces";
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // The first run gets as much as it asks for. The second starts with 5, the smallest first read
    // that isn't too short, and goes on byte by byte, so reading ahead by even one byte would
    // show.
    ExpectRunMatchesReference(stream, ref, cut, {2048, 2048});
    ExpectRunMatchesReference(stream, ref, cut, {5, 1});
    // Stops at the first bad cut; otherwise the same failure could be reported for thousands of
    // cuts.
    if (testing::Test::HasFailure()) return;
  }
}

TEST_P(ExplodeCut, WholeStreamWithAnyDeliverySizes) {
  Bytes stream = GetParam().stream();
  const RefStream ref = ReferenceDecode(stream);
  const std::size_t length = stream.size();
  // Added after the reference has been decoded. The extra is longer than two reads, so a reader
  // that asked again beyond the end marker would get data and show up in the request count.
  stream.insert(stream.end(), 5000, 0x5A);  // never examined
  for (Schedule s :
       {Schedule{2048, 2048}, Schedule{5, 1}, Schedule{2048, 3}, Schedule{700, 1000}, Schedule{9, 4096}}) {
    ExpectRunMatchesReference(stream, ref, stream.size(), s);
  }
  EXPECT_GT(stream.size(), length);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ExplodeCut,
    testing::Values(CutCase{"BinaryDict4096", [] { return RandomStream(0, 6, 1000, 1); }},
                    CutCase{"BinaryDict1024", [] { return RandomStream(0, 4, 1000, 2); }},
                    CutCase{"TextDict2048", [] { return RandomStream(1, 5, 1000, 3); }},
                    CutCase{"OutputOfExactlyTwoPieces",
                            [] {
                              StreamBuilder b(0, 6);
                              b.Literals(Ramp(4096)).Match(518, 4096);
                              while (b.Output().size() + 518 < 8192) b.Match(518, 4096);
                              // The loop ends at 4096 + 7 * 518 = 7722 bytes, since another 518
                              // would pass 8192. This match adds 467 to make 8189, and the three
                              // letters complete the second piece exactly.
                              b.Match(static_cast<unsigned>(8192 - b.Output().size() - 3), 4000);
                              b.Literals(Text("end"));
                              return b.End();
                            }},
                    CutCase{"ImplodedBinary",
                            [] { return ImplodedCorpusFile("text/Apache-2.0.txt", pk::kBinary); }, true},
                    CutCase{"ImplodedText", [] { return ImplodedCorpusFile("text/MPL-2.0.txt", pk::kText); },
                            true}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Output sizes at and around piece boundaries, including the empty last write.

struct PieceCase {
  std::size_t size;
  std::size_t literal_tail;  // how many of the last bytes are literals right before the end marker
};

class ExplodePieces : public testing::TestWithParam<PieceCase> {};

TEST_P(ExplodePieces, FullPiecesThenTheRest) {
  const auto [size, tail] = GetParam();
  StreamBuilder b(0, 6);
  if (size > tail) b.Literal(0x33);
  // The shortest match is 2, so a single byte left over falls to the literal loop. The output
  // stays at or below size - tail, so the subtraction doesn't wrap.
  while (size - tail - b.Output().size() >= 2) {
    b.Match(static_cast<unsigned>(std::min<std::size_t>(518, size - tail - b.Output().size())), 1);
  }
  while (b.Output().size() != size) b.Literal(static_cast<std::uint8_t>(b.Output().size()));
  Bytes stream = b.End();
  // Bytes after the end marker, never examined: they keep the empty output's stream longer than
  // 4 bytes, and let the last tokens decode as they would in the middle of a long stream.
  stream.insert(stream.end(), 16, 0xC3);
  CallbackLog log(stream);
  ASSERT_EQ(Explode(log), kOk);
  // 4097 gives 4096 and 1, 4096 gives 4096 and 0, and 0 gives one empty write.
  std::vector<unsigned> expected(size / 4096, 4096);
  expected.push_back(static_cast<unsigned>(size % 4096));
  EXPECT_EQ(log.writes, expected);
  EXPECT_EQ(log.output, b.Output());
}

void PrintTo(const PieceCase& c, std::ostream* os) {
  *os << c.size << " bytes, " << c.literal_tail << " literals last";
}

// A piece filled by the literals just before the end marker is still written before the rest.
INSTANTIATE_TEST_SUITE_P(Sizes, ExplodePieces,
                         testing::Values(PieceCase{0, 0}, PieceCase{1, 1}, PieceCase{4095, 0},
                                         PieceCase{4096, 0}, PieceCase{4096, 1}, PieceCase{4096, 2},
                                         PieceCase{4097, 0}, PieceCase{4097, 2}, PieceCase{8191, 0},
                                         PieceCase{8192, 0}, PieceCase{8192, 2}, PieceCase{8193, 3},
                                         PieceCase{12288, 0}, PieceCase{100000, 0}));

// ---------------------------------------------------------------------------------------------
// A distance that reaches before the first byte produced ends decoding as damaged.

struct ReachCase {
  unsigned k;
  std::size_t produced;
  unsigned length;
  std::size_t distance;
  unsigned result;
};

void PrintTo(const ReachCase& c, std::ostream* os) {
  *os << "match of " << c.length << " at " << c.distance << " after " << c.produced << " bytes, dictionary "
      << (64u << c.k) << (c.result == kOk ? ", decoded" : ", damaged");
}

class ExplodeReach : public testing::TestWithParam<ReachCase> {};

TEST_P(ExplodeReach, BeforeTheStartIsDamage) {
  const ReachCase& c = GetParam();
  StreamBuilder b(0, c.k);
  b.Literals(Ramp(c.produced)).Match(c.length, c.distance).Literals(Text("tail"));
  const Bytes stream = b.End();
  CallbackLog log(stream);
  EXPECT_EQ(Explode(log), c.result);
  if (c.result == kTruncated) {
    EXPECT_EQ(log.output, Ramp(c.produced)) << "only what came before the bad match";
  } else {
    EXPECT_EQ(log.output, b.Output());
  }
  // Even with nothing produced there is a last write, of size 0.
  ASSERT_FALSE(log.writes.empty());
  EXPECT_EQ(log.writes.back(), log.output.size() % 4096);
}

// The cases sit on both sides of the limit: after 100 bytes, distance 100 decodes and 101 is
// damaged. What counts is the output so far and not just the dictionary: 4096 after 4095 bytes is
// damaged although k 6 can express it.
INSTANTIATE_TEST_SUITE_P(
    Distances, ExplodeReach,
    testing::Values(ReachCase{6, 0, 3, 1, kTruncated}, ReachCase{6, 1, 3, 2, kTruncated},
                    ReachCase{6, 100, 5, 100, kOk}, ReachCase{6, 100, 5, 101, kTruncated},
                    ReachCase{4, 1000, 2, 256, kOk}, ReachCase{4, 1000, 3, 1001, kTruncated},
                    ReachCase{6, 4095, 3, 4096, kTruncated}, ReachCase{6, 4096, 3, 4096, kOk},
                    ReachCase{6, 4100, 518, 4096, kOk}));

TEST_P(ExplodeReach, TellsTheTruncationApart) {
  const ReachCase& c = GetParam();
  const Bytes stream = StreamBuilder(0, c.k)
                           .Literals(Ramp(c.produced))
                           .Match(c.length, c.distance)
                           .Literals(Text("tail"))
                           .End();
  CallbackLog log(stream);
  std::vector<char> work(pk::kExplodeWorkSize);
  // Starts as a cause that none of these cases expects, so leaving it untouched fails the test.
  pk::Truncation truncation = pk::Truncation::kInputEnded;
  EXPECT_EQ(pk::explode(CallbackLog::Read, CallbackLog::Write, work.data(), &log, truncation), c.result);
  EXPECT_EQ(truncation, c.result == kTruncated ? pk::Truncation::kMatchBeforeStart : pk::Truncation::kNone);
}

// The one result kTruncated, two causes; every other result has none.
TEST(ExplodeTruncation, NamesItsCause) {
  struct Case {
    const char* name;
    Bytes stream;
    unsigned result;
    pk::Truncation truncation;
  };
  // The first stream begins with the same literal as kTenA, and its match then reaches further
  // back than that one byte.
  const Case cases[] = {
      {"MatchBeforeTheFirstByte",
       {0x00, 0x06, 0x82, 0x3E, 0x41, 0x28, 0xE0, 0x1F},
       kTruncated,
       pk::Truncation::kMatchBeforeStart},
      {"CutInsideMatch", {0x00, 0x06, 0x82, 0xD2, 0x81}, kTruncated, pk::Truncation::kInputEnded},
      {"CutInsideEndMarker", {0x00, 0x06, 0x82, 0xD2, 0x81, 0x80}, kTruncated, pk::Truncation::kInputEnded},
      {"Complete", kTenA, kOk, pk::Truncation::kNone},
      {"TooShort", {0x00, 0x06, 0x01, 0xFF}, kShortInput, pk::Truncation::kNone},
      {"BadDictionary", {0x00, 0x07, 0x01, 0xFF, 0x00}, kBadDictionary, pk::Truncation::kNone},
      {"BadMode", {0x02, 0x06, 0x01, 0xFF, 0x00}, kBadMode, pk::Truncation::kNone},
  };
  std::vector<char> work(pk::kExplodeWorkSize);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackLog log(c.stream);
    pk::Truncation truncation = pk::Truncation::kInputEnded;
    EXPECT_EQ(pk::explode(CallbackLog::Read, CallbackLog::Write, work.data(), &log, truncation), c.result);
    EXPECT_EQ(truncation, c.truncation);
  }
}

// ---------------------------------------------------------------------------------------------
// Failures thrown by either procedure leave explode unchanged, and the work area can be used again.

struct ThrowCase {
  const char* name;
  bool in_read;
  std::size_t call;
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class ExplodeThrow : public testing::TestWithParam<ThrowCase> {};

TEST_P(ExplodeThrow, PassesOutUnchanged) {
  const ThrowCase& c = GetParam();
  StreamBuilder b(0, 6);
  // 3000 + 518 + 518 + 2000 = 6036 bytes, so there are two writes, 4096 and 1940, and LastWrite is
  // call 1 counted from 0. The 5000 literals alone take 9 bits each, 5625 bytes, which leaves
  // enough input for the later reads.
  b.Literals(Ramp(3000)).Match(518, 3000).Match(518, 2000).Literals(Ramp(2000));
  const Bytes stream = b.End();
  ASSERT_GT(stream.size(), 2048u);

  std::vector<char> work(pk::kExplodeWorkSize);
  // Reads after the first bring at most 100 bytes, so call 5 of LaterRead comes well before the
  // input ends.
  CallbackLog failing(stream, CallbackLog::kAll, 100);
  const auto thrower = [&c](std::size_t call) {
    if (call == c.call) throw Exception(c.in_read ? "Stream read error" : "Stream write error");
  };
  (c.in_read ? failing.on_read : failing.on_write) = thrower;
  EXPECT_EQ(MessageOf([&] { pk::explode(CallbackLog::Read, CallbackLog::Write, work.data(), &failing); }),
            c.in_read ? "Stream read error" : "Stream write error");

  // Uses the work area just as the exception left it, so explode must not depend on what it finds
  // there.
  CallbackLog again(stream);
  EXPECT_EQ(pk::explode(CallbackLog::Read, CallbackLog::Write, work.data(), &again), kOk);
  EXPECT_EQ(again.output, b.Output());
}

INSTANTIATE_TEST_SUITE_P(Procedures, ExplodeThrow,
                         testing::Values(ThrowCase{"FirstRead", true, 0}, ThrowCase{"LaterRead", true, 5},
                                         ThrowCase{"FirstWrite", false, 0}, ThrowCase{"LastWrite", false, 1}),
                         [](const testing::TestParamInfo<ThrowCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sfx::test
