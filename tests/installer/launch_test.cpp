#include "installer/launch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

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
  std::string Failure() {
    return MessageOf([this] { RunSetupProgram(platform, values, log); });
  }
  FakePlatform platform;
  ProcessValues values;
  RunLog log{platform};
};

TEST_F(RunSetupProgramTest, StartsInTheExtractionFolderWaitsAndCloses) {
  EXPECT_EQ(Failure(), "");
  ASSERT_EQ(platform.started.size(), 1u);
  EXPECT_EQ(platform.started[0].application, "C:\\TEMP\\~pkg.exe\\bin\\setup.exe");
  EXPECT_EQ(platform.started[0].command_line, "C:\\TEMP\\~pkg.exe\\bin\\setup.exe C:\\Down loads");
  EXPECT_EQ(platform.started[0].current_folder, "C:\\TEMP\\~pkg.exe");
  EXPECT_EQ(platform.journal,
            (std::vector<std::string>{"make job", "start C:\\TEMP\\~pkg.exe\\bin\\setup.exe C:\\Down loads",
                                      "wait", "exit code", "close process"}));
}

TEST_F(RunSetupProgramTest, ReturnsTheExitCodeReadAfterTheWait) {
  platform.exit_code = 0xC0000005;
  EXPECT_EQ(RunSetupProgram(platform, values, log), 0xC0000005u);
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

namespace sfx::test {
namespace {

TEST(SetupParametersTest, TheTextAfterTheDoubleDashFollowsTheStubFolderAfterOneBlank) {
  ProcessValues values;
  values.ExtractionDir = "C:\\TEMP\\~pkg.exe";
  values.SetupName = "setup.exe";
  values.StubDir = "C:\\Downloads";
  values.SetupArguments = "\"a b\"  /t";
  EXPECT_EQ(SetupCommandLine(values), "C:\\TEMP\\~pkg.exe\\setup.exe C:\\Downloads \"a b\"  /t");
  EXPECT_EQ(SetupParameters(values), "C:\\Downloads \"a b\"  /t");
}

// A setup program whose manifest asks for administrator rights: CreateProcessW refuses it with
// ERROR_ELEVATION_REQUIRED and the shell starts it instead.
class ElevationTest : public RunSetupProgramTest {
 protected:
  ElevationTest() { platform.start_error = kErrorElevationRequired; }
};

TEST_F(ElevationTest, StartsTheSameProgramThroughTheShellAndPassesItsExitCodeOn) {
  values.SetupArguments = "/S \"x y\"";
  platform.exit_code = 3010;
  EXPECT_EQ(RunSetupProgram(platform, values, log), 3010u);
  EXPECT_EQ(platform.elevated,
            (std::vector<ElevatedStart>{
                {"C:\\TEMP\\~pkg.exe\\bin\\setup.exe", "C:\\Down loads /S \"x y\"", "C:\\TEMP\\~pkg.exe"}}));
  EXPECT_EQ(platform.journal.back(), "close process");
}

TEST_F(ElevationTest, DeclinedIsACancelNotAFailure) {
  platform.elevated_error = kErrorCancelled;
  bool cancelled = false;
  try {
    RunSetupProgram(platform, values, log);
  } catch (const Cancelled&) {
    cancelled = true;
  }
  EXPECT_TRUE(cancelled);
}

TEST_F(ElevationTest, AnyOtherFailureOfTheShellRaisesItsSystemText) {
  platform.elevated_error = kErrorAccessDenied;
  EXPECT_EQ(Failure(), "Access is denied");
}

TEST_F(ElevationTest, IsNotTriedForAnyOtherStartFailure) {
  platform.start_error = kErrorAccessDenied;
  EXPECT_EQ(Failure(), "Access is denied");
  EXPECT_TRUE(platform.elevated.empty());
}

// Which processes of the setup program's job the stub waits for once the setup program has ended.
struct JobCase {
  std::string what;
  std::vector<std::string> running;  // programs of the job still running when it ends
  std::vector<std::string> waited;   // those waited for, in order
  std::function<void(FakePlatform&)> prepare = [](FakePlatform&) {};
};

void PrintTo(const JobCase& c, std::ostream* out) { *out << c.what; }

class JobRuleTest : public RunSetupProgramTest, public ::testing::WithParamInterface<JobCase> {};

TEST_P(JobRuleTest, OnlyProgramsFromTheExtractionFolderHoldTheWait) {
  platform.exit_code = 7;
  GetParam().prepare(platform);
  platform.on_start = [&](FakePlatform& p) { p.job_programs = GetParam().running; };
  EXPECT_EQ(RunSetupProgram(platform, values, log), 7u);
  std::vector<std::string> waited;
  for (const std::string& line : platform.journal) {
    if (line.rfind("wait for ", 0) == 0) waited.push_back(line.substr(9));
  }
  EXPECT_EQ(waited, GetParam().waited);
  // The setup program's own code is read before the others are waited for.
  EXPECT_EQ(platform.journal[3], "exit code");
}

const std::string kInside = "C:\\TEMP\\~pkg.exe\\second.exe";
const std::string kApplication = "C:\\Program Files\\MyApp\\myapp.exe";

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobRuleTest,
    ::testing::Values(
        JobCase{"a program from the folder", {kInside}, {kInside}},
        JobCase{"a program from a subfolder",
                {"C:\\TEMP\\~pkg.exe\\bin\\x.exe"},
                {"C:\\TEMP\\~pkg.exe\\bin\\x.exe"}},
        JobCase{"a program from elsewhere", {kApplication}, {}},
        JobCase{"a folder whose name only begins like it", {"C:\\TEMP\\~pkg.exe2\\x.exe"}, {}},
        JobCase{"a program named in other letter case",
                {"c:\\temp\\~PKG.EXE\\second.exe"},
                {"c:\\temp\\~PKG.EXE\\second.exe"}},
        JobCase{"programs from the folder and from elsewhere",
                {kApplication, kInside, "C:\\TEMP\\~pkg.exe\\third.exe"},
                {kInside, "C:\\TEMP\\~pkg.exe\\third.exe"}},
        JobCase{
            "a program named by the folder's long name",
            {"C:\\Temporary Files\\~pkg.exe\\second.exe"},
            {"C:\\Temporary Files\\~pkg.exe\\second.exe"},
            [](FakePlatform& p) { p.long_paths["C:\\TEMP\\~pkg.exe"] = "C:\\Temporary Files\\~pkg.exe"; }},
        JobCase{
            "no job could be made", {kInside}, {}, [](FakePlatform& p) { p.job_error = kErrorAccessDenied; }},
        JobCase{"the setup program could not be put into the job", {kInside}, {}, [](FakePlatform& p) {
                  p.joins_job = false;
                }}));

}  // namespace
}  // namespace sfx::test
