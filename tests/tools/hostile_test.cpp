// sfxpack against hostile packages, hostile folders and hostile inputs: list and extract agree on
// every package, extract writes nothing outside its folder and leaves nothing behind when it
// fails, build refuses what it cannot read safely and what it would destroy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/bytes.h"
#include "support/command.h"
#include "support/files.h"
#include "support/hostile_packages.h"
#include "support/pe_fixture.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"

namespace sfx::test {
namespace {

using namespace pack;

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Every path below root with its size and contents' first bytes: what "nothing changed" compares.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    std::string what = it->is_symlink()     ? "link " + fs::read_symlink(p).string()
                       : it->is_directory() ? "folder"
                                            : ReadText(p).substr(0, 64);
    files[p.lexically_relative(root).string()] = what;
  }
  return files;
}

// A folder with a stub and one sample input, and a sibling "outside" that nothing may touch.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    stub_ = PeFixture{}.Make();
    WriteFile(P("stub.exe"), stub_);
    WriteText(P("in/setup.exe"), "MZ setup");
    WriteText(P("outside/kept.txt"), "outside");
  }
  std::string P(const std::string& name) const { return (temp_.path() / name).string(); }

  Result Build(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--setup", "setup.exe", "--stub", P("stub.exe"), "-C", P("in")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Invoke(BuildCommand, args);
  }

  TempDir temp_{"sfxpack-hostile"};
  const fs::path& dir_ = temp_.path();
  Bytes stub_;
};

class HostilePackages : public Hostile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackages, ListAndExtractAgreeAndLeaveNothingBehind) {
  const HostileCase& c = GetParam();
  WriteFile(P("hostile.exe"), HostilePackage(stub_, c));
  const auto before = Snapshot(dir_);

  const Result list = Invoke(ListCommand, {P("hostile.exe")});
  const Result json = Invoke(ListCommand, {"--json", P("hostile.exe")});
  const Result extract = Invoke(ExtractCommand, {P("hostile.exe"), P("x/out")});
  EXPECT_EQ(list.code, c.exit_code) << list.out;
  EXPECT_EQ(json.code, c.exit_code) << json.out;
  EXPECT_EQ(extract.code, c.exit_code) << extract.err;
  if (!c.message.empty()) {
    EXPECT_NE(list.out.find(c.message), std::string::npos) << list.out;
    EXPECT_NE(extract.err.find(c.message), std::string::npos) << extract.err;
  }
  // Nothing a name holds reaches the terminal raw.
  for (const std::string* text : {&list.out, &json.out, &extract.err}) {
    for (const char control : {'\x1b', '\x07', '\r'})
      EXPECT_EQ(text->find(control), std::string::npos) << *text;
  }

  auto after = Snapshot(dir_);
  if (c.exit_code == 0) {
    std::size_t written = 0;
    for (auto it = after.begin(); it != after.end();) {
      if (it->first.starts_with("x/")) {
        written += it->second != "folder";
        it = after.erase(it);
      } else {
        ++it;
      }
    }
    EXPECT_EQ(written, c.entries.size()) << "one file for each entry";
    after.erase("x");
  }
  EXPECT_EQ(after, before) << "a failed extract leaves nothing, and nothing outside its folder changes";
}

INSTANTIATE_TEST_SUITE_P(Cases, HostilePackages, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

// Byte 0xB9 is a superscript one in code page 1252, which Windows reads as the device COM1, and a
// letter in code page 1250.
TEST_F(Hostile, SuperscriptDigitsAreDevicesOnlyInTheCodePagesThatHaveThem) {
  const auto cases = HostileCases();
  const auto c =
      std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == "SuperscriptPort"; });
  WriteFile(P("port.exe"), HostilePackage(stub_, *c));
  EXPECT_EQ(Invoke(ListCommand, {P("port.exe")}).code, 1);
  EXPECT_EQ(Invoke(ListCommand, {"--codepage", "1250", P("port.exe")}).code, 0);
  ASSERT_EQ(Invoke(ExtractCommand, {"--codepage", "1250", P("port.exe"), P("out")}).code, 0);
  EXPECT_EQ(ReadText(P("out/COM\xC4\x85.txt")), "data");
}

