/*
 * Extracts packages built in memory onto a fake platform and checks the files, stamps, write sizes
 * and failure messages that result. A test adds entries and adjusts the shared values first, then
 * calls Failure, which does the extraction; the platform's nodes and journal are read after that.
 * The entry whose name equals the setup name is decompressed, the others are copied as stored.
 * Derived fixtures add a content table, which gives the size and CRC to compare with and can carry
 * the index for decoding the setup program in pieces on several threads. An entry called after.txt
 * shows whether extraction went on past a failure.
 */
#include "package/extract.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "compression/crc32.h"
#include "compression/implode_pieces.h"
#include "package/format.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/fake_platform.h"
#include "support/memory_stream.h"
#include "support/package_bytes.h"
#include "support/sample_data.h"

namespace sfx::test {
namespace {

constexpr std::uint64_t kStamp = 0x01D2C3B4A5968778ull;
// The fixture creates this folder itself, so folder lines in the journal come only from the
// subfolders in entry names.
const std::string kDir = "C:\\TEMP\\~pkg.exe";

class ExtractTest : public ::testing::Test {
 protected:
  // Parents are added before their children. None of this reaches the journal, which a test may
  // therefore expect to be empty when nothing was extracted.
  ExtractTest() {
    platform.AddFolder("C:");
    platform.AddFolder("C:\\TEMP");
    platform.AddFolder(kDir);
    values.ExtractionDir = kDir;
    values.SetupName = "setup.exe";
  }

  // Extraction follows the order of the calls, not the order of names. The resource and its place
  // in the list belong together; a listed identifier without a resource is a failure of its own.
  void Add(std::uint16_t id, const std::string& bytes) {
    platform.AddResource(FilesType(), id, bytes);
    files.Add(id);
  }

  // The message of the failure that ExtractFiles raises, or "" if it returns.
  std::string Failure() {
    // The extraction happens in here, so a test calls this once, after its set-up and before it
    // looks at any file.
    return MessageOf([this] { ExtractFiles(platform, values, files); });
  }

  std::vector<std::string> Created() const {
    std::vector<std::string> created;
    for (const std::string& line : platform.journal) {
      // rfind with position 0 matches only at the start of the line, and 7 is the length of
      // "create " with its space, which leaves the path.
      if (line.rfind("create ", 0) == 0) created.push_back(line.substr(7));
    }
    return created;
  }

