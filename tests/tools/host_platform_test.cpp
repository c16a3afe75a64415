// The host platform: which Windows paths map below the extraction folder, resources by type, and
// FILETIME conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "package/name_rule.h"
#include "platform/host/host_platform.h"
#include "support/bytes.h"
#include "support/files.h"
#include "support/printing.h"
#include "support/temp_dir.h"

namespace sfx::test {
namespace {

using namespace host;
namespace fs = std::filesystem;

// Exercises HostPlatform, which serves resources by type and id and turns Windows paths under a
// root name into files below a host folder. Tables of cases cover the path mapping and the
// FILETIME arithmetic, while the HostFolder tests work on real files and links in a temporary
// folder. Writing follows an order: folders and files are made first, and Keep makes them final. A
// platform destroyed without Keep removes what it made and puts back what it replaced.
struct PathCase {
  const char* windows;
  const char* host;  // nullptr: refused
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << Quoted(c.windows) << (c.host == nullptr ? " is refused" : " maps");
}

class HostPathMapping : public ::testing::TestWithParam<PathCase> {};

TEST_P(HostPathMapping, MapsOnlyBelowTheRoot) {
  // R is the name that stands for the root in Windows paths, and /srv/out is the host folder it
  // maps to.
  HostPlatform platform({}, "R", "/srv/out", IsSafeEntryName);
  const auto mapped = platform.HostPath(GetParam().windows);
  if (GetParam().host == nullptr) {
    // The streamed value is evaluated only when the check fails, so an empty optional is not
    // dereferenced.
    EXPECT_FALSE(mapped.has_value()) << *mapped;
  } else {
    // Has to be an ASSERT, as the next line reads the value.
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, GetParam().host);
  }
}

// R alone is the root, but R with nothing after its backslash is refused, while sub may end in
// one. The root must match as a whole part, so Rx does not count as R. Parts that are empty, made
// of dots and blanks, or hold a colon are refused, and .. is refused even where it would stay
// inside.
INSTANTIATE_TEST_SUITE_P(
    Paths, HostPathMapping,
    ::testing::Values(PathCase{"R", "/srv/out"}, PathCase{"R\\a.txt", "/srv/out/a.txt"},
                      PathCase{"R\\sub\\dir\\f", "/srv/out/sub/dir/f"}, PathCase{"R\\sub\\", "/srv/out/sub"},
                      PathCase{"R\\a/b", "/srv/out/a/b"}, PathCase{"R\\..\\x", nullptr},
                      PathCase{"R\\a\\..\\..\\x", nullptr}, PathCase{"R\\a\\. .\\x", nullptr},
                      PathCase{"R\\\\x", nullptr}, PathCase{"R\\C:x", nullptr}, PathCase{"R\\", nullptr},
                      PathCase{"Rx\\a", nullptr}, PathCase{"Q\\a", nullptr}, PathCase{"", nullptr}));

TEST(HostPlatform, HostPartsShapesEachStoredPart) {
  const auto bracket = [](std::string_view part) {
    std::string out(1, '<');
    out.append(part);
    out += '>';
    return out;
  };
  // The name is split at the backslash and the function is applied to each part by itself.
  EXPECT_EQ(HostParts("a\\b", bracket), (std::vector<std::string>{"<a>", "<b>"}));
  EXPECT_FALSE(HostParts("a", [](std::string_view) { return std::string("x/y"); }).has_value())
      << "a converted part may not add a separator";
}

TEST(HostPlatform, StoredTextsGoThroughTheToolsDecoder) {
  // Declared before the platform because the decoder refers to it for as long as the platform
  // lives.
  std::vector<unsigned> asked;
  HostPlatform platform({}, "R", "/o", IsSafeEntryName,
                        [&asked](std::string_view bytes, unsigned codepage) -> std::optional<std::string> {
                          asked.push_back(codepage);
                          if (bytes == "bad") return std::nullopt;
                          std::string text(1, '<');
                          text.append(bytes);
                          text += '>';
                          return text;
                        });
  // The decoder gets the code page exactly as the caller gave it: asked below holds kAnsiCodePage
  // itself, not a number it was resolved to.
  EXPECT_EQ(platform.TextFromCodePage("a", kAnsiCodePage), "<a>");
  EXPECT_FALSE(platform.TextFromCodePage("bad", 1252).has_value());
  EXPECT_EQ(asked, (std::vector<unsigned>{kAnsiCodePage, 1252}));
  // Paths made of decoded names are UTF-8 already: nothing converts them again.
  EXPECT_EQ(platform.HostPath("R\\\xC3\xA9t\xC3\xA9\\a"), "/o/\xC3\xA9t\xC3\xA9/a");
  // With no decoder the bytes come back unchanged.
  HostPlatform plain({}, "R", "/o", IsSafeEntryName);
  EXPECT_EQ(plain.TextFromCodePage("caf\xC3\xA9", kAnsiCodePage), "caf\xC3\xA9");
}

// A folder "out" below a fresh temporary folder, with a sibling "outside" that nothing may touch.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_);
    fs::create_directories(outside_);
    WriteText(outside_ / "kept.txt", "outside");
  }

  static std::string Read(const fs::path& path) {
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // Write reports the number of bytes it took, and less than the whole text is a failure. The
  // ASSERT leaves only this helper, not the test that called it.
  static void Write(File& file, std::string_view text) {
    ASSERT_EQ(file.Write(text.data(), static_cast<std::int32_t>(text.size())),
              static_cast<std::int32_t>(text.size()));
  }
  // The order of a directory's entries is not specified, so the tests compare a whole listing only
  // where one entry is expected.
  static std::vector<fs::path> Listing(const fs::path& folder) {
    return std::vector<fs::path>(fs::directory_iterator(folder), fs::directory_iterator());
  }

  // Members are initialized in the order they are declared, and the two paths below are built from
  // this folder, so it must stay first.
  const TempDir dir_{"sfx-host"};
  const fs::path root_ = dir_.path() / "out";
  const fs::path outside_ = dir_.path() / "outside";
};

