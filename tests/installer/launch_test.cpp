/*
 * Checks how the setup program's command line is put together and how RunSetupProgram starts the
 * program, waits, reads its exit code and closes the process. ProcessValues supplies the folder,
 * the setup name and the stub's folder, and FakePlatform's journal shows which of these steps took
 * place and in what order. Once a process has started, it is closed on success and failure alike.
 */
#include "installer/launch.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/exception.h"
#include "support/exception_message.h"
#include "support/fake_platform.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

struct LineCase {
  std::string dir, setup, stub, line;
};

void PrintTo(const LineCase& c, std::ostream* os) {
  *os << Quoted(c.setup) << " in " << Quoted(c.dir) << " given " << Quoted(c.stub);
}

class SetupCommandLineTest : public ::testing::TestWithParam<LineCase> {};

// The line is the folder, a backslash, the setup name, one blank and the stub's folder. Blanks
// inside a path get no quotes, and an empty stub folder still leaves the blank at the end.
TEST_P(SetupCommandLineTest, OneBlankNoQuotes) {
  ProcessValues values;
  values.ExtractionDir = GetParam().dir;
  values.SetupName = GetParam().setup;
  values.StubDir = GetParam().stub;
  EXPECT_EQ(SetupCommandLine(values), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SetupCommandLineTest,
    ::testing::Values(LineCase{"C:\\TEMP\\~pkg.exe", "setup.exe", "C:\\Downloads",
                               "C:\\TEMP\\~pkg.exe\\setup.exe C:\\Downloads"},
                      LineCase{"C:\\TEMP\\~pkg.exe", "setup.exe", "C:\\",
                               "C:\\TEMP\\~pkg.exe\\setup.exe C:\\"},
                      LineCase{"C:\\My Temp\\~p.exe", "bin\\Set Up.exe", "C:\\My Downloads",
                               "C:\\My Temp\\~p.exe\\bin\\Set Up.exe C:\\My Downloads"},
                      LineCase{"C:\\TEMP\\~pkg.exe", "setup.exe", "", "C:\\TEMP\\~pkg.exe\\setup.exe "}));

class RunSetupProgramTest : public ::testing::Test {
 protected:
  RunSetupProgramTest() {
    platform.AddFolder("C:\\TEMP\\~pkg.exe");
    platform.AddFolder("C:\\TEMP\\~pkg.exe\\bin");
    platform.AddFile("C:\\TEMP\\~pkg.exe\\bin\\setup.exe", "MZ");
    values.ExtractionDir = "C:\\TEMP\\~pkg.exe";
    values.SetupName = "bin\\setup.exe";
    values.StubDir = "C:\\Down loads";
  }
  // Gives "" when the run raises nothing, and drops the returned exit code.
  std::string Failure() {
    return MessageOf([this] { RunSetupProgram(platform, values); });
  }
  FakePlatform platform;
  ProcessValues values;
};

TEST_F(RunSetupProgramTest, StartsInTheExtractionFolderWaitsAndCloses) {
  EXPECT_EQ(Failure(), "");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].application, "C:\\TEMP\\~pkg.exe\\bin\\setup.exe");
  EXPECT_EQ(platform.started[0].command_line, "C:\\TEMP\\~pkg.exe\\bin\\setup.exe C:\\Down loads");
  EXPECT_EQ(platform.started[0].current_folder, "C:\\TEMP\\~pkg.exe");
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"start C:\\TEMP\\~pkg.exe\\bin\\setup.exe C:\\Down loads", "wait",
                                      "exit code", "close process"}));
}

TEST_F(RunSetupProgramTest, ReturnsTheExitCodeReadAfterTheWait) {
  platform.exit_code = 0xC0000005;
  EXPECT_EQ(RunSetupProgram(platform, values), 0xC0000005u);
}

TEST_F(RunSetupProgramTest, UnreadableExitCodeRaisesAndStillClosesTheProcess) {
  platform.exit_code_error = kErrorAccessDenied;
  EXPECT_EQ(Failure(), "GetExitCodeProcess: Access is denied");
  EXPECT_EQ(platform.journal.back(), "close process");
}

// The start is the last journal line: without a process there is nothing to wait for or close. The
// fake has no text for 193, so the number itself is shown.
TEST_F(RunSetupProgramTest, StartFailureRaisesTheSystemText) {
  platform.start_error = 193;  // not a valid program
  EXPECT_EQ(Failure(), "Error 193");
  EXPECT_EQ(platform.journal.back(), "start C:\\TEMP\\~pkg.exe\\bin\\setup.exe C:\\Down loads");
}

// The path then ends in the backslash and names no file. The fake records the attempt even though
// it fails.
TEST_F(RunSetupProgramTest, EmptySetupNameFailsToStart) {
  values.SetupName = "";
  EXPECT_EQ(Failure(), "The system cannot find the file specified");
  EXPECT_EQ(platform.started[0].application, "C:\\TEMP\\~pkg.exe\\");
}

// An exit code means nothing before the process has ended, so a failed wait skips reading it but
// not the closing.
TEST_F(RunSetupProgramTest, FailedWaitRaisesAndStillClosesTheProcess) {
  platform.wait_result = 0xFFFFFFFF;
  EXPECT_EQ(Failure(), "Wait failed: The handle is invalid");
  EXPECT_EQ(platform.journal.back(), "close process");
  EXPECT_EQ(std::count(platform.journal.begin(), platform.journal.end(), "exit code"), 0);
}

// Only a wait that reports the process as ended counts. The error is set apart from the fake's
// default so that the message shows where its text comes from.
TEST_F(RunSetupProgramTest, AbandonedOrTimedOutWaitIsAFailureToo) {
  for (const std::uint32_t result : {0x80u, 0x102u}) {
    platform.wait_result = result;
    platform.wait_error = 1460;
    EXPECT_EQ(Failure(), "Wait failed: Error 1460");
  }
}

}  // namespace
}  // namespace sfx::test
