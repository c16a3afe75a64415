// sfxpack compress and decompress as a user runs them: exit codes, messages, what is left in the
// output file, standard input and output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compression/implode_pieces.h"
#include "compression/pieces.h"
#include "support/bytes.h"
#include "support/corpus.h"
#include "support/files.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"

namespace sfx::test {
namespace {

namespace fs = std::filesystem;

// Drives the built sfxpack program through a shell and judges it by its exit code, its two output
// streams and the files it leaves. CodecCli gives each test its own temporary folder; Shell runs a
// command line there and saves the streams as files in that same folder, so they count where a
// test counts the folder's entries. The parameterised suites derive from CodecCli and feed their
// case tables through it. Tests built on the corpus text skip themselves when the corpus is
// missing.
const std::string kTool = std::string(SFX_BUILD_DIR) + "/sfxpack";
// Set during static initialisation, before a test can skip, so a test that reads this file must
// ask MissingCorpus first.
const std::string kText = CorpusFile("text/GPL-3.txt").string();

// The code stays -1 when the shell did not end by exiting, so it cannot pass for a code the tests
// expect.
struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

class CodecCli : public testing::Test {
 protected:
  // A fatal failure here keeps GoogleTest from running the test body, so a missing tool gives one
  // clear message instead of many odd ones.
  void SetUp() override { ASSERT_TRUE(fs::exists(kTool)) << kTool << " is not built"; }

  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  // Runs a shell command line with the tool as $T, in the test folder.
  RunResult Shell(const std::string& line) const {
    // Each call overwrites both logs, so the text is copied into the result. They lie in the test
    // folder and add two to its entry count.
    const fs::path out = Path("stdout.txt");
    const fs::path err = Path("stderr.txt");
    // The parentheses send the output of the whole line, pipelines included, to the logs, while a
    // redirection inside the line still wins for its own command. The single quotes keep paths
    // with spaces in one piece.
    const std::string command = "cd '" + dir_.path().string() + "' && T='" + kTool + "' && (" + line +
                                ") >'" + out.string() + "' 2>'" + err.string() + "'";
    // system() returns a wait status, not an exit code. For a pipeline, the code is that of its
    // last command.
    const int status = std::system(command.c_str());
    RunResult r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes o = ReadFile(out);
    const Bytes e = ReadFile(err);
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
  }

  // GoogleTest makes a new fixture object for each test, so names such as in and out never meet
  // those of another test, and the folder goes away with the object.
  TempDir dir_{"sfxpack-cli"};
};

// ---------------------------------------------------------------------------------------------
// Round trips with every option.

class CodecCliRoundTrip : public CodecCli, public testing::WithParamInterface<const char*> {};

// Compresses with the options of the case but decompresses with none, so the stream itself must
// tell the reader its literal mode and dictionary size.
TEST_P(CodecCliRoundTrip, DecompressGivesTheInputBack) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  const RunResult c = Shell(std::string("$T compress ") + GetParam() + " '" + kText + "' packed");
  ASSERT_EQ(c.code, 0) << c.err;
  EXPECT_EQ(c.err, "");
  const Bytes packed = ReadFile(Path("packed"));
  ASSERT_GE(packed.size(), 4u);
  // A stream that only stored literals would also round-trip; the size limit makes sure that
  // matches are found.
  EXPECT_LT(packed.size(), ReadFile(kText).size() / 2);
  const RunResult d = Shell("$T decompress packed plain");
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(ReadFile(Path("plain")), ReadFile(kText));
}

// The options are pasted unquoted into the command line, so the shell splits them into words, and
// the empty string tests the defaults.
INSTANTIATE_TEST_SUITE_P(Options, CodecCliRoundTrip,
                         testing::Values("", "--dict 1024", "--dict 2048 --text", "--best",
                                         "--text --best --dict 4096", "--fast", "--fast --text --dict 1024"));

// Byte 0 is the literal mode, 1 for --text and 0 for binary. Byte 1 gives the dictionary size as a
// power of two less six: 1024 is 2 to the 10th, hence 4, and the default of 4096 is 2 to the 12th,
// hence 6.
TEST_F(CodecCli, HeaderFollowsTheOptions) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  ASSERT_EQ(Shell("$T compress --dict 1024 --text '" + kText + "' a").code, 0);
  ASSERT_EQ(Shell("$T compress '" + kText + "' b").code, 0);
  EXPECT_EQ(ReadFile(Path("a"))[0], 1);
  EXPECT_EQ(ReadFile(Path("a"))[1], 4);
  EXPECT_EQ(ReadFile(Path("b"))[0], 0);
  EXPECT_EQ(ReadFile(Path("b"))[1], 6);
}

