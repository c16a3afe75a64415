// The progress window of a long extraction and the user's Cancel in it, on the fake platform whose
// clock moves with every piece written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "installer/installation.h"
#include "package/format.h"
#include "package/progress.h"
#include "support/fake_platform.h"
#include "support/package_bytes.h"
#include "support/sample_installation.h"

namespace sfx::test {
namespace {

// The setup program comes out in three writes of the decoder's buffer, big.bin in four copy
// pieces, empty.txt in none and readme.txt in one: eight writes in all.
class ProgressTest : public ::testing::Test {
 protected:
  // Add keeps these identifiers in the order of extraction, 1000 to 1003; a test can put another
  // resource under one of them before Run.
  ProgressTest() {
    AddMachineAndTexts(platform);
    platform.AddResource(FilesType(), 1000,
                         Entry("setup.exe", kStamp, LiteralStream(std::string(600000, 'M'))));
    // 245660 bytes: three full copy pieces of 61440 and a last one of 61340.
    platform.AddResource(FilesType(), 1001,
                         Entry("data\\big.bin", kStamp, std::string(4 * 61440 - 100, 'b')));
    platform.AddResource(FilesType(), 1002, Entry("empty.txt", kStamp));
    platform.AddResource(FilesType(), 1003, Entry("readme.txt", kStamp, "read me"));
    // The window's state is caught at the moment the setup program starts, because after the run a
    // window closed too late looks the same as one closed in time.
    platform.on_start = [this](FakePlatform& p) {
      window_open_at_start = p.progress.opened && !p.progress.closed;
    };
  }

  // The options follow the closing quote directly, so a non-empty string must begin with its own
  // space, as " /q" does. The clock and the hooks must be set before this call, which does the
  // whole run.
  std::uint32_t Run(const std::string& options) {
    platform.command_line = "\"C:\\Downloads\\pkg.exe\"" + options;
    return ProgramEntry(platform);
  }

  // Gives the journal's size when the line is missing, so a less-than check fails if its left line
  // was never written.
  std::size_t JournalIndex(const std::string& line) const {
    const auto found = std::find(platform.journal.begin(), platform.journal.end(), line);
    return static_cast<std::size_t>(found - platform.journal.begin());
  }

  FakePlatform platform;
  bool window_open_at_start = false;
};

// Divides the half second among the pieces: 499 / 8 = 62 ms a write ends at 496 ms, while 500 / 8
// + 1 = 63 ms gives 441 ms after seven writes and 504 after the eighth.
constexpr std::uint32_t kWrites = 8;

struct TimingCase {
  std::string what;
  std::string options;
  std::uint32_t clock_start;
  std::uint32_t ms_per_write;
  bool window;
  std::size_t questions;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by its text
// instead of its raw bytes.
void PrintTo(const TimingCase& c, std::ostream* out) { *out << c.what; }

class ProgressTimingTest : public ProgressTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(ProgressTimingTest, WindowOnlyForAnExtractionThatLastsHalfASecond) {
  const TimingCase& c = GetParam();
  platform.clock_ms = c.clock_start;
  platform.ms_per_write = c.ms_per_write;
  EXPECT_EQ(Run(c.options), kExitSuccess);
  EXPECT_EQ(platform.messages.size(), c.questions);
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_FALSE(window_open_at_start);
  ASSERT_EQ(platform.progress.opened, c.window);
  if (!c.window) {
    EXPECT_EQ(platform.progress_windows_opened, 0);
    return;
  }
  const ProgressRecord& shown = platform.progress;
  EXPECT_EQ(shown.caption, "MyApp 2.1");
  // Opened at the first piece after 500 ms, which the clock reaches after the written pieces.
  const std::uint32_t elapsed = shown.opened_at - c.clock_start;
  EXPECT_GE(elapsed, kProgressDelayMs);
  // The delay is noticed at the end of a write, so the window is late by less than one write: with
  // 200 ms it opens at 600, with 900 ms at 900.
  EXPECT_LT(elapsed, kProgressDelayMs + c.ms_per_write);
  EXPECT_LT(JournalIndex("progress close"), JournalIndex("start " + kDir + "\\setup.exe C:\\Downloads"));

