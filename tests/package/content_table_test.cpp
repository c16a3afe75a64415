// The content table's layout as the stub reads it: what it takes, what it refuses, and when it
// does not fit the package's entries.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "package/format.h"
#include "support/bytes.h"
#include "support/package_bytes.h"

namespace sfx::test {
namespace {

// The identifiers ascend, as the reader demands, and leave a gap at 1002 for tests that need an
// entry not listed. 0xCBF43926 with size 9 is the CRC-32 of the digits 1 to 9 as text; 0 with size
// 0 is that of no bytes.
ContentTable SampleTable() {
  ContentTable table;
  table.code_page = 1252;
  table.entries = {{1000, 0x12345678u, 5}, {1001, 0xCBF43926u, 9}, {1003, 0u, 0}};
  return table;
}

TEST(ContentTableTest, ReadsWhatIsWritten) {
  static const Bytes index = Text("piece index");
  ContentTable table = SampleTable();
  table.code_page = kCodePageUtf8;
  // Parts, unlike entries, need not be sorted: the one of entry 1001 stands before that of 1000.
  // The second has no data and another kind, and both must come back.
  table.parts = {{1, 1001, index}, {7, 1000, {}}};
  const Bytes bytes = ContentTableBytes(table);
  EXPECT_EQ(bytes.size(), kTableHeaderSize + 3 * kTableRecordSize + 2 * kTablePartHeaderSize + index.size());

  const TableReading reading = ReadContentTable(bytes);
  ASSERT_EQ(reading.problem, "");
  EXPECT_EQ(reading.table.code_page, kCodePageUtf8);
  ASSERT_EQ(reading.table.entries.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(reading.table.entries[i].id, table.entries[i].id);
    EXPECT_EQ(reading.table.entries[i].crc, table.entries[i].crc);
    EXPECT_EQ(reading.table.entries[i].size, table.entries[i].size);
  }
  ASSERT_EQ(reading.table.parts.size(), 2u);
  EXPECT_EQ(reading.table.parts[0].kind, 1);
  EXPECT_EQ(reading.table.parts[0].id, 1001);
  EXPECT_EQ(Bytes(reading.table.parts[0].data.begin(), reading.table.parts[0].data.end()), index);
  EXPECT_TRUE(reading.table.parts[1].data.empty());
  ASSERT_NE(reading.table.Find(1003), nullptr);
  EXPECT_EQ(reading.table.Find(1002), nullptr);
}

TEST(ContentTableTest, LayoutIsLittleEndianAtFixedOffsets) {
  ContentTable table;
  table.code_page = 0x0000FDE9;  // 65001
  table.entries = {{0x03E8, 0xAABBCCDDu, 0x0102030405060708ull}};
  // Signature at offset 0, version 1 at 4, record size 16 at 6, code page at 8 and number of
  // entries at 12. The record at 16 holds the identifier, two zero bytes, the CRC at 20 and the
  // 64-bit size at 24, for 32 bytes in all.
  const Bytes expected = {'S',  'F',  'X',  'T',  1,    0,    16,   0,    0xE9, 0xFD, 0,
                          0,    1,    0,    0,    0,    0xE8, 0x03, 0,    0,    0xDD, 0xCC,
                          0xBB, 0xAA, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(ContentTableBytes(table), expected);
}

TEST(ContentTableTest, LongerRecordsOfALaterWriterAreReadByTheirKnownFields) {
  Bytes bytes = ContentTableBytes(SampleTable());
  // Each record grows by 8 bytes that this reader does not know.
  Bytes longer(bytes.begin(), bytes.begin() + kTableHeaderSize);
  // Byte 6 is the low byte of the record size, raised from 16 to 24 to match the records built
  // below.
  longer[6] = 24;
  for (std::size_t i = 0; i < 3; ++i) {
    const auto record = bytes.begin() + static_cast<std::ptrdiff_t>(kTableHeaderSize + i * kTableRecordSize);
    longer.insert(longer.end(), record, record + kTableRecordSize);
    // With a step of 16 the second record would begin in this filling at offset 32 instead of at
    // 40, so the checks pass only if the reader steps by the size in the header.
    longer.insert(longer.end(), 8, 0xEE);
  }
  const TableReading reading = ReadContentTable(longer);
  ASSERT_EQ(reading.problem, "");
  ASSERT_EQ(reading.table.entries.size(), 3u);
  EXPECT_EQ(reading.table.entries[1].crc, 0xCBF43926u);
  EXPECT_EQ(reading.table.entries[2].id, 1003);
  // The records end at 16 + 3 * 24 = 88, the end of the bytes; an end reckoned with 16 would leave
  // 24 bytes to be taken for a part.
  EXPECT_TRUE(reading.table.parts.empty());
}

struct DamagedCase {
  std::string label;
  std::function<void(Bytes&)> damage;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.label; }

class DamagedTableTest : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedTableTest, IsRefused) {
  static const Bytes data = Text("data");
  ContentTable table = SampleTable();
  // The part lies at the very end, so taking off the last byte cuts its data.
  table.parts = {{1, 1000, data}};
  Bytes bytes = ContentTableBytes(table);
  // Shows the table is accepted beforehand, so that the refusal can only come from the damage.
  ASSERT_EQ(ReadContentTable(bytes).problem, "");
  GetParam().damage(bytes);
  const TableReading reading = ReadContentTable(bytes);
  EXPECT_NE(reading.problem, "");
  EXPECT_TRUE(reading.table.entries.empty()) << "nothing of a refused table is used";
}

constexpr std::size_t kFirstRecord = kTableHeaderSize;
// 16 + 3 * 16 = 64: the part follows the last of the three records.
constexpr std::size_t kFirstPart = kTableHeaderSize + 3 * kTableRecordSize;

// The low byte of an identifier is enough to break the order: 1001 is 0x03E9, so 0xE7 makes it 999
// after 1000, and the first record's byte makes it 1000 twice. In the part, 0xEA turns 1000 into
// 1002, the gap in the sample. Nine records need 144 bytes after the header, more than are there,
// and 0xFF in byte 15 gives a count of 0xFF000003.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedTableTest,
    ::testing::Values(
        DamagedCase{"Empty", [](Bytes& b) { b.clear(); }},
        DamagedCase{"CutInsideTheHeader", [](Bytes& b) { b.resize(kTableHeaderSize - 1); }},
        DamagedCase{"OtherSignature", [](Bytes& b) { b[3] = 'X'; }},
        DamagedCase{"LaterVersion", [](Bytes& b) { b[4] = 2; }},
        DamagedCase{"VersionZero", [](Bytes& b) { b[4] = 0; }},
        DamagedCase{"RecordsShorterThanTheFormats", [](Bytes& b) { b[6] = 15; }},
        DamagedCase{"MoreRecordsThanBytes", [](Bytes& b) { b[12] = 9; }},
        DamagedCase{"CountBeyondAnySize", [](Bytes& b) { b[15] = 0xFF; }},
        DamagedCase{"CutInsideARecord", [](Bytes& b) { b.resize(kFirstRecord + 2 * kTableRecordSize + 5); }},
        DamagedCase{"IdentifiersOutOfOrder", [](Bytes& b) { b[kFirstRecord + kTableRecordSize] = 0xE7; }},
        DamagedCase{"IdentifierTwice",
                    [](Bytes& b) { b[kFirstRecord + kTableRecordSize] = b[kFirstRecord]; }},
        DamagedCase{"CutInsideAPartHeader", [](Bytes& b) { b.resize(kFirstPart + 3); }},
        DamagedCase{"PartDataPastTheEnd", [](Bytes& b) { b.pop_back(); }},
        DamagedCase{"PartSizeBeyondAnySize", [](Bytes& b) { b[kFirstPart + 7] = 0xFF; }},
        DamagedCase{"PartOfAnEntryNotListed", [](Bytes& b) { b[kFirstPart + 2] = 0xEA; }}),
    [](const auto& info) { return info.param.label; });

struct FitCase {
  std::string label;
  // Each holds the identifier, the length of the entry's name and whether the file is compressed;
  // the last two decide the largest size that is believed.
  std::vector<StoredEntry> stored;
  std::vector<TableEntry> listed;
  std::string problem;  // empty: the table fits
  std::uint16_t id = 0;
};

void PrintTo(const FitCase& c, std::ostream* os) { *os << c.label; }

class TableFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(TableFitTest, ComparesTheTableWithTheEntries) {
  ContentTable table;
  table.code_page = 1252;
  table.entries = GetParam().listed;
  const TableMisfit misfit = FindTableMisfit(table, GetParam().stored);
  EXPECT_EQ(misfit.problem, GetParam().problem);
  if (!GetParam().problem.empty()) {
    EXPECT_EQ(misfit.id, GetParam().id);
  }
}

// A stored entry named "a.txt" holds at most this many bytes; a compressed one gives at most 518
// bytes for each 22 bits after its header.
constexpr std::uint64_t kRoom = kMaxEntrySize - PayloadOffset(5);
// Two bytes are the stream's header. Multiplying before dividing keeps whole matches exact: 11
// bytes are 88 bits, and 88 * 518 / 22 = 2072, four matches.
constexpr std::uint64_t kLargestDecoded = (kRoom - 2) * 8 * 518 / 22;
constexpr char kMissing[] = "an entry of the package is missing from it";
constexpr char kNotHeld[] = "it lists an entry that the package does not hold";
constexpr char kBadSize[] = "it gives a size that no file of the entry could have";

// Both lists ascend and the first difference is reported. With 1000, 1001, 1002 stored and 1000,
// 1002, 1003 listed, that is 1001 missing, not 1003 too many; with 1001 stored and 1000 listed,
// the lower 1000 is not held. The sizes stand exactly at each limit and one above it, and 2 to the
// 63rd would wrap to 0 if multiplied by 22 in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Fit, TableFitTest,
    ::testing::Values(
        FitCase{"EveryEntryOnce", {{1000, 5, false}, {1001, 5, true}}, {{1000, 1, 5}, {1001, 2, 99}}, ""},
        FitCase{"NoEntriesAtAll", {}, {}, ""},
        FitCase{"EntryMissing", {{1000, 5, false}, {1001, 5, false}}, {{1000, 0, 0}}, kMissing, 1001},
        FitCase{"EntryMissingInTheMiddle",
                {{1000, 5, false}, {1001, 5, false}, {1002, 5, false}},
                {{1000, 0, 0}, {1002, 0, 0}, {1003, 0, 0}},
                kMissing,
                1001},
        FitCase{"EntryNotHeld", {{1000, 5, false}}, {{1000, 0, 0}, {1001, 0, 0}}, kNotHeld, 1001},
        FitCase{"EntryListedInsteadOfAnother", {{1001, 5, false}}, {{1000, 0, 0}}, kNotHeld, 1000},
        FitCase{"TableOfAPackageWithoutFiles", {}, {{1000, 0, 0}}, kNotHeld, 1000},
        FitCase{"StoredFileAsLargeAsItsEntryCanHold", {{1000, 5, false}}, {{1000, 0, kRoom}}, ""},
        FitCase{"StoredFileLargerThanItsEntryCanHold",
                {{1000, 5, false}},
                {{1000, 0, kRoom + 1}},
                kBadSize,
                1000},
        FitCase{"CompressedFileAsLargeAsAStreamCanGive", {{1000, 5, true}}, {{1000, 0, kLargestDecoded}}, ""},
        FitCase{"CompressedFileLargerThanAnyStreamGives",
                {{1000, 5, true}},
                {{1000, 0, kLargestDecoded + 1}},
                kBadSize,
                1000},
        FitCase{"SizeOfTwoToTheSixtyThree", {{1000, 5, true}}, {{1000, 0, 1ull << 63}}, kBadSize, 1000}),
    [](const auto& info) { return info.param.label; });

TEST(StreamCanGiveTest, AllowsWhatTheLongestMatchesGiveAndNoMore) {
  // Header, then only the longest matches at the shortest distance code of a 1024-byte
  // dictionary: 22 bits for 518 bytes each.
  EXPECT_TRUE(StreamCanGive(0, 0));
  EXPECT_FALSE(StreamCanGive(2, 1));
  EXPECT_TRUE(StreamCanGive(2 + 11, 4 * 518));  // 88 bits: four such matches
  EXPECT_FALSE(StreamCanGive(2 + 11, 4 * 518 + 1));
  const std::string literals = LiteralStream(std::string(1000, 'x'));
  EXPECT_TRUE(StreamCanGive(literals.size(), 1000));
  EXPECT_FALSE(StreamCanGive(1 << 20, ~std::uint64_t{0})) << "no wrap-around";
  EXPECT_FALSE(StreamCanGive(~std::uint64_t{0}, ~std::uint64_t{0} / 2));
}

}  // namespace
}  // namespace sfx::test