  FakePlatform platform;
  ProcessValues values;
  TList files;
};

TEST_F(ExtractTest, WritesEachFileWithItsStampInListOrder) {
  Add(1000, Entry("b.txt", kStamp, "second"));
  // The stamp differs by one from that of the first file, so a stamp carried over from one entry
  // to the next would show. The names run against the alphabet, so sorting by name would show as
  // well.
  Add(1001, Entry("a.txt", kStamp + 1, "first"));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(Created(), (std::vector<std::string>{kDir + "\\b.txt", kDir + "\\a.txt"}));
  const FakeNode& b = platform.Node(kDir + "\\b.txt");
  EXPECT_EQ(b.data, "second");
  EXPECT_EQ(b.creation, kStamp);
  EXPECT_EQ(b.access, kStamp);
  EXPECT_EQ(b.write, kStamp);
  EXPECT_EQ(platform.Node(kDir + "\\a.txt").write, kStamp + 1);
  EXPECT_FALSE(b.open);
}

TEST_F(ExtractTest, EmptyPayloadGivesEmptyFileWithItsStamp) {
  Add(1000, Entry("empty.dat", kStamp));
  EXPECT_EQ(Failure(), "");
  const FakeNode& node = platform.Node(kDir + "\\empty.dat");
  EXPECT_EQ(node.data, "");
  // An empty payload causes no write call at all, not one of zero bytes, yet the stamp must still
  // be set.
  EXPECT_TRUE(node.write_sizes.empty());
  EXPECT_TRUE(node.times_set);
  EXPECT_EQ(node.write, kStamp);
}

TEST_F(ExtractTest, EntryEndingInsideItsStampLeavesEmptyFileAndFails) {
  // The name "cut.dat" and its NUL take 8 bytes, and 5 of the 8 bytes of the stamp follow. The
  // file is created once the name is known, before the stamp is read, so it is left behind empty
  // but closed.
  Add(1000, Entry("cut.dat", kStamp).substr(0, 8 + 5));
  EXPECT_EQ(Failure(), "Stream read error");
  ASSERT_TRUE(platform.Has(kDir + "\\cut.dat"));
  EXPECT_EQ(platform.Node(kDir + "\\cut.dat").data, "");
  EXPECT_FALSE(platform.Node(kDir + "\\cut.dat").open);
}

TEST_F(ExtractTest, EntryWithoutNulFailsAfterCreatingTheFile) {
  // Without a NUL all twelve bytes are taken as the name. The file is created under it, and the
  // failure comes when nothing is left to read.
  Add(1000, "noterminator");
  EXPECT_EQ(Failure(), "Stream read error");
  EXPECT_TRUE(platform.Has(kDir + "\\noterminator"));
}

struct CopyCase {
  std::int32_t size;
  // The expected size of each write, in order; they add up to size.
  std::vector<std::int32_t> pieces;
};

void PrintTo(const CopyCase& c, std::ostream* os) {
  *os << c.size << " bytes in " << c.pieces.size() << (c.pieces.size() == 1 ? " piece" : " pieces");
}

class RawCopyTest : public ExtractTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(RawCopyTest, CopiesInPiecesOfAtMost61440Bytes) {
  std::string payload(static_cast<std::size_t>(GetParam().size), '\0');
  // The term i / 251 makes the pieces differ. i * 7 alone repeats every 256 bytes, and 61440 is
  // 240 * 256, so every piece would begin alike and a piece written twice or in the wrong place
  // could pass.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  Add(1000, Entry("big.bin", kStamp, payload));
  EXPECT_EQ(Failure(), "");
  const FakeNode& node = platform.Node(kDir + "\\big.bin");
  EXPECT_EQ(node.data, payload);
  EXPECT_EQ(node.write_sizes, GetParam().pieces);
}

// The sizes lie just below, at and just above one piece, and 150000 = 2 * 61440 + 27120 takes two
// full pieces and a rest.
INSTANTIATE_TEST_SUITE_P(Sizes, RawCopyTest,
                         ::testing::Values(CopyCase{1, {1}}, CopyCase{61439, {61439}},
                                           CopyCase{61440, {61440}}, CopyCase{61441, {61440, 1}},
                                           CopyCase{150000, {61440, 61440, 27120}}));

TEST_F(ExtractTest, FullDiskFailsWithWriteError) {
  Add(1000, Entry("big.bin", kStamp, std::string(100000, 'x')));
  // The first piece of 61440 bytes fits and leaves 8560; the second, of 38560, does not. The file
  // must be closed on this way out too.
  platform.disk_space = 70000;
  EXPECT_EQ(Failure(), "Stream write error");
  EXPECT_FALSE(platform.Node(kDir + "\\big.bin").open);
}

TEST_F(ExtractTest, PayloadThatLooksCompressedIsWrittenUnchanged) {
  // These eight bytes open a file in the Windows SZDD compression format. Only the entry's name
  // decides whether it is decompressed, never what its payload looks like.
  const std::string szdd = std::string("SZDD\x88\xF0\x27\x33", 8) + "rest";
  Add(1000, Entry("readme.tx_", kStamp, szdd));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(platform.Node(kDir + "\\readme.tx_").data, szdd);
}

TEST_F(ExtractTest, SetupProgramIsDecompressedOtherCaseIsCopied) {
  // All three entries store the same stream, so only the name can make the difference: it must
  // match the setup name in case and in length.
  const std::string stream = LiteralStream("MZ setup program");
  Add(1000, Entry("setup.exe", kStamp, stream));
  Add(1001, Entry("SETUP.EXE", kStamp, stream));
  Add(1002, Entry("setup.exe2", kStamp, stream));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe").data, "MZ setup program");
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe").write, kStamp);
  EXPECT_EQ(platform.Node(kDir + "\\SETUP.EXE").data, stream);
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe2").data, stream);
}

TEST_F(ExtractTest, SetupProgramIsWrittenInLargePieces) {
  // The decoder hands out pieces of 4096 bytes; the file gets them gathered.
  std::string program(kSetupWriteSize + 5000, '\0');
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<char>(i * 13 + i / 509);
  Add(1000, Entry("setup.exe", kStamp, LiteralStream(program)));
  EXPECT_EQ(Failure(), "");
  const FakeNode& node = platform.Node(kDir + "\\setup.exe");
  EXPECT_EQ(node.data, program);
  // The buffer is written when full and once more at the end with what is left, here 5000 bytes,
  // which the decoder itself delivers in more than one piece.
  EXPECT_EQ(node.write_sizes, (std::vector<std::int32_t>{kSetupWriteSize, 5000}));
  EXPECT_EQ(node.write, kStamp);
}

TEST_F(ExtractTest, SetupProgramOnAFullDiskFailsWithWriteError) {
  Add(1000, Entry("setup.exe", kStamp, LiteralStream(std::string(kSetupWriteSize + 100, 'x'))));
  platform.disk_space = 70000;
  // A write that fails while decoding keeps its own message and is not reported as a damaged setup
  // program.
  EXPECT_EQ(Failure(), "Stream write error");
  EXPECT_FALSE(platform.Node(kDir + "\\setup.exe").open);
}

TEST_F(ExtractTest, SetupProgramInASubfolderIsDecompressed) {
  // The setup name is compared with the whole stored path, subfolder included.
  values.SetupName = "bin\\setup.exe";
  Add(1000, Entry("bin\\setup.exe", kStamp, LiteralStream("program")));
  EXPECT_EQ(Failure(), "");
  EXPECT_TRUE(platform.Node(kDir + "\\bin").directory);
  EXPECT_EQ(platform.Node(kDir + "\\bin\\setup.exe").data, "program");
}

// A setup program written in pieces as sfxpack build stores it: the stream as the entry's payload,
// and the content table listing the entry with the index of its pieces.
struct PiecedSetup {
  Bytes stream;
  TableEntry listed;
  std::vector<pk::PieceStart> pieces;
  std::vector<Bytes> indexes;  // the table's index parts; made from pieces when left empty
};

// Compresses the program and lists it with the CRC and size of its decompressed bytes. The indexes
// are left empty, so that a test can still change the pieces before AddPieced turns them into
// bytes.
PiecedSetup Pieced(const Bytes& program) {
  MemoryStream out;
  pk::PiecedStream written;
  EXPECT_EQ(pk::ImplodePieces(program, {pk::kBinary, 4096, pk::Level::Default, 4}, out, written), pk::kOk);
  return {out.Contents(), {1000, written.crc, program.size()}, written.pieces, {}};
}

class PiecedSetupTest : public ExtractTest {
 protected:
  void AddPieced(PiecedSetup setup) {
    // The member keeps the stream and the index bytes alive until the test ends, so the table's
    // parts may refer to them. It has to be filled before the table is built from it.
    setup_ = std::move(setup);
    if (setup_.indexes.empty()) setup_.indexes.push_back(pk::PieceIndexBytes(setup_.pieces));
    Add(1000, Entry("setup.exe", kStamp, std::string(setup_.stream.begin(), setup_.stream.end())));
    ContentTable table;
    table.entries.push_back(setup_.listed);
    // One part for each index, all of the same kind and entry, which lets a case hand in two.
    for (const Bytes& index : setup_.indexes) table.parts.push_back({kPieceIndexPart, 1000, index});
    values.Table = table;
  }

