// sfxpack against hostile packages, hostile folders and hostile inputs: list and extract agree on
// every package, extract writes nothing outside its folder and leaves nothing behind when it
// fails, build refuses what it cannot read safely and what it would destroy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

#include "platform/host/changed_inputs.h"
#include "platform/host/input_file.h"
#include "platform/host/interrupt.h"
#include "support/bytes.h"
#include "support/child_process.h"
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
    std::string what = it->is_symlink()        ? "link " + fs::read_symlink(p).string()
                       : it->is_directory()    ? "folder"
                       : it->is_regular_file() ? ReadText(p).substr(0, 64)
                                               : "not a file";
    files[p.lexically_relative(root).string()] = what;
  }
  return files;
}

// A folder with a stub and one sample input, and a sibling "outside" that nothing may touch.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    // Kept in memory as well, because the hostile packages are put together from these bytes.
    stub_ = PeFixture{}.Make();
    WriteFile(P("stub.exe"), stub_);
    WriteText(P("in/setup.exe"), "MZ setup");
    WriteText(P("outside/kept.txt"), "outside");
  }
  std::string P(const std::string& name) const { return (temp_.path() / name).string(); }

  // Supplies the setup name, the stub and the input folder; the caller adds the output and the
  // inputs, which are looked up below "in" because of -C.
  Result Build(const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--setup", "setup.exe", "--stub", P("stub.exe"), "-C", P("in")};
    args.insert(args.end(), extra.begin(), extra.end());
    return Invoke(BuildCommand, args);
  }

  TempDir temp_{"sfxpack-hostile"};
  // A reference into temp_, so temp_ has to be declared before it.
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
  // Read in windows, as sfxpack.exe reads a package too large for its address space: the same.
  const Result windowed = Invoke(ListCommand, {"--json", P("hostile.exe")}, kPageWindows);
  EXPECT_EQ(windowed.code, json.code);
  EXPECT_EQ(windowed.out, json.out);
  EXPECT_EQ(windowed.err, json.err);
  EXPECT_EQ(Invoke(ExtractCommand, {P("hostile.exe"), P("w/out")}, kPageWindows).code, c.exit_code);
  std::filesystem::remove_all(P("w"));
  if (!c.message.empty()) {
    // A package whose resources cannot be read at all is refused on the error stream.
    EXPECT_NE((list.out + list.err).find(c.message), std::string::npos) << list.out << list.err;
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
  // The result is dereferenced without a check, so HostileCases has to keep a case of exactly this
  // name.
  const auto c =
      std::find_if(cases.begin(), cases.end(), [](const auto& c) { return c.name == "UndefinedBytes"; });
  WriteFile(P("holes.exe"), HostilePackage(stub_, *c));
  ASSERT_EQ(Invoke(ExtractCommand, {P("holes.exe"), P("out")}).code, 0);
  // The name in the package holds the byte 81, which has no character in its code page and becomes
  // U+0081, C2 81 in UTF-8. If both names lost their odd byte, the second file would replace the
  // first.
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
      // A raw line feed in a name could pass for the start of another entry, so it is shown as
      // \x0a; the newline at the end of the search text is the list's own.
      EXPECT_NE(list.out.find(" bel\\x07 cr\\x0d lf\\x0a.txt\n"), std::string::npos) << list.out;
      EXPECT_NE(json.out.find("\"name\": \"esc\\u001b[2J.txt\""), std::string::npos) << json.out;
    } else {
      // 9223372036854775808 is 2^63, one more than a signed 64-bit number can hold, and
      // 18446744073709551615 is the largest unsigned one.
      EXPECT_NE(list.out.find(" 9223372036854775808 "), std::string::npos) << list.out;
      EXPECT_NE(list.out.find(" 18446744073709551615 "), std::string::npos) << list.out;
      // Read as signed, the largest value would be -1, one step before 1601, and would show as a
      // date in 1600.
      EXPECT_EQ(list.out.find("1600-"), std::string::npos) << list.out;
      // The closing brace in the search text makes sure that no further digits or fields follow
      // the number.
      EXPECT_NE(json.out.find("\"time\": 9223372036854775808}"), std::string::npos) << json.out;
    }
  }
}