TEST_F(HostFolder, ReplacesLinksAtTheNameAndRefusesLinkedFolders) {
  fs::create_directory_symlink(outside_, root_ / "link");
  fs::create_symlink(outside_ / "kept.txt", root_ / "file-link");
  fs::create_hard_link(outside_ / "kept.txt", root_ / "hard.txt");
  HostPlatform platform({}, "R", root_.string(), IsSafeEntryName);

  // A link in the middle of the path would lead the new file out of the root, so the call fails,
  // and the message names the link and not just the file.
  EXPECT_EQ(platform.CreateOutputFile("R\\link\\f"), nullptr);
  EXPECT_EQ(platform.Failure(), "cannot create " + (root_ / "link" / "f").string() + ": " +
                                    (root_ / "link").string() + " is a symbolic link");
  EXPECT_FALSE(platform.MakeDirectory("R\\link\\sub\\"));
  // Here the link is the last part of the path. Opening either name for writing would change
  // kept.txt, so the entry has to be replaced by a new file instead.
  for (const char* name : {"R\\file-link", "R\\hard.txt"}) {
    auto file = platform.CreateOutputFile(name);
    ASSERT_NE(file, nullptr) << name;
    Write(*file, "new");
  }
  // Without this the destructor would undo the two replacements.
  platform.Keep();
  EXPECT_EQ(Read(outside_ / "kept.txt"), "outside") << "nothing written through a link";
  EXPECT_EQ(Listing(outside_), std::vector<fs::path>{outside_ / "kept.txt"});
  EXPECT_FALSE(fs::is_symlink(root_ / "file-link"));
  EXPECT_EQ(Read(root_ / "file-link"), "new");
  EXPECT_EQ(Read(root_ / "hard.txt"), "new");
  // Back to one, because hard.txt is now a file of its own and no longer a second name of
  // kept.txt.
  EXPECT_EQ(fs::hard_link_count(outside_ / "kept.txt"), 1u);
}