TEST_F(Hostile, NamesThatDifferInUndefinedBytesStayTwoFiles) {
  const auto cases = HostileCases();
  const auto c =
      std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == "UndefinedBytes"; });
  WriteFile(P("holes.exe"), HostilePackage(stub_, *c));
  ASSERT_EQ(Invoke(ExtractCommand, {P("holes.exe"), P("out")}).code, 0);
  EXPECT_EQ(ReadText(P("out/hole\xC2\x81.txt")), "one");
  EXPECT_EQ(ReadText(P("out/hole\xC2\x8D.txt")), "two");
}

TEST_F(Hostile, ListEscapesControlCharactersAndShowsFarTimeStampsAsNumbers) {
  const auto cases = HostileCases();
  for (const char* name : {"ControlCharacters", "FarTimeStamps"}) {
    const auto c = std::find_if(cases.begin(), cases.end(), [&](const auto& c) { return c.name == name; });
    WriteFile(P("p.exe"), HostilePackage(stub_, *c));
    const Result list = Invoke(ListCommand, {P("p.exe")});
    const Result json = Invoke(ListCommand, {"--json", P("p.exe")});
    if (c->name == "ControlCharacters") {
      EXPECT_NE(list.out.find(" esc\\x1b[2J.txt\n"), std::string::npos) << list.out;
      EXPECT_NE(list.out.find(" bel\\x07 cr\\x0d lf\\x0a.txt\n"), std::string::npos) << list.out;
      EXPECT_NE(json.out.find("\"name\": \"esc\\u001b[2J.txt\""), std::string::npos) << json.out;
    } else {
      EXPECT_NE(list.out.find(" 9223372036854775808 "), std::string::npos) << list.out;
      EXPECT_NE(list.out.find(" 18446744073709551615 "), std::string::npos) << list.out;
      EXPECT_EQ(list.out.find("1600-"), std::string::npos) << list.out;
      EXPECT_NE(json.out.find("\"time\": 9223372036854775808}"), std::string::npos) << json.out;
    }
  }
}

TEST_F(Hostile, AnEntryBeyondTheStubsStreamsIsReportedWithoutReadingIt) {
  WriteHugeEntryPackage(stub_, P("huge.exe"), 2684354560ull);  // 2.5 GiB, a hole on disk
  const Result list = Invoke(ListCommand, {P("huge.exe")});
  EXPECT_EQ(list.code, 1);
  EXPECT_NE(list.out.find("entry 1001 (big.bin) holds 2684354560 bytes, more than the 2147483647"),
            std::string::npos)
      << list.out;
  const Result extract = Invoke(ExtractCommand, {P("huge.exe"), P("out")});
  EXPECT_EQ(extract.code, 1);
  EXPECT_FALSE(fs::exists(P("out")));
}

// ---- hostile folders ----

class HostileFolder : public Hostile {
 protected:
  void SetUp() override {
    Hostile::SetUp();
    WriteText(P("in/readme.txt"), "from the package");
    WriteText(P("in/sub/b.txt"), "b");
    ASSERT_EQ(Build({"-o", P("pkg.exe"), "."}).code, 0);
  }
};