 private:
  PiecedSetup setup_;
};

struct PiecedSizeCase {
  const char* label;
  std::size_t size;
  unsigned processors;
};

void PrintTo(const PiecedSizeCase& c, std::ostream* os) { *os << c.label; }

class PiecedSetupSizes : public PiecedSetupTest, public ::testing::WithParamInterface<PiecedSizeCase> {};

TEST_P(PiecedSetupSizes, IsDecodedSideBySideWithTheIndexOfTheContentTable) {
  const Bytes program = Sample(GetParam().size, 2);
  platform.processors = GetParam().processors;
  AddPieced(Pieced(program));
  EXPECT_EQ(Failure(), "");
  const FakeNode& node = platform.Node(kDir + "\\setup.exe");
  EXPECT_EQ(node.data, std::string(program.begin(), program.end()));
  EXPECT_EQ(node.write, kStamp);
  // Gathered into large writes, each within one piece (whose size the writes divide).
  static_assert(pk::kPieceSize % kSetupWriteSize == 0);
  // Rounds up: only the file's last write may be short. If the write size did not divide the piece
  // size, each piece would end in a short write and the count would be higher.
  EXPECT_EQ(node.write_sizes.size(), (program.size() + kSetupWriteSize - 1) / kSetupWriteSize);
}

// The sizes cover a file that ends exactly with a piece, one whose last piece is a single byte,
// and longer ones. The same file on one and on three processors must give the same bytes and
// number of writes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, PiecedSetupSizes,
    ::testing::Values(PiecedSizeCase{"OnePieceExactly", pk::kPieceSize, 1},
                      PiecedSizeCase{"ALastPieceOfOneByte", pk::kPieceSize + 1, 1},
                      PiecedSizeCase{"ThreePiecesAndABit", 3 * pk::kPieceSize + 4321, 1},
                      PiecedSizeCase{"ThreePiecesAndABitOnThreeProcessors", 3 * pk::kPieceSize + 4321, 3},
                      PiecedSizeCase{"NinePiecesOnMoreProcessorsThanThreads", 9 * pk::kPieceSize, 16}),
    [](const auto& info) { return std::string(info.param.label); });

// Decoding side by side stops for every thread once one piece cannot be written, or once the user
// has asked to stop: each other thread writes at most the one piece it was about to.
TEST_F(PiecedSetupTest, AFailedWriteOnAnyThreadEndsTheExtractionWithItsMessage) {
  platform.processors = 4;
  AddPieced(Pieced(Sample(8 * pk::kPieceSize, 4)));
  Add(1001, Entry("after.txt", kStamp, "never"));
  // Thrown inside whichever thread makes the fifth write; its text must reach the caller of
  // ExtractFiles unchanged.
  platform.on_file_write = [](FakePlatform& p) {
    if (p.file_writes == 5) throw std::runtime_error("the disk caught fire");
  };
  EXPECT_EQ(Failure(), "the disk caught fire");
  // With four processors up to three other threads may each be in the middle of a write when the
  // fifth fails, hence 8 at most.
  EXPECT_LE(platform.file_writes, 5 + 3);
  EXPECT_FALSE(platform.Node(kDir + "\\setup.exe").open);
  EXPECT_FALSE(platform.Has(kDir + "\\after.txt"));
}

TEST_F(PiecedSetupTest, CancelWhileThePiecesDecodeStopsEveryThread) {
  platform.processors = 4;
  AddPieced(Pieced(Sample(8 * pk::kPieceSize, 5)));
  values.ShowProgress = true;
  platform.ms_per_write = 600;  // the window opens at the first piece
  int writes_at_press = -1;
  // Pressed from the third write on and latched, so that every later question gets the same
  // answer. The count at that moment is the base for the limit below.
  platform.cancel_when = [&](const FakePlatform& p) {
    if (writes_at_press < 0 && p.file_writes >= 3) writes_at_press = p.file_writes;
    return writes_at_press >= 0;
  };
  // Cancelling leaves ExtractFiles by the same message as a failed write; the Cancelled flag is
  // what tells the two apart.
  EXPECT_EQ(Failure(), kStreamWriteError);
  EXPECT_TRUE(values.Cancelled);
  ASSERT_GE(writes_at_press, 0);
  EXPECT_LE(platform.file_writes, writes_at_press + 3);
}

struct IndexDamageCase {
  const char* label;
  // A plain function pointer, so the lambdas below can capture nothing and work on the setup they
  // are given.
  void (*damage)(PiecedSetup&);
  // The message without the file name, which the test appends.
  const char* message;
};

void PrintTo(const IndexDamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedPieceIndexTest : public PiecedSetupTest,
                              public ::testing::WithParamInterface<IndexDamageCase> {};

TEST_P(DamagedPieceIndexTest, IsNamedAndNothingAfterItIsWritten) {
  platform.processors = 4;  // the first damaged piece in the file's order is the one named
  // The ten bytes beyond three full pieces make a fourth, so the cases may use the indexes 0 to 3.
  PiecedSetup setup = Pieced(Sample(3 * pk::kPieceSize + 10, 3));
  // The damage has to come before AddPieced, which makes the index bytes from the pieces and
  // copies the CRC and size into the table.
  GetParam().damage(setup);
  AddPieced(std::move(setup));
  Add(1001, Entry("after.txt", kStamp, "never"));
  EXPECT_EQ(Failure(), std::string(GetParam().message) + "setup.exe");
  EXPECT_FALSE(platform.Node(kDir + "\\setup.exe").open);
  EXPECT_FALSE(platform.Has(kDir + "\\after.txt"));
}

// The positions are the first ones out of range: an offset equal to the file's size is one past
// its last byte, and bit 8 * stream size is one past the last bit. Moving the start of piece 2 by
// one bit leaves a gap after piece 1. The CRC cases break the agreement between pieces and file
// from either side.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPieceIndexTest,
    ::testing::Values(
        IndexDamageCase{"OffsetsOutOfOrder",
                        [](PiecedSetup& s) { std::swap(s.pieces[1].offset, s.pieces[2].offset); },
                        kDamagedIndexMessage},
        IndexDamageCase{"AnOffsetPastTheFilesEnd", [](PiecedSetup& s) { s.pieces[3].offset = s.listed.size; },
                        kDamagedIndexMessage},
        IndexDamageCase{"ABitPastTheStream", [](PiecedSetup& s) { s.pieces[3].bit = 8 * s.stream.size(); },
                        kDamagedIndexMessage},
        IndexDamageCase{"APieceNotEndingWhereTheNextBegins", [](PiecedSetup& s) { ++s.pieces[2].bit; },
                        kDamagedIndexMessage},
        IndexDamageCase{"APieceCrcThatDoesNotCombineIntoTheFiles",
                        [](PiecedSetup& s) { s.pieces[0].crc ^= 0x80; }, kDamagedIndexMessage},
        IndexDamageCase{"AFileCrcThatThePiecesDoNotCombineInto", [](PiecedSetup& s) { s.listed.crc ^= 1; },
                        kDamagedIndexMessage},
        IndexDamageCase{"ACountThatTheRecordsDoNotMatch",
                        [](PiecedSetup& s) {
                          Bytes index = pk::PieceIndexBytes(s.pieces);
                          // Takes off the last record but leaves the count as it was, so the index
                          // announces four pieces and holds three. Filling indexes here keeps
                          // AddPieced from making a good one.
                          index.resize(index.size() - pk::kPieceRecordSize);
                          s.indexes.push_back(index);
                        },
                        kDamagedIndexMessage},
        IndexDamageCase{"TwoIndexes",
                        [](PiecedSetup& s) {
                          // Each of the two is good by itself; having more than one for the same
                          // entry is what is refused.
                          s.indexes.push_back(pk::PieceIndexBytes(s.pieces));
                          s.indexes.push_back(pk::PieceIndexBytes(s.pieces));
                        },
                        kDamagedIndexMessage},
        // The index agrees with itself and the table: the stream is what is damaged.
        IndexDamageCase{"PieceCrcsThatCombineIntoTheFilesButNotTheBytes",
                        [](PiecedSetup& s) {
                          s.pieces[1].crc ^= 0x80;
                          // Recomputed from the changed pieces, so index and table agree again.
                          // Only the decoded bytes of piece 1 can now show the difference, and the
                          // message therefore blames the setup program and not the index.
                          s.listed.crc = pk::CombinedCrc(s.pieces, s.listed.size);
                        },
                        kDamagedSetupMessage}),
    [](const auto& info) { return std::string(info.param.label); });

struct DamageCase {
  std::string label;
  std::string payload;
  std::string written;  // what the file may hold: this text or, when cut short, a start of it
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedSetupTest : public ExtractTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedSetupTest, IsRefusedAfterTheFileIsClosed) {
  Add(1000, Entry("setup.exe", kStamp, GetParam().payload));
  Add(1001, Entry("after.txt", kStamp, "never"));
  EXPECT_EQ(Failure(), "The setup program in this package is damaged: setup.exe");
  const FakeNode& node = platform.Node(kDir + "\\setup.exe");
  // Passes when the file holds a start of the expected text, since how much is written before the
  // damage is noticed is left open.
  EXPECT_EQ(GetParam().written.substr(0, node.data.size()), node.data);
  EXPECT_FALSE(node.open);
  EXPECT_FALSE(platform.Has(kDir + "\\after.txt"));
}

// The strings with NUL bytes need their length of 6, or they would end at the first NUL. A stream
// begins with its mode, 0 or 1, and the dictionary size as 4 to 6 bits, so a 2 in the first place
// and a 7 in the second are both refused before anything is written.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DamagedSetupTest,
    ::testing::Values(DamageCase{"Empty", "", ""},
                      DamageCase{"FourBytes", LiteralStream("ab").substr(0, 4), ""},
                      DamageCase{"Truncated", LiteralStream("hello world", false), "hello world"},
                      DamageCase{"BadDictionary", std::string("\x00\x07\x00\x00\x00\x00", 6), ""},
                      DamageCase{"BadMode", std::string("\x02\x06\x00\x00\x00\x00", 6), ""}),
    [](const auto& info) { return info.param.label; });

