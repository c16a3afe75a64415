// Packages too large for the address space (gigabytes, in the 32-bit sfxpack.exe) are read in
// windows. Here the windows are made a few pages small, so that every resource, header and
// table spans several of them and few stay mapped: list and extract must give exactly what they
// give of the same package mapped whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/host/input_file.h"
#include "support/bytes.h"
#include "support/command.h"
#include "support/exception_message.h"
#include "support/files.h"
#include "support/pe_fixture.h"
#include "support/sample_data.h"
#include "support/temp_dir.h"
#include "tools/sfxpack/commands.h"

namespace sfx::test {
namespace {

using namespace pack;
namespace fs = std::filesystem;

constexpr std::uint64_t kPage = 4096;
constexpr host::MappingLimits kSmallWindows = kPageWindows;

std::vector<fs::path> Tree(const fs::path& root) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

TEST(InputFileWindows, GiveEveryPartOfTheFileWhateverWindowsItCrosses) {
  const TempDir dir("sfxpack-windows");
  const Bytes bytes = Sample(10 * kPage + 123);
  WriteFile(dir.path() / "f", bytes);
  const host::InputFile file((dir.path() / "f").string(), kSmallWindows);
  ASSERT_FALSE(file.Whole());
  EXPECT_EQ(file.Size(), bytes.size());
  struct Part {
    std::uint64_t offset, size;
  };
  // Within one window, across a window's end, longer than the windows kept, up to the file's end.
  for (const Part part : {Part{5, 100}, Part{kPage - 10, 20}, Part{kPage + 1, 5 * kPage},
                          Part{0, bytes.size()}, Part{bytes.size() - 7, 7}, Part{3 * kPage, 0}}) {
    const auto got = file.Part(part.offset, part.size);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + static_cast<std::ptrdiff_t>(part.offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(part.offset + part.size)) &&
                got.size() == part.size)
        << part.offset << "+" << part.size;
  }
  EXPECT_EQ(MessageOf([&] { file.Part(bytes.size() - 1, 2); }),
            (dir.path() / "f").string() + ": bytes " + std::to_string(bytes.size() - 1) + " to " +
                std::to_string(bytes.size() + 1) + " lie beyond its end");
  EXPECT_EQ(MessageOf([&] { file.Bytes(); }), (dir.path() / "f").string() + ": " +
                                                  std::to_string(bytes.size()) +
                                                  " bytes, more than sfxpack can map at once");
}

// How many mappings of path the process has.
std::size_t MappingsOf(const fs::path& path) {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  const std::string name = path.string();
  for (std::string line; std::getline(maps, line);) count += line.find(name) != std::string::npos ? 1 : 0;
  return count;
}

TEST(InputFileWindows, KeepOnlyTheWindowsAskedForLast) {
  const TempDir dir("sfxpack-windows");
  const fs::path path = dir.path() / "f";
  WriteFile(path, Sample(10 * kPage));
  const host::InputFile file(path.string(), kSmallWindows);
  for (std::uint64_t page = 0; page < 10; ++page) static_cast<void>(file.Part(page * kPage, 10));
  EXPECT_EQ(MappingsOf(path), 3u);
  const auto last = file.Part(9 * kPage + 20, 10);
  EXPECT_TRUE(file.Holds(last));
  EXPECT_EQ(MappingsOf(path), 3u) << "a window serves the parts it holds";
}

class WindowedPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("SOURCE_DATE_EPOCH");
    WriteFile(P("stub.exe"), PeFixture{}.Make());
    // A setup program of several pieces, so that the content table indexes them; a file of
    // several windows; small ones, one in a folder.
    Bytes setup = Sample(2 << 20, 7);
    for (std::size_t i = 0; i < setup.size(); i += 3) setup[i] = 0;
    WriteFile(P("in/setup.exe"), setup);
    WriteFile(P("in/data/large.bin"), Sample((3 << 20) + 5, 3));
    WriteText(P("in/data/small.txt"), "small");
    WriteText(P("in/empty.txt"), "");
    const Result built = Invoke(BuildCommand, Build("pkg.exe"));
    ASSERT_EQ(built.code, 0) << built.err;
  }

  std::string P(const std::string& name) const { return (dir_.path() / name).string(); }
  std::vector<std::string> Build(const std::string& out) const {
    return {"-o",        P(out),    "--stub",   P("stub.exe"), "--mtime", "0",     "--setup", "setup.exe",
            "--caption", "Windows", "--prompt", "Go on?",      "-C",      P("in"), "."};
  }

  TempDir dir_{"sfxpack-windowed"};
};

