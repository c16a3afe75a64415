// The writer: parameter results, how it cuts input and output into calls, exact small streams,
// round trips through the reader for generated data and the corpus, the writer's own limits
// (checked by an independent slow reader), and failures thrown by the procedures.
#include "compression/implode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "compression/explode.h"
#include "compression/implode_checker.h"
#include "compression/stream_fixtures.h"
#include "support/corpus.h"
#include "support/sample_data.h"

namespace sfx::test {
namespace {

const char* LevelName(pk::Level level) {
  return level == pk::Level::Best ? "Best" : level == pk::Level::Fast ? "Fast" : "Default";
}

}  // namespace
}  // namespace sfx::test

namespace sfx::pk {

// In the level's own namespace, where the test printer looks; static, so that no other test file
// can clash with it.
static void PrintTo(Level level, std::ostream* os) { *os << test::LevelName(level); }

}  // namespace sfx::pk

namespace sfx::test {
namespace {

using pk::Level;

constexpr Level kLevels[] = {Level::Fast, Level::Default, Level::Best};
constexpr unsigned kDicts[] = {1024, 2048, 4096};

// Runs the writer at one level; the default level gets a junk-filled work area at an odd address.
unsigned Implode(Level level, CallbackLog& log, unsigned mode, unsigned dict, char junk = '\x5A') {
  if (level == Level::Best)
    return pk::implode_best(CallbackLog::Read, CallbackLog::Write, &log, &mode, &dict);
  if (level == Level::Fast)
    return pk::implode(level, CallbackLog::Read, CallbackLog::Write, &log, &mode, &dict);
  std::vector<char> work(pk::kImplodeWorkSize + 1, junk);
  return pk::implode(CallbackLog::Read, CallbackLog::Write, work.data() + 1, &log, &mode, &dict);
}

Bytes Compress(Level level, const Bytes& data, unsigned mode, unsigned dict) {
  CallbackLog log(data);
  EXPECT_EQ(Implode(level, log, mode, dict), pk::kOk);
  return log.output;
}

// Decodes with the library's reader and with the slow checker; both must give data back, and the
// stream must keep to the writer's limits.
void ExpectRoundTrip(const Bytes& stream, const Bytes& data, unsigned mode, unsigned dict) {
  ASSERT_GE(stream.size(), 4u);
  EXPECT_EQ(stream[0], mode);
  EXPECT_EQ(64u << stream[1], dict);
  const CheckedStream checked = CheckStream(stream);
  EXPECT_EQ(checked.error, "");
  EXPECT_EQ(checked.end_byte, stream.size()) << "bytes after the end marker";
  EXPECT_TRUE(checked.output == data)
      << "slow reader disagrees, sizes " << checked.output.size() << " vs " << data.size();
  if (data.empty()) return;  // four bytes: too short for the reader by its contract
  CallbackLog log(stream);
  EXPECT_EQ(Explode(log), pk::kOk);
  EXPECT_TRUE(log.output == data) << "reader disagrees, sizes " << log.output.size() << " vs " << data.size();
}

// ---------------------------------------------------------------------------------------------
// Parameters: the dictionary size is tested first; with an error no procedure is called.

struct ParamCase {
  unsigned mode;
  unsigned dict;
  unsigned result;
};

void PrintTo(const ParamCase& c, std::ostream* os) {
  *os << "mode " << c.mode << " dictionary " << c.dict << " gives "
      << (c.result == pk::kOk              ? "ok"
          : c.result == pk::kBadDictionary ? "bad dictionary"
                                           : "bad mode");
}

class ImplodeParams : public testing::TestWithParam<std::tuple<ParamCase, Level>> {};

TEST_P(ImplodeParams, ResultAndNoCallOnError) {
  const auto [c, level] = GetParam();
  const Bytes data(100, 'x');
  CallbackLog log(data);
  EXPECT_EQ(Implode(level, log, c.mode, c.dict), c.result);
  if (c.result != pk::kOk) {
    EXPECT_TRUE(log.requests.empty());
    EXPECT_TRUE(log.writes.empty());
  } else {
    EXPECT_FALSE(log.writes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImplodeParams,
    testing::Combine(
        testing::Values(ParamCase{0, 1024, pk::kOk}, ParamCase{1, 2048, pk::kOk}, ParamCase{0, 4096, pk::kOk},
                        ParamCase{0, 0, pk::kBadDictionary}, ParamCase{0, 512, pk::kBadDictionary},
                        ParamCase{0, 4095, pk::kBadDictionary}, ParamCase{1, 8192, pk::kBadDictionary},
                        ParamCase{2, 4096, pk::kBadMode}, ParamCase{0xFFFFFFFF, 1024, pk::kBadMode},
                        ParamCase{2, 4097, pk::kBadDictionary}, ParamCase{7, 6, pk::kBadDictionary}),
        testing::ValuesIn(kLevels)));

// ---------------------------------------------------------------------------------------------
// Exact streams where only one token sequence is possible.

struct ExactCase {
  const char* name;
  Bytes data;
  unsigned mode;
  unsigned dict;
  Bytes stream;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

class ImplodeExact : public testing::TestWithParam<std::tuple<ExactCase, Level>> {};

TEST_P(ImplodeExact, WritesTheOnlyPossibleStreamInOneLastPiece) {
  const auto& [c, level] = GetParam();
  CallbackLog log(c.data);
  ASSERT_EQ(Implode(level, log, c.mode, c.dict), pk::kOk);
  EXPECT_EQ(log.output, c.stream);
  EXPECT_EQ(log.writes, std::vector<unsigned>{static_cast<unsigned>(c.stream.size())});
  const auto n = static_cast<unsigned>(c.data.size());
  const std::vector<unsigned> requests =
      n == 0 ? std::vector<unsigned>{4096} : std::vector<unsigned>{4096, 4096 - n};
  const std::vector<unsigned> deliveries = n == 0 ? std::vector<unsigned>{0} : std::vector<unsigned>{n, 0};
  EXPECT_EQ(log.requests, requests);
  EXPECT_EQ(log.deliveries, deliveries);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImplodeExact,
    testing::Combine(
        testing::Values(
            ExactCase{"EmptyBinary4096", {}, 0, 4096, {0x00, 0x06, 0x01, 0xFF}},
            ExactCase{"EmptyText1024", {}, 1, 1024, {0x01, 0x04, 0x01, 0xFF}},
            ExactCase{"EmptyBinary2048", {}, 0, 2048, {0x00, 0x05, 0x01, 0xFF}},
            ExactCase{
                "AbcBinary", {'a', 'b', 'c'}, 0, 4096, {0x00, 0x06, 0xC2, 0x88, 0x19, 0x0B, 0xF8, 0x07}},
            ExactCase{"AbcText", {'a', 'b', 'c'}, 1, 4096, {0x01, 0x06, 0x0E, 0x93, 0x11, 0xF0, 0x0F}},
            // Two equal bytes: distance 1 is never used, so two literals.
            ExactCase{"TwoEqualBytes", {'A', 'A'}, 0, 4096, {0x00, 0x06, 0x82, 0x04, 0x05, 0xFC, 0x03}}),
        testing::ValuesIn(kLevels)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + LevelName(std::get<1>(info.param));
    });

// ---------------------------------------------------------------------------------------------
// How input is gathered and output cut: blocks of 4096 asked for piecemeal, one read of 0 ends
// the input, writes of exactly 2048 with the header at the start of the first, then 0 to 2048.

struct CallCase {
  std::size_t size;
  std::size_t delivery;  // the most a read hands over
};

void PrintTo(const CallCase& c, std::ostream* os) {
  *os << c.size << " bytes in reads of up to " << c.delivery;
}

// The requests a writer gathering 4096-byte blocks makes for this input and delivery size.
std::vector<unsigned> ExpectedRequests(std::size_t size, std::size_t delivery) {
  std::vector<unsigned> requests;
  std::size_t held = 0;
  std::size_t left = size;
  for (;;) {
    const auto request = static_cast<unsigned>(4096 - held);
    requests.push_back(request);
    const std::size_t n = std::min({std::size_t{request}, delivery, left});
    if (n == 0) return requests;
    left -= n;
    held = (held + n) % 4096;
  }
}

class ImplodeCalls : public testing::TestWithParam<std::tuple<CallCase, Level>> {};

TEST_P(ImplodeCalls, GathersBlocksAndWritesFullPieces) {
  const auto& [c, level] = GetParam();
  const Bytes data = Sample(c.size);
  CallbackLog log(data, c.delivery, c.delivery);
  ASSERT_EQ(Implode(level, log, 0, 4096), pk::kOk);
  EXPECT_EQ(log.requests, ExpectedRequests(c.size, c.delivery));
  EXPECT_EQ(log.deliveries.back(), 0u);
  ASSERT_FALSE(log.writes.empty());
  for (std::size_t i = 0; i + 1 < log.writes.size(); ++i) EXPECT_EQ(log.writes[i], 2048u) << "write " << i;
  EXPECT_LE(log.writes.back(), 2048u);
  EXPECT_EQ(log.output[0], 0);
  EXPECT_EQ(log.output[1], 6);
  ExpectRoundTrip(log.output, data, 0, 4096);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImplodeCalls,
                         testing::Combine(testing::Values(CallCase{1, 4096}, CallCase{4095, 4096},
                                                          CallCase{4096, 4096}, CallCase{4097, 4096},
                                                          CallCase{10000, 1}, CallCase{10000, 1000},
                                                          CallCase{61440, 3000}, CallCase{61441, 4095},
                                                          CallCase{200000, 4096}, CallCase{200000, 777}),
                                          testing::ValuesIn(kLevels)));

TEST(ImplodeCalls, ReaderGivingMoreThanAskedIsCutToTheRequest) {
  // A reader must not hand over more than asked for; if one claims to, the writer takes only
  // what it asked for and still writes a valid stream.
  const Bytes data = Sample(9000);
  struct Liar {
    const Bytes* data;
    std::size_t offset = 0;
    Bytes output;
  } liar{&data, 0, {}};
  auto read = [](char* buffer, unsigned* size, void* param) -> unsigned {
    auto& l = *static_cast<Liar*>(param);
    const std::size_t n = std::min<std::size_t>(*size, l.data->size() - l.offset);
    std::memcpy(buffer, l.data->data() + l.offset, n);
    l.offset += n;
    return n == *size ? static_cast<unsigned>(n) + 100 : static_cast<unsigned>(n);
  };
  auto write = [](char* buffer, unsigned* size, void* param) {
    auto& l = *static_cast<Liar*>(param);
    l.output.insert(l.output.end(), buffer, buffer + *size);
  };
  unsigned mode = 0;
  unsigned dict = 4096;
  std::vector<char> work(pk::kImplodeWorkSize);
  ASSERT_EQ(pk::implode(read, write, work.data(), &liar, &mode, &dict), pk::kOk);
  EXPECT_EQ(CheckStream(liar.output).output, data);
}

// ---------------------------------------------------------------------------------------------
// Round trips of generated data in every dictionary size, mode and level.

struct DataCase {
  const char* name;
  Bytes data;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }

Bytes AllByteValues(std::size_t rounds) {
  Bytes out;
  for (std::size_t r = 0; r < rounds; ++r)
    for (unsigned b = 0; b < 256; ++b) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

Bytes Random(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

// Runs of every length from 1 to 600 of changing bytes: matches at distance 2 and more only.
Bytes Runs() {
  Bytes out;
  for (unsigned n = 1; n <= 600; ++n) out.insert(out.end(), n, static_cast<std::uint8_t>(n * 7));
  return out;
}

// Repeats of one random chunk at distances around the dictionary sizes.
Bytes FarRepeats() {
  Bytes out;
  const Bytes chunk = Random(700, 9);
  for (std::size_t gap : {1020, 1022, 1023, 1024, 2046, 2047, 2048, 4094, 4095, 4096, 4097}) {
    out.insert(out.end(), chunk.begin(), chunk.end());
    const Bytes filler = Random(gap - chunk.size() % gap, static_cast<std::uint32_t>(gap));
    out.insert(out.end(), filler.begin(), filler.end());
  }
  out.insert(out.end(), chunk.begin(), chunk.end());
  return out;
}

const std::vector<DataCase>& GeneratedCases() {
  static const std::vector<DataCase> cases = {
      {"Empty", {}},
      {"OneByte", {0x42}},
      {"OneByteFF", {0xFF}},
      {"TwoBytes", {0x00, 0x00}},
      {"ThreeEqual", Bytes(3, 0x61)},
      {"Zeros100000", Bytes(100000, 0)},
      {"Ab",
       [] {
         Bytes b;
         for (int i = 0; i < 5000; ++i) b.insert(b.end(), {'a', 'b'});
         return b;
       }()},
      {"AllByteValues", AllByteValues(1)},
      {"AllByteValues40", AllByteValues(40)},
      {"Runs", Runs()},
      {"FarRepeats", FarRepeats()},
      {"Random4095", Random(4095, 1)},
      {"Random4096", Random(4096, 2)},
      {"Random4097", Random(4097, 3)},
      {"Sample61439", Sample(61439, 4)},
      {"Sample61440", Sample(61440, 5)},
      {"Sample61441", Sample(61441, 6)},
      {"Random70000", Random(70000, 7)},
  };
  return cases;
}

// One generated input in one setting; the input is named by its place in GeneratedCases().
struct RoundTripCase {
  std::size_t data;
  unsigned mode;
  unsigned dict;
  Level level;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  PrintTo(GeneratedCases()[c.data], os);
  *os << (c.mode == 1 ? " text " : " binary ") << c.dict << " " << LevelName(c.level);
}

std::vector<RoundTripCase> RoundTripCases() {
  std::vector<RoundTripCase> cases;
  for (std::size_t data = 0; data < GeneratedCases().size(); ++data) {
    for (unsigned mode : {0u, 1u}) {
      for (unsigned dict : kDicts) {
        for (Level level : kLevels) cases.push_back({data, mode, dict, level});
      }
    }
  }
  return cases;
}

class ImplodeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ImplodeRoundTrip, ReadsBackWithinTheWriterLimits) {
  const RoundTripCase& c = GetParam();
  const Bytes& data = GeneratedCases()[c.data].data;
  ExpectRoundTrip(Compress(c.level, data, c.mode, c.dict), data, c.mode, c.dict);
}

INSTANTIATE_TEST_SUITE_P(Generated, ImplodeRoundTrip, testing::ValuesIn(RoundTripCases()),
                         [](const auto& info) {
                           return std::string(GeneratedCases()[info.param.data].name) +
                                  (info.param.mode == 1 ? "Text" : "Binary") +
                                  std::to_string(info.param.dict) + LevelName(info.param.level);
                         });

TEST(ImplodeRoundTrip, WorkAreaContentsDoNotMatter) {
  const Bytes data = Sample(30000, 11);
  CallbackLog a(data);
  CallbackLog b(data);
  ASSERT_EQ(Implode(Level::Default, a, 0, 2048, '\x00'), pk::kOk);
  ASSERT_EQ(Implode(Level::Default, b, 0, 2048, '\xFF'), pk::kOk);
  EXPECT_EQ(a.output, b.output);
}

TEST(ImplodeRoundTrip, LongRunCostsLittle) {
  // Distance 1 is never used: two literals, then matches of 516 bytes at distance 2.
  const Bytes data(1u << 20, 0);
  for (Level level : kLevels) {
    const Bytes stream = Compress(level, data, 0, 1024);
    // 2 literals + ceil((2^20 - 2) / 516) matches of 22 bits, header and end marker.
    EXPECT_LE(stream.size(), 2 + (18 + 2033 * 22 + 16 + 7) / 8) << LevelName(level);
    ExpectRoundTrip(stream, data, 0, 1024);
  }
}

// ---------------------------------------------------------------------------------------------
// The corpus: every file at 4096 bytes in binary mode at both levels, the text files and a
// program in the other settings; no file may come out larger than the reference size listed
// next to it.

struct Reference {
  std::map<std::string, std::size_t> binary[3];  // by dictionary 1024, 2048, 4096
  std::map<std::string, std::size_t> text4096;
};

const Reference& References() {
  static const Reference ref = [] {
    Reference r;
    std::ifstream in(CorpusFile("REFERENCE.md"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("| ", 0) != 0 || line.find('/') == std::string::npos) continue;
      std::vector<std::string> cells;
      std::stringstream ss(line.substr(1));
      for (std::string cell; std::getline(ss, cell, '|');) {
        const auto b = cell.find_first_not_of(' ');
        const auto e = cell.find_last_not_of(' ');
        cells.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
      }
      if (cells.size() < 6) continue;
      for (int d = 0; d < 3; ++d) r.binary[d][cells[0]] = std::stoul(cells[2 + d]);
      if (std::isdigit(static_cast<unsigned char>(cells[5][0])) != 0)
        r.text4096[cells[0]] = std::stoul(cells[5]);
    }
    return r;
  }();
  return ref;
}

struct CorpusCase {
  std::string file;
  unsigned mode;
  unsigned dict;
  Level level;
};

void PrintTo(const CorpusCase& c, std::ostream* os) {
  *os << c.file << (c.mode == 1 ? " text " : " binary ") << c.dict << " " << LevelName(c.level);
}

std::vector<CorpusCase> CorpusCases() {
  std::vector<CorpusCase> cases;
  for (const auto& [file, size] : References().binary[2]) {
    for (Level level : kLevels) cases.push_back({file, 0, 4096, level});
  }
  for (const auto& [file, size] : References().text4096) {
    for (Level level : kLevels) cases.push_back({file, 1, 4096, level});
    for (unsigned dict : {1024u, 2048u}) cases.push_back({file, 0, dict, Level::Default});
  }
  for (const char* file :
       {"pe/notepad.exe", "synthetic/random-1MiB-seed20240601.bin", "synthetic/zeros-1MiB.bin"}) {
    for (unsigned dict : {1024u, 2048u}) {
      for (Level level : kLevels) cases.push_back({file, 0, dict, level});
    }
  }
  // Text mode must work on anything, though it only pays on text.
  cases.push_back({"pe/explorer.exe", 1, 4096, Level::Default});
  return cases;
}

class ImplodeCorpus : public testing::TestWithParam<CorpusCase> {};

TEST_P(ImplodeCorpus, RoundTripsAndBeatsTheReference) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  const CorpusCase& c = GetParam();
  const Bytes data = ReadCorpus(c.file);
  ASSERT_FALSE(data.empty()) << c.file;
  const Bytes stream = Compress(c.level, data, c.mode, c.dict);
  ExpectRoundTrip(stream, data, c.mode, c.dict);
  // The fast level trades size for time: only its round trip is checked here, and scripts/bench
  // prints its size against the default level's.
  if (c.level == Level::Fast) return;
  const Reference& ref = References();
  const auto& table = c.mode == 1 ? ref.text4096 : ref.binary[c.dict == 1024 ? 0 : c.dict == 2048 ? 1 : 2];
  if (const auto it = table.find(c.file); it != table.end()) {
    EXPECT_LE(stream.size(), it->second);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ImplodeCorpus, testing::ValuesIn(CorpusCases()), [](const auto& info) {
  std::string name = info.param.file;
  for (char& ch : name) {
    if (std::isalnum(static_cast<unsigned char>(ch)) == 0) ch = '_';
  }
  return name + (info.param.mode == 1 ? "_text" : "_binary") + std::to_string(info.param.dict) +
         LevelName(info.param.level);
});

TEST(ImplodeCorpus, ReferenceTableIsComplete) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  EXPECT_EQ(References().binary[2].size(), 21u);
  EXPECT_EQ(References().text4096.size(), 9u);
}

// ---------------------------------------------------------------------------------------------
// A failure thrown by either procedure passes out unchanged.

struct Thrown {
  int where;
};

struct ThrowCase {
  bool in_read;      // the read procedure throws, else the write procedure
  std::size_t call;  // at its call with this index
};

void PrintTo(const ThrowCase& c, std::ostream* os) {
  *os << (c.in_read ? "read " : "write ") << c.call << " throws";
}

std::vector<ThrowCase> ThrowCases() {
  std::vector<ThrowCase> cases;
  for (bool in_read : {false, true}) {
    for (std::size_t call : {0, 1, 5, 20}) cases.push_back({in_read, call});
  }
  return cases;
}

class ImplodeThrow : public testing::TestWithParam<std::tuple<ThrowCase, Level>> {};

TEST_P(ImplodeThrow, PassesOutUnchanged) {
  const auto [c, level] = GetParam();
  const auto [in_read, call] = c;
  const Bytes data = Random(50000, 3);
  CallbackLog log(data, 1000, 1000);
  const auto thrower = [call](std::size_t n) {
    if (n == call) throw Thrown{static_cast<int>(n)};
  };
  (in_read ? log.on_read : log.on_write) = thrower;
  try {
    Implode(level, log, 0, 4096);
    FAIL() << "no exception";
  } catch (const Thrown& t) {
    EXPECT_EQ(t.where, static_cast<int>(call));
  }
  EXPECT_EQ(in_read ? log.requests.size() : log.writes.size(), call);
}

INSTANTIATE_TEST_SUITE_P(Calls, ImplodeThrow,
                         testing::Combine(testing::ValuesIn(ThrowCases()), testing::ValuesIn(kLevels)));

}  // namespace
}  // namespace sfx::test