// A package with a content table: each file's bytes as written against the table.
struct TableCheckCase {
  std::string label;
  std::string data_payload;             // stored for data.txt, whose table entry says "table data"
  std::string setup_payload;            // stored for setup.exe, whose entry says "MZ program"
  std::uint64_t data_size_listed = 10;  // "table data"
  std::string failure;                  // empty: every file passes
};

void PrintTo(const TableCheckCase& c, std::ostream* os) { *os << c.label; }

class TableCheckTest : public ExtractTest, public ::testing::WithParamInterface<TableCheckCase> {};

TEST_P(TableCheckTest, ComparesSizeAndCrcOfWhatIsWritten) {
  const TableCheckCase& c = GetParam();
  Add(1000, Entry("data.txt", kStamp, c.data_payload));
  Add(1001, Entry("setup.exe", kStamp, c.setup_payload));
  Add(1002, Entry("after.txt", kStamp, ""));
  ContentTable table;
  table.code_page = 1252;
  // The CRCs come from the contents the files should have, not from the payloads, so a changed
  // payload disagrees with its entry.
  table.entries = {{1000, pk::Crc32Of(Text("table data")), c.data_size_listed},
                   {1001, pk::Crc32Of(Text("MZ program")), 10},
                   {1002, pk::Crc32Of({}), 0}};
  values.Table = table;
  EXPECT_EQ(Failure(), c.failure);
  // This last entry matches its listing, so it is missing only when an earlier file ended the run.
  EXPECT_EQ(platform.Has(kDir + "\\after.txt"), c.failure.empty()) << "the first mismatch ends the run";
  if (c.failure.empty()) {
    EXPECT_EQ(platform.Node(kDir + "\\setup.exe").data, "MZ program");
  }
}