TEST_F(CodecCli, DashIsStandardInputAndOutput) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  // Only the exit code of decompress is seen here; a failure of compress has to show in what
  // decompress makes of its output.
  const RunResult r = Shell("cat '" + kText + "' | $T compress --best - - | $T decompress - - > plain");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadFile(Path("plain")), ReadFile(kText));
}

TEST_F(CodecCli, AnInputOfMoreThanFourGibibytesRoundTrips) {
  // Sizes cut to 32 bits would give a stream of the last ten bytes alone. The file is a hole with
  // ten bytes after it, so it costs no disk and compresses quickly.
  constexpr std::uint64_t kSize = (std::uint64_t{1} << 32) + 10;
  WriteFile(Path("big"), {});
  // Extends the empty file to exactly 4 GiB without writing data; the ten digits must then be
  // appended with >>, as > would cut the hole away.
  ASSERT_EQ(::truncate(Path("big").c_str(), static_cast<off_t>(kSize - 10)), 0);
  ASSERT_EQ(Shell("printf 0123456789 >> big").code, 0);
  const RunResult c = Shell("$T compress big packed");
  ASSERT_EQ(c.code, 0) << c.err;
  // The exit code is that of cmp, which is 0 only if the streams are equal to the last byte. It
  // reports a difference on standard output, so the failure message shows d.out as well.
  const RunResult d = Shell("$T decompress packed - | cmp - big");
  EXPECT_EQ(d.code, 0) << d.out << d.err;
}

// After the two header bytes comes the end marker alone: a 1 bit, seven 0 bits and eight 1 bits.
// Packed from the low bit up, these give 0x01 and 0xFF.
TEST_F(CodecCli, EmptyInputGivesFourBytes) {
  WriteFile(Path("empty"), {});
  ASSERT_EQ(Shell("$T compress empty packed").code, 0);
  EXPECT_EQ(ReadFile(Path("packed")), (Bytes{0x00, 0x06, 0x01, 0xFF}));
}

TEST_F(CodecCli, ThreadCountLeavesTheStreamAsItIs) {
  // Three and a half pieces, so that the threads have pieces to share.
  const Bytes input = Sample(3 * pk::kPieceSize + pk::kPieceSize / 2, 9);
  WriteFile(Path("in"), input);
  // The single-threaded stream is the reference for the other two. As all three must be equal,
  // decompressing one of them is enough.
  for (const char* threads : {"1", "2", "8"}) {
    const RunResult r = Shell(std::string("$T compress --threads ") + threads + " in packed" + threads);
    ASSERT_EQ(r.code, 0) << r.err;
  }
  EXPECT_EQ(ReadFile(Path("packed2")), ReadFile(Path("packed1")));
  EXPECT_EQ(ReadFile(Path("packed8")), ReadFile(Path("packed1")));
  ASSERT_EQ(Shell("$T decompress packed8 plain").code, 0);
  EXPECT_EQ(ReadFile(Path("plain")), input);
}