TEST_F(HostFolder, UndoRemovesWhatTheRunMadeAndPutsBackWhatItReplaced) {
  WriteText(root_ / "old.txt", "old");
  {
    // Neither new nor deeper exists yet, so MakeRoot has to create both, and undoing has to remove
    // both.
    HostPlatform platform({}, "R", (root_ / "new" / "deeper").string(), IsSafeEntryName);
    ASSERT_TRUE(platform.MakeRoot());
    ASSERT_TRUE(platform.MakeDirectory("R\\a\\"));
    ASSERT_TRUE(platform.MakeDirectory("R\\a\\b\\"));
    auto file = platform.CreateOutputFile("R\\a\\b\\f.txt");
    ASSERT_NE(file, nullptr);
    Write(*file, "written");
    // Ends the writing before the file is read under its final name.
    file.reset();
    EXPECT_EQ(Read(root_ / "new" / "deeper" / "a" / "b" / "f.txt"), "written");
  }
  EXPECT_FALSE(fs::exists(root_ / "new")) << "the folders made on the way to the root go too";
  {
    HostPlatform platform({}, "R", root_.string(), IsSafeEntryName);
    auto file = platform.CreateOutputFile("R\\old.txt");
    ASSERT_NE(file, nullptr);
    Write(*file, "replacement");
    file.reset();
    EXPECT_EQ(Read(root_ / "old.txt"), "replacement");
    // Declared after the platform and therefore destroyed before it, so the half-written file is
    // closed by the time the undo runs.
    auto second = platform.CreateOutputFile("R\\second.txt");
    ASSERT_NE(second, nullptr);
    Write(*second, "half");
    // The file replaced and the one being written wait under names IsTemporaryName tells, which
    // is how checks elsewhere find leftovers; a stored name merely holding ".sfx-" is not one.
    std::vector<std::string> waiting;
    for (const fs::path& path : Listing(root_))
      if (path.filename() != "old.txt") waiting.push_back(path.filename().string());
    // Two names wait: the original of old.txt, kept for the undo, and second.txt, which is still
    // open.
    EXPECT_EQ(waiting.size(), 2u);
    for (const std::string& name : waiting) EXPECT_TRUE(IsTemporaryName(name)) << name;
    EXPECT_FALSE(IsTemporaryName("hole.txt.sfx-xt"));
    // Destroyed without Keep, as after a failure.
  }
  EXPECT_EQ(Read(root_ / "old.txt"), "old");
  EXPECT_EQ(Listing(root_), std::vector<fs::path>{root_ / "old.txt"}) << "no temporary file is left";
}

TEST(HostPlatform, ServesResourcesByTypeIdOrNameAsTheLoaderFindsThem) {
  static const std::uint8_t a[] = {1}, b[] = {2}, c[] = {3};
  HostPlatform platform(
      {{10, "", 502, a, {}}, {0, "files", 1002, b, {}}, {0, "FILES", 1000, c, {}}, {10, "", 1001, a, {}}},
      "R", "/o", IsSafeEntryName);
  // The name asked for in capitals, compared exactly: a type stored as "files" is never found.
  EXPECT_EQ(platform.ResourceIds({0, "FILES"}), (std::vector<std::uint16_t>{1000}));
  // The type asked for is raised to capitals first, so Files finds what is stored as FILES.
  EXPECT_EQ(platform.ResourceIds({0, "Files"}), (std::vector<std::uint16_t>{1000}));
  EXPECT_EQ(platform.ResourceIds({10, {}}), (std::vector<std::uint16_t>{502, 1001}));
  // 1002 exists, but only under the type stored in small letters.
  EXPECT_FALSE(platform.Resource({0, "FILES"}, 1002).has_value());
  ASSERT_TRUE(platform.Resource({0, "files"}, 1000).has_value());
  EXPECT_EQ(platform.Resource({0, "files"}, 1000)->bytes.front(), 3);
  // Type and id have to match together: 1000 belongs to FILES and not to type 10.
  EXPECT_FALSE(platform.Resource({10, {}}, 1000).has_value());
  EXPECT_FALSE(platform.Resource({0, "FILES"}, 502).has_value());
}

// A FILETIME counts steps of 100 ns from the start of 1601, Unix time counts from 1970. The
// distance is 11644473600 seconds, or 116444736000000000 steps.
struct TimeCase {
  std::uint64_t filetime;
  std::int64_t seconds;
  std::int64_t nanoseconds;
};

void PrintTo(const TimeCase& c, std::ostream* os) {
  *os << c.filetime << " is " << c.seconds << " s " << c.nanoseconds << " ns";
}

class FiletimeConversion : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FiletimeConversion, GoesBothWays) {
  const UnixTime t = FiletimeToUnix(GetParam().filetime);
  EXPECT_EQ(t.seconds, GetParam().seconds);
  EXPECT_EQ(t.nanoseconds, GetParam().nanoseconds);
  // The way back must give the exact count, so no step may be lost to rounding.
  EXPECT_EQ(UnixToFiletime(t.seconds, t.nanoseconds), GetParam().filetime);
}

// One step before 1970 is -1 s and 999999900 ns, not 0 s and -100 ns: seconds are rounded down so
// that the nanoseconds stay from 0 to 999999900. Plain division would round towards zero and break
// this case. For 133444736000000000 the difference of 17000000000000000 steps, divided by ten
// million, gives 1700000000 s.
INSTANTIATE_TEST_SUITE_P(Times, FiletimeConversion,
                         ::testing::Values(TimeCase{116444736000000000ull, 0, 0},
                                           TimeCase{116444736000000001ull, 0, 100},
                                           TimeCase{133444736000000000ull, 1700000000, 0},
                                           TimeCase{116444735999999999ull, -1, 999999900},
                                           TimeCase{0, -11644473600, 0}));

}  // namespace
}  // namespace sfx::test