// "table dbta" keeps the length of 10, so only the CRC can tell, while the right bytes listed with
// size 11 are caught by the size alone. The streams of the setup cases decode without error; it is
// their decoded bytes that differ from the table, and the message names the setup program instead
// of a file.
INSTANTIATE_TEST_SUITE_P(
    Files, TableCheckTest,
    ::testing::Values(
        TableCheckCase{"EveryFileAsListed", "table data", LiteralStream("MZ program"), 10, ""},
        TableCheckCase{"OneByteFlipped", "table dbta", LiteralStream("MZ program"), 10,
                       "A file in this package is damaged: data.txt"},
        TableCheckCase{"CutShort", "table da", LiteralStream("MZ program"), 10,
                       "A file in this package is damaged: data.txt"},
        TableCheckCase{"LongerThanListed", "table data!", LiteralStream("MZ program"), 10,
                       "A file in this package is damaged: data.txt"},
        TableCheckCase{"SameBytesButAnotherSizeListed", "table data", LiteralStream("MZ program"), 11,
                       "A file in this package is damaged: data.txt"},
        TableCheckCase{"SetupProgramDecodingToOtherBytes", "table data", LiteralStream("MZ prugram"), 10,
                       "The setup program in this package is damaged: setup.exe"},
        TableCheckCase{"SetupProgramDecodingToFewerBytes", "table data", LiteralStream("MZ progra"), 10,
                       "The setup program in this package is damaged: setup.exe"},
        TableCheckCase{"SetupProgramDecodingToMoreBytes", "table data", LiteralStream("MZ program!"), 10,
                       "The setup program in this package is damaged: setup.exe"}),
    [](const auto& info) { return info.param.label; });