TEST_F(CodecCli, PiecesCarryTheirIndexPastTheEndMarkerWhereTheSerialReaderStops) {
  // Two full pieces and five bytes make three pieces, the last one very short.
  const Bytes input = Sample(2 * pk::kPieceSize + 5, 10);
  WriteFile(Path("in"), input);
  ASSERT_EQ(Shell("$T compress in packed").code, 0);
  const Bytes packed = ReadFile(Path("packed"));
  // Splits the file into the plain stream and the index behind it, so the test can check the index
  // and also write the stream out without it.
  const pk::SplitStream split = pk::SplitPieceTrailer(packed);
  ASSERT_TRUE(split.has_trailer);
  EXPECT_EQ(split.pieces.size(), 3u);
  EXPECT_EQ(split.size, input.size());
  // Without the index the stream decodes serially, to the same bytes.
  WriteFile(Path("bare"), Bytes(split.stream.begin(), split.stream.end()));
  ASSERT_EQ(Shell("$T decompress bare plain1").code, 0);
  EXPECT_EQ(ReadFile(Path("plain1")), input);
  // One thread for each of the three pieces, so the index can be put to use.
  ASSERT_EQ(Shell("$T decompress --threads 3 packed plain2").code, 0);
  EXPECT_EQ(ReadFile(Path("plain2")), input);
  // A stream of one piece has no index: it is exactly the writer's stream.
  WriteFile(Path("small"), Bytes(input.begin(), input.begin() + 1000));
  ASSERT_EQ(Shell("$T compress small small.pk").code, 0);
  EXPECT_FALSE(pk::SplitPieceTrailer(ReadFile(Path("small.pk"))).has_trailer);
}

// One changed byte in the piece index, and the message that must name the damage. The name also
// becomes part of the test's name, so it may hold only letters and digits.
struct IndexDamage {
  const char* name;
  std::size_t from_end;  // the byte this far from the file's end is changed
  const char* message;
};

// GoogleTest finds this through argument-dependent lookup. Without it the raw bytes of the case
// would be printed, pointers included, and would differ between runs.
void PrintTo(const IndexDamage& c, std::ostream* os) { *os << c.name; }

// The parameter comes in through WithParamInterface because CodecCli already derives from
// testing::Test; TestWithParam would add a second Test base.
class CodecCliDamagedIndex : public CodecCli, public testing::WithParamInterface<IndexDamage> {};