TEST_F(WindowedPackage, IsBuiltFromFilesReadInWindowsAsFromFilesMappedWhole) {
  // The setup program is compressed from a whole mapping; the large file is read in windows.
  const Result built = Invoke(BuildCommand, Build("windowed.exe"), {(5 << 20) / 2, 3 * kPage, kPage});
  ASSERT_EQ(built.code, 0) << built.err;
  EXPECT_TRUE(ReadFile(P("windowed.exe")) == ReadFile(P("pkg.exe")));
  // A setup program read in windows cannot be compressed: it is refused by name and size.
  const Result refused = Invoke(BuildCommand, Build("refused.exe"), {1 << 20, 3 * kPage, kPage});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "sfxpack: " + P("in/setup.exe") + ": " + std::to_string(2 << 20) +
                             " bytes, more than sfxpack can map at once\n");
  EXPECT_FALSE(fs::exists(P("refused.exe")));
}

TEST_F(WindowedPackage, IsListedAsWhenMappedWhole) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{P("pkg.exe")}, std::vector<std::string>{"--json", P("pkg.exe")}}) {
    const Result whole = Invoke(ListCommand, args, {});
    const Result windowed = Invoke(ListCommand, args, kSmallWindows);
    ASSERT_EQ(whole.code, 0) << whole.err;
    EXPECT_EQ(windowed.code, 0) << windowed.err;
    EXPECT_EQ(windowed.out, whole.out);
  }
}

TEST_F(WindowedPackage, IsExtractedAsWhenMappedWhole) {
  ASSERT_EQ(Invoke(ExtractCommand, {P("pkg.exe"), P("whole")}, {}).code, 0);
  const Result windowed = Invoke(ExtractCommand, {P("pkg.exe"), P("windowed")}, kSmallWindows);
  ASSERT_EQ(windowed.code, 0) << windowed.err;
  const std::vector<fs::path> files = Tree(P("whole"));
  ASSERT_EQ(files.size(), Tree(P("windowed")).size());
  for (const fs::path& file : files) {
    const fs::path twin = P("windowed") / fs::relative(file, P("whole"));
    if (fs::is_regular_file(file)) {
      EXPECT_EQ(ReadFile(twin), ReadFile(file)) << twin;
    }
  }
  EXPECT_EQ(ReadFile(P("windowed/setup.exe")), ReadFile(P("in/setup.exe")));
}

TEST_F(WindowedPackage, DamageIsFoundAsWhenMappedWhole) {
  // A byte of the large file's stored bytes, which lie in the package unchanged.
  Bytes package = ReadFile(P("pkg.exe"));
  const Bytes large = ReadFile(P("in/data/large.bin"));
  const auto at = std::search(package.begin(), package.end(), large.begin(), large.end());
  ASSERT_NE(at, package.end());
  at[(2 << 20) + 5] ^= 1;
  WriteFile(P("damaged.exe"), package);
  const Result whole = Invoke(ListCommand, {P("damaged.exe")}, {});
  const Result windowed = Invoke(ListCommand, {P("damaged.exe")}, kSmallWindows);
  EXPECT_EQ(whole.code, 1);
  EXPECT_EQ(windowed.code, 1);
  EXPECT_EQ(windowed.out, whole.out);
  const Result extracted = Invoke(ExtractCommand, {P("damaged.exe"), P("out")}, kSmallWindows);
  EXPECT_EQ(extracted.code, 1);
  EXPECT_EQ(extracted.err, Invoke(ExtractCommand, {P("damaged.exe"), P("out")}, {}).err);
  EXPECT_FALSE(fs::exists(P("out/data/large.bin")));
}

}  // namespace
}  // namespace sfx::test