TEST_F(HostileFolder, LinksAtANameAreReplacedNotWrittenThrough) {
  fs::create_directories(P("out/sub"));
  fs::create_hard_link(P("outside/kept.txt"), P("out/readme.txt"));
  fs::create_symlink(P("outside/kept.txt"), P("out/sub/b.txt"));
  const Result r = Invoke(ExtractCommand, {P("pkg.exe"), P("out")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(ReadText(P("outside/kept.txt")), "outside");
  EXPECT_EQ(ReadText(P("out/readme.txt")), "from the package");
  EXPECT_FALSE(fs::is_symlink(P("out/sub/b.txt")));
  EXPECT_EQ(ReadText(P("out/sub/b.txt")), "b");
}

TEST_F(HostileFolder, ALinkedFolderOnTheWayIsRefusedByNameAndTheRunUndone) {
  fs::create_directories(P("out"));
  WriteText(P("out/readme.txt"), "the user's own");
  fs::create_directory_symlink(P("outside"), P("out/sub"));
  const Result r = Invoke(ExtractCommand, {P("pkg.exe"), P("out")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err,
            "sfxpack: cannot create " + P("out/sub/b.txt") + ": " + P("out/sub") + " is a symbolic link\n");
  EXPECT_EQ(ReadText(P("out/readme.txt")), "the user's own") << "the file it replaced is back";
  EXPECT_EQ(Snapshot(P("out")).size(), 2u) << "readme.txt and the link, nothing else";
  EXPECT_EQ(Snapshot(P("outside")).size(), 1u);
}

TEST_F(HostileFolder, AFullDiskNamesTheFileAndTakesBackTheRun) {
  WriteText(P("in/big.bin"), std::string(1 << 20, 'b'));
  ASSERT_EQ(Build({"-o", P("big.exe"), "."}).code, 0);
  fs::create_directories(P("out"));
  WriteText(P("out/readme.txt"), "the user's own");
  // A file size limit makes the write of big.bin fail the way a full disk does.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  limit.rlim_cur = 64 << 10;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const Result r = Invoke(ExtractCommand, {P("big.exe"), P("out")});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: cannot write " + P("out/big.bin") + ": File too large\n");
  EXPECT_EQ(Snapshot(P("out")), (std::map<std::string, std::string>{{"readme.txt", "the user's own"}}));
}

// ---- hostile inputs ----

// Opens path for writing as soon as someone waits to read it, so that a reader that blocks in
// open wakes up (to end of file) instead of hanging the test.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string path)
      : thread_([this, path = std::move(path)] {
          while (!done_) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~FifoUnblocker() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(Hostile, AFifoIsRefusedByNameBeforeItIsRead) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(P("in/pipe").c_str(), 0600), 0);
  const FifoUnblocker unblock_fifo(P("fifo"));
  const FifoUnblocker unblock_pipe(P("in/pipe"));
  struct Case {
    CommandFn command;
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {ListCommand, {P("fifo")}, P("fifo")},
           {ExtractCommand, {P("fifo"), P("out")}, P("fifo")},
           {BuildCommand,
            {"-o", P("a.exe"), "--setup", "setup.exe", "--stub", P("fifo"), "-C", P("in"), "setup.exe"},
            P("fifo")},
           {BuildCommand,
            {"-o", P("b.exe"), "--setup", "setup.exe", "--stub", P("stub.exe"), "-C", P("in"), "."},
            P("in/pipe")},
       }) {
    const Result r = Invoke(c.command, c.args);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "sfxpack: " + c.message + ": not a regular file\n");
  }
  EXPECT_FALSE(fs::exists(P("out")));
  EXPECT_FALSE(fs::exists(P("b.exe")));
}

TEST_F(Hostile, BuildRefusesToReplaceItsStubOrAnInputBySpellingOrLink) {
  fs::create_symlink(P("in/setup.exe"), P("link.exe"));
  fs::create_hard_link(P("in/setup.exe"), P("hard.exe"));
  for (const std::string& output : {P("stub.exe"), P("in/../stub.exe"), P("in/setup.exe"),
                                    P("in/./setup.exe"), P("link.exe"), P("hard.exe")}) {
    const Result r = Build({"-o", output, "."});
    EXPECT_EQ(r.code, 1) << output;
    EXPECT_NE(r.err.find("the package would replace it"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(P("in/setup.exe")), "MZ setup");
  EXPECT_EQ(ReadText(P("stub.exe")).size(), stub_.size());
}

TEST_F(Hostile, AnInterruptedBuildLeavesNoTemporaryFile) {
  // Big enough that the package takes a while to write: the interrupt comes while it is written.
  ASSERT_EQ(::truncate(P("in/setup.exe").c_str(), 0), 0);
  WriteText(P("in/setup.exe"), "MZ");
  const int big = ::open(P("in/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(big, 0);
  ASSERT_EQ(::ftruncate(big, 512 << 20), 0);
  ::close(big);
  fs::create_directories(P("pkg"));
  const std::string tool = std::string(SFX_BUILD_DIR) + "/sfxpack";
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(tool.c_str(), tool.c_str(), "build", "-o", P("pkg/out.exe").c_str(), "--setup", "setup.exe",
            "--stub", P("stub.exe").c_str(), "-C", P("in").c_str(), ".", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Waits for the package's temporary file to appear and grow, then interrupts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(P("pkg")))
      seen = seen || (entry.is_regular_file() && entry.file_size() > (1 << 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(seen) << "the package never started to grow";
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  EXPECT_TRUE(fs::is_empty(P("pkg"))) << fs::directory_iterator(P("pkg"))->path();
}

}  // namespace
}  // namespace sfx::test