TEST_P(CodecCliDamagedIndex, ExitsWithOneLineNamingItAndLeavesAnExistingOutAsItWas) {
  WriteFile(Path("in"), Sample(2 * pk::kPieceSize + 5, 11));
  ASSERT_EQ(Shell("$T compress in packed").code, 0);
  Bytes packed = ReadFile(Path("packed"));
  // Flipping one bit guarantees a changed byte. The distances follow from the layout: 16 bytes of
  // tail, then three records of 20 bytes, then the 4-byte count, so the count starts 16 + 60 + 4 =
  // 80 bytes from the end. A distance of 1 would be the last byte, and 0 would lie outside the
  // vector.
  packed[packed.size() - GetParam().from_end] ^= 0x01;
  WriteFile(Path("packed"), packed);
  // OUT exists beforehand so that the test can tell a file left alone from one that was emptied or
  // replaced before the damage was noticed.
  WriteText(Path("out"), "the user's own");
  const RunResult r = Shell("$T decompress packed out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, std::string("sfxpack: packed: ") + GetParam().message + "\n");
  EXPECT_EQ(ReadFile(Path("out")), Text("the user's own"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 5)
      << "in, packed, out, stdout.txt and stderr.txt: no temporary file stays";
}

// From the end: signature 4, index length 4, output size 8, then the last record (CRC 4, offset
// 8, bit 8), the record before it, ..., and the count first.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecCliDamagedIndex,
    testing::Values(IndexDamage{"PieceCount", 16 + 3 * 20 + 4,
                                "the piece index after the stream does not fit it (damaged)"},
                    IndexDamage{"BitOfTheLastPiece", 16 + 20,
                                "the piece index after the stream does not fit it (damaged)"},
                    IndexDamage{"OffsetOfTheLastPiece", 16 + 12,
                                "the piece index after the stream does not fit it (damaged)"},
                    IndexDamage{"CrcOfTheLastPiece", 16 + 4,
                                "a piece does not have the CRC-32 its index gives (damaged)"},
                    IndexDamage{"OutputSize", 16, "a piece does not decode (damaged)"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Streams that do not decode to their end marker: exit 1, one line naming the file and the fault.

struct BadStreamCase {
  const char* name;
  Bytes stream;
  const char* message;
};

void PrintTo(const BadStreamCase& c, std::ostream* os) { *os << c.name; }

class CodecCliBadStream : public CodecCli, public testing::WithParamInterface<BadStreamCase> {};

// The error output is compared as a whole, so a second line or a different file name fails the
// test as well.
TEST_P(CodecCliBadStream, ExitsWithOneLineAndLeavesAnExistingOutAsItWas) {
  WriteFile(Path("in"), GetParam().stream);
  WriteText(Path("out"), "the user's own");
  const RunResult r = Shell("$T decompress in out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, std::string("sfxpack: in: ") + GetParam().message + "\n");
  EXPECT_EQ(ReadFile(Path("out")), Text("the user's own"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 4)
      << "in, out, stdout.txt and stderr.txt: no temporary file stays";
}

// The streams with a bad header have a fifth byte so that they get past the length check, which
// refuses four bytes or fewer. BothBad fixes the order of the header checks: the dictionary code
// in byte 1 is reported before the literal mode in byte 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecCliBadStream,
    testing::Values(
        BadStreamCase{"Empty", {}, "too short for a compressed stream (4 bytes or fewer)"},
        BadStreamCase{
            "FourBytes", {0x00, 0x06, 0x01, 0xFF}, "too short for a compressed stream (4 bytes or fewer)"},
        BadStreamCase{
            "BadDictionary", {0x00, 0x07, 0x01, 0xFF, 0x00}, "not a compressed stream (bad dictionary code)"},
        BadStreamCase{
            "BadMode", {0x02, 0x06, 0x01, 0xFF, 0x00}, "not a compressed stream (bad literal mode)"},
        BadStreamCase{
            "BothBad", {0x02, 0x07, 0x01, 0xFF, 0x00}, "not a compressed stream (bad dictionary code)"}),
    [](const auto& info) { return std::string(info.param.name); });

// A named OUT must not appear when decoding fails, but bytes already sent to standard output
// cannot be taken back, so there the decoded part stays and only the exit code tells of the
// failure.
TEST_F(CodecCli, TruncatedStreamLeavesNoOutButStandardOutputKeepsTheDecodedPrefix) {
  if (const auto missing = MissingCorpus()) GTEST_SKIP() << *missing;
  ASSERT_EQ(Shell("$T compress '" + kText + "' packed").code, 0);
  Bytes packed = ReadFile(Path("packed"));
  packed.resize(packed.size() / 2);
  WriteFile(Path("cut"), packed);
  const RunResult r = Shell("$T decompress cut out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: cut: input ends before the end marker\n");
  EXPECT_FALSE(fs::exists(Path("out")));
  const RunResult piped = Shell("$T decompress cut - > prefix");
  EXPECT_EQ(piped.code, 1);
  const Bytes out = ReadFile(Path("prefix"));
  const Bytes original = ReadFile(kText);
  // Half of the packed stream should give roughly half of the text; a quarter leaves room for
  // uneven compression.
  ASSERT_GT(out.size(), original.size() / 4);
  // This has to be an ASSERT: std::equal below reads as many bytes from original as out holds, and
  // would run past its end if out were longer.
  ASSERT_LT(out.size(), original.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));
}

// Read from the low bit up, 0x82 starts with the 0 bit of a literal. Its other seven bits and the
// lowest bit of 0x3E make 0x41, the letter A, and the next bit, a 1, opens the match.
TEST_F(CodecCli, MatchBeforeTheStartIsNamedAsSuch) {
  // A literal "A", then a match that reaches farther back than that one byte.
  WriteFile(Path("in"), {0x00, 0x06, 0x82, 0x3E, 0x41, 0x28, 0xE0, 0x1F});
  const RunResult r = Shell("$T decompress in out");
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: in: a match reaches before the start of the output\n");
  EXPECT_FALSE(fs::exists(Path("out")));
}

// ---------------------------------------------------------------------------------------------
// OUT never destroys IN, a device or a folder, and a failed write names the file and the reason.

struct OutPathCase {
  const char* name;
  const char* command;  // compress or decompress
  const char* out;      // OUT as given, in the folder that holds "in" (a stream), its links and a FIFO
  const char* message;
};

void PrintTo(const OutPathCase& c, std::ostream* os) { *os << c.name; }

class CodecCliOutPath : public CodecCli, public testing::WithParamInterface<OutPathCase> {};

// Builds one folder with each kind of OUT the cases use, then checks that the refusal leaves all
// of them in place. The message starts with OUT as typed, so ./in gives "sfxpack: ./in: is in; the
// output would replace it".
TEST_P(CodecCliOutPath, IsRefusedByNameAndNothingChanges) {
  ASSERT_EQ(Shell("printf 'abcabcabc' > plain && $T compress plain in").code, 0);
  const Bytes in = ReadFile(Path("in"));
  // The target is relative and so resolves against the link's own folder.
  fs::create_symlink("in", Path("soft"));
  // A hard link has a path of its own and is no symbolic link, so comparing resolved paths would
  // not show that it is the input; the file's identity must be compared.
  fs::create_hard_link(Path("in"), Path("hard"));
  // Nothing reads this FIFO, so a tool that simply opened it for writing would block and hang the
  // test.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  const RunResult r = Shell(std::string("$T ") + GetParam().command + " in " + GetParam().out);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, std::string("sfxpack: ") + GetParam().out + ": " + GetParam().message + "\n");
  EXPECT_EQ(ReadFile(Path("in")), in);
  // Writing a new file and renaming it over OUT would turn the link into a regular file, even with
  // the contents of in unchanged.
  EXPECT_TRUE(fs::is_symlink(Path("soft")));
  EXPECT_EQ(fs::status(Path("fifo")).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_empty(Path("folder")));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 8)
      << "plain, in, soft, hard, fifo, folder and the two logs: nothing else";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodecCliOutPath,
    testing::Values(
        OutPathCase{"CompressOverItsInput", "compress", "in", "is in; the output would replace it"},
        OutPathCase{"CompressOverItsInputSpelledOtherwise", "compress", "./in",
                    "is in; the output would replace it"},
        OutPathCase{"CompressOverAHardLinkToItsInput", "compress", "hard",
                    "is in; the output would replace it"},
        OutPathCase{"CompressOverASymbolicLinkToItsInput", "compress", "soft",
                    "is in; the output would replace it"},
        OutPathCase{"DecompressOverItsInput", "decompress", "in", "is in; the output would replace it"},
        OutPathCase{"DecompressOverASymbolicLinkToItsInput", "decompress", "soft",
                    "is in; the output would replace it"},
        OutPathCase{"DecompressIntoAFifo", "decompress", "fifo",
                    "not a regular file; the output must go to a regular file or a new name"},
        OutPathCase{"CompressOverAFolder", "compress", "folder", "is a folder, not a file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CodecCli, AFullDiskNamesTheFileAndTheReasonAndLeavesNoOut) {
  // One repeated byte packs very small but unpacks to 1 MiB. The limit of 64 blocks below is at
  // most 64 KiB, whether the shell counts 512 or 1024 bytes to a block, so decompressing must run
  // into it.
  WriteFile(Path("in"), Bytes(1 << 20, 0x55));
  ASSERT_EQ(Shell("$T compress in packed").code, 0);
  // A file size limit makes the write fail as a full disk does; SIGXFSZ ignored stays ignored.
  const RunResult r = Shell("trap '' XFSZ; ulimit -f 64; $T decompress packed out");
  EXPECT_EQ(r.code, 1);
  // The reason is the system's text for EFBIG, the error a write gets at the file size limit.
  EXPECT_EQ(r.err, "sfxpack: cannot write out: File too large\n");
  EXPECT_FALSE(fs::exists(Path("out")));
}

// ---------------------------------------------------------------------------------------------
// Usage errors exit 2 with a usage line; I/O errors exit 1 with a message.

struct UsageCase {
  const char* args;
  int code;
  const char* expect_in_err;  // empty: stderr must be empty
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << "'" << c.args << "'"; }

class CodecCliUsage : public CodecCli, public testing::WithParamInterface<UsageCase> {};

// Every case runs beside a small file named in. The expected text may stand anywhere in the error
// output, since a usage error prints its usage line as well.
TEST_P(CodecCliUsage, ExitCodeAndMessage) {
  WriteFile(Path("in"), {'a', 'b', 'c'});
  const RunResult r = Shell(std::string("$T ") + GetParam().args);
  EXPECT_EQ(r.code, GetParam().code) << r.err;
  if (*GetParam().expect_in_err == 0) {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_NE(r.err.find(GetParam().expect_in_err), std::string::npos) << r.err;
  }
  // Exit code 2 promises a usage line; the I/O errors with code 1 are not checked for one.
  if (GetParam().code == 2) {
    EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
  }
}

// The thread counts 0 and 65 lie just outside the range of 1 to 64. A help option wins over
// missing operands, but after -- the word --help is an operand, so decompress then has one operand
// instead of two and fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecCliUsage,
    testing::Values(
        UsageCase{"", 2, "compress"}, UsageCase{"frobnicate in out", 2, "unknown command frobnicate"},
        UsageCase{"compress in", 2, "compress takes IN and OUT"},
        UsageCase{"compress in out extra", 2, "compress takes IN and OUT"},
        UsageCase{"compress --dict 999 in out", 2, "--dict must be 1024, 2048 or 4096"},
        UsageCase{"compress in out --dict", 2, "--dict needs a value"},
        UsageCase{"compress --threads 0 in out", 2, "--threads: not a number from 1 to 64: 0"},
        UsageCase{"compress --threads 65 in out", 2, "--threads: not a number from 1 to 64: 65"},
        UsageCase{"compress --threads two in out", 2, "--threads: not a number from 1 to 64: two"},
        UsageCase{"compress --faster in out", 2, "unknown option --faster"},
        UsageCase{"compress --best --fast in out", 2, "--best and --fast: choose one"},
        UsageCase{"decompress in", 2, "decompress takes IN and OUT"},
        UsageCase{"decompress --best in out", 2, "unknown option --best"},
        UsageCase{"compress missing out", 1, "sfxpack: missing: No such file or directory"},
        UsageCase{"decompress missing out", 1, "sfxpack: missing: No such file or directory"},
        UsageCase{"compress in no/such/dir/out", 1,
                  "sfxpack: cannot write no/such/dir/out: No such file or directory"},
        UsageCase{"compress in /dev/full", 1, "sfxpack: /dev/full: not a regular file"},
        UsageCase{"--help", 0, ""}, UsageCase{"compress --help", 0, ""}, UsageCase{"build --help", 0, ""},
        UsageCase{"list --help", 0, ""}, UsageCase{"extract --help", 0, ""},
        UsageCase{"build -o x --help", 0, ""}, UsageCase{"list --json --help", 0, ""},
        UsageCase{"decompress in out -h", 0, ""}, UsageCase{"compress --fast --help", 0, ""},
        UsageCase{"decompress -- --help", 2, "decompress takes"},
        UsageCase{"list --json", 2, "list takes one package"}));

// Help goes to standard output and comes before other complaints: --dict 999 alone would exit with
// 2, but with --help the run succeeds.
TEST_F(CodecCli, HelpAnywhereAfterTheCommandPrintsItsUsage) {
  const struct {
    const char* args;
    const char* usage;
  } cases[] = {
      {"build -o x --help", "usage: sfxpack build -o OUT --setup NAME"},
      {"list --json --help", "usage: sfxpack list [--json] [--codepage N|utf-8] PKG\n"},
      {"extract pkg -h dir", "usage: sfxpack extract [--codepage N|utf-8] PKG DIR\n"},
      {"compress --dict 999 --help",
       "usage: sfxpack compress [--dict 1024|2048|4096] [--text] [--best] [--fast] [--threads N] IN OUT\n"},
      {"decompress in out --help", "usage: sfxpack decompress [--threads N] IN OUT\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = Shell(std::string("$T ") + c.args);
    EXPECT_EQ(r.code, 0) << c.args;
    // rfind with position 0 can match only at the start, so the usage must be the first thing
    // printed. The entries that end in a newline fix the whole first line, the one for build only
    // its beginning.
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << c.args << ": " << r.out;
    EXPECT_EQ(r.err, "") << c.args;
  }
}

TEST_F(CodecCli, HelpAndVersion) {
  const RunResult help = Shell("$T --help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find(
                "sfxpack compress [--dict 1024|2048|4096] [--text] [--best] [--fast] [--threads N] IN OUT"),
            std::string::npos);
  EXPECT_NE(help.out.find("sfxpack decompress [--threads N] IN OUT"), std::string::npos);
  const RunResult version = Shell("$T --version");
  EXPECT_EQ(version.code, 0);
  // The whole output is compared, so this line has to change together with the version of the
  // tool.
  EXPECT_EQ(version.out, "sfxpack 1.0.0\n");
}

}  // namespace
}  // namespace sfx::test