TEST_F(Hostile, AnEntryBeyondTheStubsStreamsIsReportedWithoutReadingIt) {
  WriteHugeEntryPackage(stub_, P("huge.exe"), 2684354560ull);  // 2.5 GiB, a hole on disk
  const Result list = Invoke(ListCommand, {P("huge.exe")});
  EXPECT_EQ(list.code, 1);
  // 2147483647 is 2^31 - 1, the largest signed 32-bit number, and the entry is about half a GiB
  // above it.
  EXPECT_NE(list.out.find("entry 1001 (big.bin) holds 2684354560 bytes, more than the 2147483647"),
            std::string::npos)
      << list.out;
  const Result extract = Invoke(ExtractCommand, {P("huge.exe"), P("out")});
  EXPECT_EQ(extract.code, 1);
  // The size is checked before the output folder is made.
  EXPECT_FALSE(fs::exists(P("out")));
}

TEST_F(Hostile, BuildNeedsNoDevFd) {
  constexpr int kNoNamespace = 77;
  const pid_t child = StartSfxpack(
      {"build", "-o", P("pkg.exe"), "--setup", "setup.exe", "--stub", P("stub.exe"), "-C", P("in"), "."},
      P("err.txt"), [] {
        // /dev, and with it /dev/fd, hidden in a mount namespace of
        // the child's own.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
          return kNoNamespace;
        return 0;
      });
  const int status = WaitStatus(child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kNoNamespace)
    GTEST_SKIP() << "no mount namespace here: /dev/fd cannot be hidden";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "status " << status << ": " << ReadText(P("err.txt"));
  EXPECT_EQ(Invoke(ListCommand, {P("pkg.exe")}).code, 0);
}

// ---- hostile folders ----

class HostileFolder : public Hostile {
 protected:
  void SetUp() override {
    // The base SetUp has to run first, because it writes the stub and the setup program that Build
    // needs.
    Hostile::SetUp();
    WriteText(P("in/readme.txt"), "from the package");
    WriteText(P("in/sub/b.txt"), "b");
    // The input "." takes in the whole folder: setup.exe, readme.txt and sub/b.txt.
    ASSERT_EQ(Build({"-o", P("pkg.exe"), "."}).code, 0);
  }
};

// Both links stand where a file of the package goes, one hard and one symbolic. Writing through
// either of them would change kept.txt.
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
  // The run fails at sub/b.txt, so whatever it had already written has to be taken back, including
  // a new readme.txt.
  EXPECT_EQ(ReadText(P("out/readme.txt")), "the user's own") << "the file it replaced is back";
  // The snapshot does not enter the link, so kept.txt behind it is not counted.
  EXPECT_EQ(Snapshot(P("out")).size(), 2u) << "readme.txt and the link, nothing else";
  EXPECT_EQ(Snapshot(P("outside")).size(), 1u);
}

// Sets or clears the immutable flag of path; false where the file system has none.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  int flags = 0;
  bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) ::close(fd);
  return done;
}

TEST_F(HostileFolder, AFileThatCannotBePutInPlaceIsNamedWithTheReasonAndTheRunUndone) {
  fs::create_directories(P("out"));
  WriteText(P("out/readme.txt"), "the user's own");
  // readme.txt is the first of three entries: its failure must not be lost behind the others.
  if (!SetImmutable(P("out/readme.txt"), true)) GTEST_SKIP() << "no immutable files here";
  const Result r = Invoke(ExtractCommand, {P("pkg.exe"), P("out")});
  SetImmutable(P("out/readme.txt"), false);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "sfxpack: cannot write " + P("out/readme.txt") + ": Operation not permitted\n");
  EXPECT_EQ(Snapshot(P("out")), (std::map<std::string, std::string>{{"readme.txt", "the user's own"}}));
}