  // The bar only moves forward, over one range, and reaches its end.
  ASSERT_FALSE(shown.positions.empty());
  for (std::size_t i = 1; i < shown.positions.size(); ++i) {
    EXPECT_GT(shown.positions[i].first, shown.positions[i - 1].first);
    EXPECT_EQ(shown.positions[i].second, shown.positions[0].second);
  }
  EXPECT_EQ(shown.positions.back().first, shown.positions.back().second);

  // The line names the files being written, and changes at most ten times a second.
  ASSERT_FALSE(shown.texts.empty());
  const std::vector<std::string> names = {"setup.exe", "data\\big.bin", "empty.txt", "readme.txt"};
  for (std::size_t i = 0; i < shown.texts.size(); ++i) {
    EXPECT_NE(std::find(names.begin(), names.end(), shown.texts[i].second), names.end())
        << shown.texts[i].second;
    if (i > 0) {
      EXPECT_GE(shown.texts[i].first - shown.texts[i - 1].first, kProgressTextIntervalMs);
    }
  }
}

// The /q cases use writes slow enough to open a window, so its absence comes from the option. The
// last one also shows that /q wins over /passive and is taken in upper case.
INSTANTIATE_TEST_SUITE_P(
    Runs, ProgressTimingTest,
    ::testing::Values(TimingCase{"an extraction done within half a second shows nothing", "", 1000,
                                 499 / kWrites, false, 1},
                      TimingCase{"the last piece at half a second shows the window", "", 1000,
                                 500 / kWrites + 1, true, 1},
                      TimingCase{"a slow extraction shows it from its first piece after half a second", "",
                                 1000, 200, true, 1},
                      TimingCase{"a piece slower than half a second", "", 1000, 900, true, 1},
                      TimingCase{"the clock wrapping during the extraction", "", 0xFFFFFF00u, 150, true, 1},
                      TimingCase{"/q shows no window", " /q", 1000, 900, false, 0},
                      TimingCase{"/passive shows it but asks nothing", " /passive", 1000, 200, true, 0},
                      TimingCase{"/passive beside /q shows nothing", " /passive /Q", 1000, 200, false, 0}));

TEST_F(ProgressTest, WithAContentTableTheBarRunsOverTheFilesOwnSizes) {
  const std::string program(600000, 'M');
  const std::string big(4 * 61440 - 100, 'b');
  // The table lists the fixture's own identifiers with the plain contents, so its size for 1000 is
  // the 600000 bytes decoded and not the length of the stored stream.
  platform.AddResource(RcData(), kContentTableId,
                       TableBytes(1252, {{1000, program}, {1001, big}, {1002, ""}, {1003, "read me"}}));
  // The third write ends the setup program at 600 ms and is the first past the half second, so the
  // window is there in time to show the position looked for below.
  platform.ms_per_write = 200;
  EXPECT_EQ(Run(""), kExitSuccess);
  ASSERT_FALSE(platform.progress.positions.empty());
  // 600000 + 245660 + 7 for "read me" = 845667, which is both the range and the last position.
  const std::uint32_t sizes = static_cast<std::uint32_t>(program.size() + big.size() + 7);
  EXPECT_EQ(platform.progress.positions.back(), std::make_pair(sizes, sizes));
  // The setup program counts as its decompressed bytes, not as its stream.
  const std::pair<std::uint32_t, std::uint32_t> after_setup(static_cast<std::uint32_t>(program.size()),
                                                            sizes);
  EXPECT_NE(std::find(platform.progress.positions.begin(), platform.progress.positions.end(), after_setup),
            platform.progress.positions.end());
}

TEST_F(ProgressTest, NoWindowToBeHadLeavesTheRunAsItWas) {
  platform.progress_available = false;
  platform.ms_per_write = 200;
  platform.exit_code = 3010;
  EXPECT_EQ(Run(""), 3010u);
  // Counts the attempts: the one that fails is not repeated at the later pieces, though they are
  // past the delay too.
  EXPECT_EQ(platform.progress_windows_opened, 1);
  EXPECT_EQ(platform.started.size(), 1u);
  EXPECT_FALSE(platform.Has(kDir));
}

// Cancel at every step of the extraction: what was written goes (or stays with /t), no box is
// shown, the setup program never starts, the exit code is 1602, and not one piece is written
// after the press.
struct CancelCase {
  std::string what;
  std::string options;
  // True from the moment the user has pressed Cancel.
  std::function<bool(const FakePlatform&)> pressed;
  bool kept;
  std::size_t questions;
};

void PrintTo(const CancelCase& c, std::ostream* out) { *out << c.what; }

class CancelTest : public ProgressTest, public ::testing::WithParamInterface<CancelCase> {};

// Has is asked first so that Node is only used for a file that exists. The count is of writes, not
// of bytes.
bool Written(const FakePlatform& p, const std::string& name, std::size_t pieces) {
  return p.Has(kDir + "\\" + name) && p.Node(kDir + "\\" + name).write_sizes.size() >= pieces;
}

TEST_P(CancelTest, StopsAtTheNextPieceAndEndsWith1602) {
  const CancelCase& c = GetParam();
  platform.ms_per_write = 600;  // the window opens at the first piece
  int writes_at_press = -1;
  // The answer is latched: once pressed it stays pressed, even when the clean-up deletes the file
  // that the case's condition looks at. The number of writes at that moment is kept for the
  // comparison after the run.
  platform.cancel_when = [&](const FakePlatform& p) {
    if (writes_at_press < 0 && c.pressed(p)) writes_at_press = p.file_writes;
    return writes_at_press >= 0;
  };
  EXPECT_EQ(Run(c.options), kExitCancelled);
  ASSERT_GE(writes_at_press, 0) << "never pressed";
  EXPECT_EQ(platform.file_writes, writes_at_press);
  EXPECT_EQ(platform.messages.size(), c.questions);
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(platform.progress.closed);
  EXPECT_EQ(platform.Has(kDir), c.kept);
  if (!c.kept) {
    EXPECT_LT(JournalIndex("progress close"), JournalIndex("rmdir " + kDir));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CancelTest,
    ::testing::Values(
        CancelCase{"while the setup program is decompressed", "",
                   [](const FakePlatform& p) { return Written(p, "setup.exe", 1); }, false, 1},
        CancelCase{"while a file is copied in pieces", "",
                   [](const FakePlatform& p) { return Written(p, "data\\big.bin", 2); }, false, 1},
        CancelCase{"at a file with nothing to write", "",
                   [](const FakePlatform& p) { return p.Has(kDir + "\\empty.txt"); }, false, 1},
        CancelCase{"at the last piece", "", [](const FakePlatform& p) { return Written(p, "readme.txt", 1); },
                   false, 1},
        CancelCase{"once the last file is complete", "",
                   [](const FakePlatform& p) {
                     // The stamp is set after the last piece, so no write is left to be stopped
                     // here, and the run must still end as cancelled.
                     return p.Has(kDir + "\\readme.txt") && p.Node(kDir + "\\readme.txt").times_set;
                   },
                   false, 1},
        CancelCase{"with /t the folder stays", " /t",
                   [](const FakePlatform& p) { return Written(p, "data\\big.bin", 1); }, true, 1},
        CancelCase{"under /passive", " /passive",
                   [](const FakePlatform& p) { return Written(p, "setup.exe", 2); }, false, 0}));

TEST_F(ProgressTest, PassiveRunWithADamagedPackageShowsNoBox) {
  // Takes the place of the fixture's stream with one that lacks its end. It is refused only after
  // enough writes to pass the half second, so the window is expected to have opened.
  platform.AddResource(FilesType(), 1000,
                       Entry("setup.exe", kStamp, LiteralStream(std::string(600000, 'M'), false)));
  platform.ms_per_write = 200;
  EXPECT_EQ(Run(" /passive"), kExitFailure);
  EXPECT_TRUE(platform.messages.empty());
  EXPECT_TRUE(platform.started.empty());
  EXPECT_TRUE(platform.progress.opened);
  EXPECT_FALSE(platform.Has(kDir));
}

}  // namespace
}  // namespace sfx::test
