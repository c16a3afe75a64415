#include "package/name_rule.h"

#include <gtest/gtest.h>

#include "support/exception_message.h"
#include "support/printing.h"

namespace sfx::test {
namespace {

struct NameCase {
  std::string name;
  bool safe;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << Quoted(c.name) << (c.safe ? " is safe" : " is refused");
}

class EntryNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryNameTest, RefusesNamesThatLeaveTheFolder) {
  const NameCase& c = GetParam();
  EXPECT_EQ(IsSafeEntryName(c.name), c.safe);
  if (c.safe) {
    EXPECT_NO_THROW(CheckEntryName(c.name));
  } else {
    EXPECT_EQ(MessageOf([&] { CheckEntryName(c.name); }), "Invalid file name in package: " + c.name)
        << "accepted " << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Safe, EntryNameTest,
                         ::testing::Values(NameCase{"setup.exe", true}, NameCase{"SETUP.EXE", true},
                                           NameCase{"A\\B\\F.DAT", true}, NameCase{"A/B.txt", true},
                                           NameCase{".profile", true}, NameCase{"a..b", true},
                                           NameCase{"...x", true}, NameCase{"x.", true},
                                           NameCase{" x ", true}, NameCase{"with blank.txt", true},
                                           NameCase{"\xE4\xF6\xFC.txt", true}));

INSTANTIATE_TEST_SUITE_P(Unsafe, EntryNameTest,
                         ::testing::Values(NameCase{"", false}, NameCase{"\\Windows\\x.dll", false},
                                           NameCase{"/etc/x", false}, NameCase{"C:x.exe", false},
                                           NameCase{"C:\\x.exe", false}, NameCase{"file.txt:stream", false},
                                           NameCase{"..", false}, NameCase{".", false},
                                           NameCase{"..\\x.exe", false}, NameCase{"A\\..\\..\\x.exe", false},
                                           NameCase{"A/../x", false}, NameCase{"A\\\\B", false},
                                           NameCase{"A\\", false}, NameCase{"A/", false},
                                           NameCase{". .\\x", false}, NameCase{"A\\ \\x", false},
                                           NameCase{"A\\...", false}));

}  // namespace
}  // namespace sfx::test