TEST_F(ExtractTest, CreatesSubfoldersBeforeTheFile) {
  Add(1000, Entry("A\\B\\F.DAT", kStamp, "deep"));
  EXPECT_EQ(Failure(), "");
  std::vector<std::string> order;
  for (const std::string& line : platform.journal) {
    if (line.rfind("mkdir ", 0) == 0 || line.rfind("create ", 0) == 0) order.push_back(line);
  }
  // The outer folder comes first, and each folder is passed with a closing backslash.
  EXPECT_EQ(order, (std::vector<std::string>{"mkdir " + kDir + "\\A\\", "mkdir " + kDir + "\\A\\B\\",
                                             "create " + kDir + "\\A\\B\\F.DAT"}));
  EXPECT_EQ(platform.Node(kDir + "\\A\\B\\F.DAT").data, "deep");
}

TEST_F(ExtractTest, FileThatCannotBeCreatedNamesTheFullPath) {
  Add(1000, Entry("one.txt", kStamp, "1"));
  Add(1001, Entry("locked.txt", kStamp, "2"));
  // The read-only file already in place makes the creation fail. What was extracted before stays,
  // and the old contents are untouched.
  platform.AddFile(kDir + "\\locked.txt", "old", kAttrReadOnly);
  EXPECT_EQ(Failure(), "Cannot create file " + kDir + "\\locked.txt");
  EXPECT_EQ(platform.Node(kDir + "\\one.txt").data, "1");
  EXPECT_EQ(platform.Node(kDir + "\\locked.txt").data, "old");
}

