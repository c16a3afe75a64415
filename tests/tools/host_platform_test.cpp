// The host platform: which Windows paths map below the extraction folder, resources by type, and
// FILETIME conversion.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "package/name_rule.h"
#include "platform/host/host_platform.h"
#include "support/printing.h"
#include "support/temp_dir.h"

namespace sfx::test {
namespace {

using namespace host;

struct PathCase {
  const char* windows;
  const char* host;  // nullptr: refused
};

void PrintTo(const PathCase& c, std::ostream* os) {
  *os << Quoted(c.windows) << (c.host == nullptr ? " is refused" : " maps");
}

class HostPathMapping : public ::testing::TestWithParam<PathCase> {};

TEST_P(HostPathMapping, MapsOnlyBelowTheRoot) {
  HostPlatform platform({}, "R", "/srv/out", IsSafeEntryName);
  const auto mapped = platform.HostPath(GetParam().windows);
  if (GetParam().host == nullptr) {
    EXPECT_FALSE(mapped.has_value()) << *mapped;
  } else {
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, GetParam().host);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, HostPathMapping,
    ::testing::Values(PathCase{"R", "/srv/out"}, PathCase{"R\\a.txt", "/srv/out/a.txt"},
                      PathCase{"R\\sub\\dir\\f", "/srv/out/sub/dir/f"}, PathCase{"R\\sub\\", "/srv/out/sub"},
                      PathCase{"R\\a/b", "/srv/out/a/b"}, PathCase{"R\\..\\x", nullptr},
                      PathCase{"R\\a\\..\\..\\x", nullptr}, PathCase{"R\\a\\. .\\x", nullptr},
                      PathCase{"R\\\\x", nullptr}, PathCase{"R\\C:x", nullptr}, PathCase{"R\\", nullptr},
                      PathCase{"Rx\\a", nullptr}, PathCase{"Q\\a", nullptr}, PathCase{"", nullptr}));

TEST(HostPlatform, NameConverterShapesEachPart) {
  HostPlatform platform({}, "R", "/o", IsSafeEntryName, [](std::string_view part) {
    std::string out(1, '<');
    out.append(part);
    out += '>';
    return out;
  });
  EXPECT_EQ(platform.HostPath("R\\a\\b"), "/o/<a>/<b>");
  HostPlatform slashing({}, "R", "/o", IsSafeEntryName, [](std::string_view) { return std::string("x/y"); });
  EXPECT_FALSE(slashing.HostPath("R\\a").has_value()) << "a converted part may not add a separator";
}

TEST(HostPlatform, RefusesToWriteThroughASymbolicLink) {
  const TempDir dir("sfx-host");
  const std::filesystem::path root = dir.path() / "root";
  const std::filesystem::path outside = dir.path() / "outside";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, root / "link");
  HostPlatform platform({}, "R", root.string(), IsSafeEntryName);
  EXPECT_FALSE(platform.HostPath("R\\link\\f").has_value());
  EXPECT_EQ(platform.CreateOutputFile("R\\link\\f"), nullptr);
  std::filesystem::create_symlink(outside / "target", root / "file-link");
  EXPECT_EQ(platform.CreateOutputFile("R\\file-link"), nullptr) << "the last part is not followed either";
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  ASSERT_TRUE(platform.MakeDirectory("R\\made\\"));
  auto file = platform.CreateOutputFile("R\\made\\f.txt");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Write("abc", 3), 3);
  file.reset();
  EXPECT_EQ(std::filesystem::file_size(root / "made" / "f.txt"), 3u);
}

TEST(HostPlatform, ServesResourcesByTypeIdOrNameWithoutLetterCase) {
  static const std::uint8_t a[] = {1}, b[] = {2}, c[] = {3};
  HostPlatform platform({{10, "", 502, a}, {0, "files", 1002, b}, {0, "FILES", 1000, c}, {10, "", 1001, a}},
                        "R", "/o", IsSafeEntryName);
  EXPECT_EQ(platform.ResourceIds({0, "FILES"}), (std::vector<std::uint16_t>{1000, 1002}));
  EXPECT_EQ(platform.ResourceIds({10, {}}), (std::vector<std::uint16_t>{502, 1001}));
  ASSERT_TRUE(platform.Resource({0, "FILES"}, 1002).has_value());
  EXPECT_EQ(platform.Resource({0, "FILES"}, 1002)->front(), 2);
  EXPECT_FALSE(platform.Resource({10, {}}, 1000).has_value());
  EXPECT_FALSE(platform.Resource({0, "FILES"}, 502).has_value());
}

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
  EXPECT_EQ(UnixToFiletime(t.seconds, t.nanoseconds), GetParam().filetime);
}

INSTANTIATE_TEST_SUITE_P(Times, FiletimeConversion,
                         ::testing::Values(TimeCase{116444736000000000ull, 0, 0},
                                           TimeCase{116444736000000001ull, 0, 100},
                                           TimeCase{133444736000000000ull, 1700000000, 0},
                                           TimeCase{116444735999999999ull, -1, 999999900},
                                           TimeCase{0, -11644473600, 0}));

}  // namespace
}  // namespace sfx::test
