// The stored names a message suggests for a mistyped one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tools/sfxpack/closest_names.h"

namespace sfx::test {
namespace {

// Checks which stored names ClosestNames offers for a wanted one, and in what order. Each case
// hands its list to the one parameterised test, which asks for three names and compares the whole
// result, so order and length both count. With fewer than three names stored, poor matches come
// back too, as readme.txt does for SETUP.EXE.
struct ClosestCase {
  const char* what;
  std::string wanted;
  std::vector<std::string> names;
  std::vector<std::string> closest;  // the first three
};

void PrintTo(const ClosestCase& c, std::ostream* os) { *os << c.what; }

class ClosestNamesTest : public testing::TestWithParam<ClosestCase> {};

TEST_P(ClosestNamesTest, ComeFirst) {
  EXPECT_EQ(pack::ClosestNames(GetParam().wanted, GetParam().names, 3), GetParam().closest);
}

// In the tie case four names rank equally against x, and the first three come back as stored,
// unsorted, without d.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClosestNamesTest,
    testing::Values(ClosestCase{"letter case does not count",
                                "SETUP.EXE",
                                {"readme.txt", "setup.exe"},
                                {"setup.exe", "readme.txt"}},
                    ClosestCase{"one letter off beats two",
                                "setpu.exe",
                                {"install.exe", "setup.exe", "setup.ex"},
                                {"setup.exe", "setup.ex", "install.exe"}},
                    ClosestCase{"a path typed finds the name in a folder by its last part",
                                "dist/bin/setup.exe",
                                {"a.txt", "bin\\setup.exe"},
                                {"bin\\setup.exe", "a.txt"}},
                    ClosestCase{"ties keep their order", "x", {"b", "a", "c", "d"}, {"b", "a", "c"}},
                    ClosestCase{"no names, no suggestion", "setup.exe", {}, {}}));

}  // namespace
}  // namespace sfx::test