TEST_F(HostileFolder, AFullDiskNamesTheFileAndTakesBackTheRun) {
  // 1 MiB, well above the limit of 64 KiB set below; the other files of the package are only a few
  // bytes long and stay under it.
  WriteText(P("in/big.bin"), std::string(1 << 20, 'b'));
  // Built before the limit is set, since the package itself would exceed it.
  ASSERT_EQ(Build({"-o", P("big.exe"), "."}).code, 0);
  fs::create_directories(P("out"));
  WriteText(P("out/readme.txt"), "the user's own");
  // A file size limit makes the write of big.bin fail the way a full disk does.
  ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit limit = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
  // again without special rights.
  limit.rlim_cur = 64 << 10;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  const Result r = Invoke(ExtractCommand, {P("big.exe"), P("out")});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(r.code, 1);
  // The signal that goes with this limit would end the process by default. It is ignored above, so
  // the write returns an error instead, whose text is "File too large".
  EXPECT_EQ(r.err, "sfxpack: cannot write " + P("out/big.bin") + ": File too large\n");
  EXPECT_EQ(Snapshot(P("out")), (std::map<std::string, std::string>{{"readme.txt", "the user's own"}}));
}

TEST_F(HostileFolder, ARunIntoAFolderAnotherRunIsWritingToFailsAtOnceAndTouchesNothing) {
  fs::create_directories(P("out"));
  WriteText(P("out/readme.txt"), "the user's own");
  // The other run's lock, as it holds it.
  const int other = ::open(P("out").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  for (const std::string& spelling : {P("out"), P("out/"), P("in/../out")}) {
    const Result r = Invoke(ExtractCommand, {P("pkg.exe"), spelling});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("another sfxpack is writing to "), std::string::npos) << r.err;
  }
  ::close(other);
  EXPECT_EQ(Snapshot(P("out")), (std::map<std::string, std::string>{{"readme.txt", "the user's own"}}));
}

TEST_F(Hostile, ConcurrentExtractsIntoOneFolderEitherWriteEverythingOrFailAtOnce) {
  for (int i = 0; i < 2000; ++i) WriteText(P("in/f" + std::to_string(i) + ".txt"), std::to_string(i));
  ASSERT_EQ(Build({"-o", P("pkg.exe"), "."}).code, 0);
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i)
    children.push_back(StartSfxpack({"extract", P("pkg.exe"), P("out")}, P("err" + std::to_string(i))));
  int succeeded = 0;
  for (int i = 0; i < 8; ++i) {
    const int status = WaitStatus(children[i]);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const std::string err = ReadText(P("err" + std::to_string(i)));
    if (WEXITSTATUS(status) == 0) {
      ++succeeded;
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(WEXITSTATUS(status), 1);
      EXPECT_EQ(err, "sfxpack: another sfxpack is writing to " + P("out") + "\n");
    }
  }
  EXPECT_GE(succeeded, 1);
  const auto out = Snapshot(P("out"));
  EXPECT_EQ(out.size(), 2001u) << "every file, and no temporary one";
  for (int i = 0; i < 2000; i += 499) EXPECT_EQ(out.at("f" + std::to_string(i) + ".txt"), std::to_string(i));
}

// ---- hostile inputs ----