TEST_F(ExtractTest, RefusedFolderShowsAsCannotCreateFile) {
  Add(1000, Entry("A\\F.DAT", kStamp, "x"));
  // The refusal of the folder is not reported itself; it comes out when the file in it cannot be
  // created.
  platform.refuse_create.insert(kDir + "\\A");
  EXPECT_EQ(Failure(), "Cannot create file " + kDir + "\\A\\F.DAT");
}

TEST_F(ExtractTest, ExistingFileIsReplaced) {
  // The old contents are longer than the new, so a file that was overwritten without being cut
  // would keep a tail.
  platform.AddFile(kDir + "\\a.txt", "old and longer");
  Add(1000, Entry("a.txt", kStamp, "new"));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(platform.Node(kDir + "\\a.txt").data, "new");
}

TEST_F(ExtractTest, UnsafeEntryNameIsRefusedBeforeItIsWritten) {
  Add(1000, Entry("ok.txt", kStamp, "ok"));
  // An entry's name is checked when its turn comes, so ok.txt is already written by then. The
  // setup name, in contrast, is checked before the first entry.
  Add(1001, Entry("..\\evil.exe", kStamp, "bad"));
  EXPECT_EQ(Failure(), "Invalid file name in package: ..\\evil.exe");
  EXPECT_EQ(Created(), std::vector<std::string>{kDir + "\\ok.txt"});
  EXPECT_TRUE(platform.Below(kDir + "\\..").empty());
  // Not even a folder or an attempt to create the file may appear under the refused name.
  for (const std::string& line : platform.journal) EXPECT_EQ(line.find("evil"), std::string::npos) << line;
}

TEST_F(ExtractTest, EmptyEntryNameIsRefused) {
  Add(1000, Entry("", kStamp, "x"));
  EXPECT_EQ(Failure(), "Invalid file name in package: ");
  EXPECT_TRUE(Created().empty());
}

TEST_F(ExtractTest, UnsafeSetupNameIsRefusedBeforeAnythingIsWritten) {
  values.SetupName = "C:\\Windows\\setup.exe";
  Add(1000, Entry("ok.txt", kStamp, "ok"));
  EXPECT_EQ(Failure(), "Invalid file name in package: C:\\Windows\\setup.exe");
  EXPECT_TRUE(platform.journal.empty());
}

TEST_F(ExtractTest, EmptySetupNameCopiesEveryEntryAsStored) {
  values.SetupName = "";
  const std::string stream = LiteralStream("x");
  Add(1000, Entry("setup.exe", kStamp, stream));
  EXPECT_EQ(Failure(), "");
  EXPECT_EQ(platform.Node(kDir + "\\setup.exe").data, stream);
}

TEST_F(ExtractTest, MissingResourceNamesItsIdentifier) {
  // Put in the list directly and not through Add, so that no resource stands behind the
  // identifier.
  files.Add(1234);
  EXPECT_EQ(Failure(), "Resource 1234 not found");
}

}  // namespace
}  // namespace sfx::test