// Opens path for writing as soon as someone waits to read it, so that a reader that blocks in
// open wakes up (to end of file) instead of hanging the test.
class FifoUnblocker {
 public:
  explicit FifoUnblocker(std::string path)
      : thread_([this, path = std::move(path)] {
          while (!done_) {
            // Opening a FIFO for writing with O_NONBLOCK fails at once while nobody has it open
            // for reading, so this thread does not block either.
            const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Closing the only writer gives the reader end of file.
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~FifoUnblocker() {
    // The thread reads this member, so it has to finish before the object goes; it notices the
    // flag after at most one pause or so.
    done_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, so it is initialized before the thread starts to read it.
  std::atomic<bool> done_{false};
  std::thread thread_;
};

TEST_F(Hostile, AFifoIsRefusedByNameBeforeItIsRead) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  // Lies in the input folder, where build meets it while it walks ".".
  ASSERT_EQ(::mkfifo(P("in/pipe").c_str(), 0600), 0);
  const FifoUnblocker unblock_fifo(P("fifo"));
  const FifoUnblocker unblock_pipe(P("in/pipe"));
  struct Case {
    CommandFn command;
    std::vector<std::string> args;
    std::string message;
  };
  // A FIFO is given as the package to list and to extract, as the stub, and as an input found in a
  // folder. The third case names setup.exe and not ".", so that the pipe in the folder cannot be
  // what is reported.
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
  // Two spellings of the stub, two of the input, a symbolic link and a hard link. The hard link
  // shares no part of the input's path, so comparing paths is not enough: the files themselves
  // have to be compared.
  for (const std::string& output : {P("stub.exe"), P("in/../stub.exe"), P("in/setup.exe"),
                                    P("in/./setup.exe"), P("link.exe"), P("hard.exe")}) {
    const Result r = Build({"-o", output, "."});
    EXPECT_EQ(r.code, 1) << output;
    EXPECT_NE(r.err.find("the package would replace it"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadText(P("in/setup.exe")), "MZ setup");
  EXPECT_EQ(ReadText(P("stub.exe")).size(), stub_.size());
}

TEST_F(Hostile, BuildOutputMustBeARegularFileOrNothing) {
  ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", P("null-link"));
  fs::create_directories(P("folder/inner"));
  struct Case {
    std::string output;
    std::string message;
  };
  std::vector<Case> cases = {
      {P("fifo"), ": not a regular file; the package must go to a regular file or a new name"},
      {P("null-link"), ": not a regular file; the package must go to a regular file or a new name"},
      {P("folder"), ": is a folder, not a file"},
      {P("folder") + "/", ": is a folder, not a file"},
  };
  // A device node of its own where the system lets the tests make one (/dev/full's numbers).
  if (::mknod(P("device").c_str(), S_IFCHR | 0600, ::makedev(1, 7)) == 0)
    cases.push_back(
        {P("device"), ": not a regular file; the package must go to a regular file or a new name"});
  const auto before = Snapshot(dir_);
  for (const Case& c : cases) {
    const Result r = Build({"-o", c.output, "."});
    EXPECT_EQ(r.code, 1) << c.output;
    EXPECT_EQ(r.err, "sfxpack: " + c.output + c.message + "\n");
  }
  EXPECT_EQ(fs::status(P("fifo")).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_symlink(P("null-link")));
  EXPECT_EQ(Snapshot(dir_), before);
}

TEST_F(Hostile, BuildRefusesAFileTheStubCouldNotExtractWithItsSizeAndTheLimit) {
  // Holes, so that nothing is written: the size alone is refused, before anything is compressed.
  for (const std::string name : {"setup.exe", "big.bin"}) {
    WriteFile(P("in/" + name), {});
    ASSERT_EQ(::truncate(P("in/" + name).c_str(), 2147483648), 0);
    const Result r = Build({"-o", P("pkg.exe"), name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "sfxpack: " + P("in/" + name) +
                         ": 2147483648 bytes, more than the 2147483647 the stub can extract of one file\n");
    EXPECT_FALSE(fs::exists(P("pkg.exe")));
    WriteText(P("in/" + name), "MZ");
  }
}

TEST_F(Hostile, AMappedInputCutShortReadsAsZerosAndFailsTheCommandNamingIt) {
  WriteText(P("cut.bin"), std::string(1 << 20, 'c'));
  {
    const host::InputFile file(P("cut.bin"));
    ASSERT_EQ(::truncate(P("cut.bin").c_str(), 4096), 0);
    unsigned sum = 0;
    for (const std::uint8_t byte : file.Bytes()) sum += byte;  // a bus error without the guard
    EXPECT_EQ(sum, 4096u * 'c');
    EXPECT_THROW(host::CheckInterrupted(), Exception);
  }
  EXPECT_EQ(host::TakeChangedInput(), P("cut.bin") + ": changed while it was read");
  EXPECT_EQ(host::TakeChangedInput(), std::nullopt) << "told once";
}

// A command whose input shrinks while it runs: it fails naming the file, and leaves nothing.
struct ShrinkingInputCase {
  std::string name;
  std::vector<std::string> args;  // with {dir} for the test's folder
  std::string shrinking;          // the file cut short, below the folder
  // A file this large in out/ shows the command at work; a new empty one (the package that waits
  // for its setup program to be compressed) a little before. The build compresses on one thread,
  // so that it is still at work when the input is cut.
  std::uintmax_t begun_at;
};

void PrintTo(const ShrinkingInputCase& c, std::ostream* os) { *os << c.name; }

class ShrinkingInput : public Hostile, public ::testing::WithParamInterface<ShrinkingInputCase> {};

TEST_P(ShrinkingInput, FailsNamingTheFileAndLeavesNothing) {
  const ShrinkingInputCase& c = GetParam();
  // Holes of 256 MiB: a while to compress or copy, and no disk.
  WriteText(P("in/setup.exe"), "");
  ASSERT_EQ(::truncate(P("in/setup.exe").c_str(), 256 << 20), 0);
  fs::create_directories(P("small"));
  WriteText(P("small/setup.exe"), "MZ");
  WriteText(P("small/big.bin"), "");
  ASSERT_EQ(::truncate(P("small/big.bin").c_str(), 256 << 20), 0);
  ASSERT_EQ(Invoke(BuildCommand, {"-o", P("pkg.exe"), "--setup", "setup.exe", "--stub", P("stub.exe"), "-C",
                                  P("small"), "."})
                .code,
            0);
  fs::create_directories(P("out"));
  std::vector<std::string> args;
  for (std::string a : c.args) {
    if (const auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_.string());
    args.push_back(a);
  }
  const auto before = Snapshot(P("out"));
  const pid_t child = StartSfxpack(args, P("err.txt"));
  ASSERT_GT(child, 0);
  // Once the command has begun to write, half of its input goes.
  const bool started = WaitFor([&] {
    for (const auto& entry : fs::recursive_directory_iterator(P("out"))) {
      if (entry.is_regular_file() && entry.file_size() >= c.begun_at) return true;
    }
    return false;
  });
  EXPECT_TRUE(started);
  if (c.begun_at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::truncate(P(c.shrinking).c_str(), static_cast<off_t>(fs::file_size(P(c.shrinking)) / 2)), 0);
  const int status = WaitStatus(child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
  EXPECT_EQ(ReadText(P("err.txt")), "sfxpack: " + P(c.shrinking) + ": changed while it was read\n");
  EXPECT_EQ(Snapshot(P("out")), before) << "nothing is left of the run";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShrinkingInput,
    ::testing::Values(
        ShrinkingInputCase{"BuildWhileItCompressesTheSetupProgram",
                           {"build", "-o", "{dir}/out/new.exe", "--threads", "1", "--setup", "setup.exe",
                            "--stub", "{dir}/stub.exe", "-C", "{dir}/in", "setup.exe"},
                           "in/setup.exe",
                           0},
        ShrinkingInputCase{
            "ExtractWhileItCopiesAFile", {"extract", "{dir}/pkg.exe", "{dir}/out/x"}, "pkg.exe", 1 << 20}),
    [](const auto& info) { return info.param.name; });

// A signal while extract or decompress writes a large output: the command stops at once, removes
// what it wrote, and ends by the signal.
struct InterruptCase {
  std::string name;
  std::string command;  // extract or decompress
  int signal;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptedWrite : public Hostile, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedWrite, StopsCleansUpAndEndsByTheSignal) {
  const InterruptCase& c = GetParam();
  std::vector<std::string> args;
  if (c.command == "extract") {
    // An entry of almost 2 GiB, a hole in the package: seconds to copy, no disk to hold it.
    WriteHugeEntryPackage(PeFixture{}.Make(), P("huge.exe"), 2000000000);
    args = {"extract", P("huge.exe"), P("out/x")};
  } else {
    WriteText(P("zeros"), "");
    ASSERT_EQ(::truncate(P("zeros").c_str(), 512 << 20), 0);
    ASSERT_EQ(Invoke(CompressCommand, {P("zeros"), P("zeros.pk")}).code, 0);
    args = {"decompress", P("zeros.pk"), P("out/x")};
  }
  fs::create_directories(P("out"));
  const pid_t child = StartSfxpack(args, P("err.txt"));
  ASSERT_GT(child, 0);
  // Once a megabyte of the large file is out. A file listed may be renamed before it is looked at
  // (a small one put in place), so a look that fails is no error.
  EXPECT_TRUE(WaitFor([&] {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(P("out"), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code gone;
      if (it->is_regular_file(gone) && it->file_size(gone) >= (1 << 20) && !gone) return true;
    }
    return false;
  }));
  ::kill(child, c.signal);
  const int status = WaitStatus(child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
  EXPECT_TRUE(fs::is_empty(P("out"))) << fs::directory_iterator(P("out"))->path();
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptedWrite,
                         ::testing::Values(InterruptCase{"ExtractBySigint", "extract", SIGINT},
                                           InterruptCase{"ExtractBySigterm", "extract", SIGTERM},
                                           InterruptCase{"DecompressBySighup", "decompress", SIGHUP},
                                           InterruptCase{"DecompressBySigint", "decompress", SIGINT}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Hostile, AnInterruptedBuildLeavesNoTemporaryFile) {
  // Big enough that the package takes a while to write: the interrupt comes while it is written.
  ASSERT_EQ(::truncate(P("in/setup.exe").c_str(), 0), 0);
  WriteText(P("in/setup.exe"), "MZ");
  const int big = ::open(P("in/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(big, 0);
  // Sets the size to 512 MiB without writing data; where the file system supports holes, this
  // takes almost no disk space.
  ASSERT_EQ(::ftruncate(big, 512 << 20), 0);
  ::close(big);
  // A folder for the output alone, so that the check at the end can simply ask whether it is
  // empty.
  fs::create_directories(P("pkg"));
  const std::string tool = std::string(SFX_BUILD_DIR) + "/sfxpack";
  // The interrupt has to reach a separate process that runs the real tool, since it would end the
  // test program otherwise.
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl(tool.c_str(), tool.c_str(), "build", "-o", P("pkg/out.exe").c_str(), "--setup", "setup.exe",
            "--stub", P("stub.exe").c_str(), "-C", P("in").c_str(), ".", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // Waits for the package's temporary file to appear and grow, then interrupts.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Set once a file in the folder exceeds 1 MiB, a sign that writing is under way. The deadline
  // keeps a build that writes nothing from holding the test forever.
  bool seen = false;
  while (!seen && std::chrono::steady_clock::now() < deadline) {
    for (const auto& entry : fs::directory_iterator(P("pkg")))
      seen = seen || (entry.is_regular_file() && entry.file_size() > (1 << 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Not fatal, so that the child is still interrupted and waited for when this fails.
  EXPECT_TRUE(seen) << "the package never started to grow";
  ::kill(child, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The tool must clean up and then die of the signal itself; an exit code, even a failing one,
  // would hide the interruption from whoever started it.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
  // The streamed path is evaluated only on failure, when the folder holds at least one entry to
  // name.
  EXPECT_TRUE(fs::is_empty(P("pkg"))) << fs::directory_iterator(P("pkg"))->path();
}

}  // namespace
}  // namespace sfx::test
