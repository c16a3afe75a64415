// What list reads back of the publisher: the version resource as the writer made it, damaged ones
// reported instead of raised, the main icon's sizes and the certificate table.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/pe_fixture.h"
#include "tools/sfxpack/publisher_identity.h"
#include "tools/sfxpack/version_info.h"

namespace sfx::test {
namespace {

using namespace pack;
using pe::ResourceKey;

pe::ResourceTree TreeWith(std::uint32_t type, const std::vector<std::uint8_t>& bytes) {
  pe::ResourceTree tree;
  tree[ResourceKey::Id(type)][ResourceKey::Id(1)][ResourceKey::Id(0x409)] = {bytes, 0};
  return tree;
}

std::vector<std::uint8_t> WrittenVersion() {
  VersionInfo info;
  info.file_version = ParseVersion("2.1.0.7", "");
  info.product_version = ParseVersion("3", "");
  info.strings = {{"CompanyName", "Ex\xC3\xA4mple"}, {"Comments", "G clef \xF0\x9D\x84\x9E"}, {"Empty", ""}};
  return VersionInfoBytes(info);
}

TEST(PublisherIdentityTest, ReadsTheVersionResourceAsWritten) {
  const std::vector<std::uint8_t> bytes = WrittenVersion();
  const std::vector<std::uint8_t> image = PeFixture{}.Make();
  const PublisherIdentity identity = ReadIdentity(pe::Image::Parse(image), TreeWith(pe::kRtVersion, bytes));
  ASSERT_TRUE(identity.version);
  EXPECT_EQ(identity.version->damage, "");
  EXPECT_EQ(identity.version->file_version, "2.1.0.7");
  EXPECT_EQ(identity.version->product_version, "3.0.0.0");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", "Ex\xC3\xA4mple"}, {"Comments", "G clef \xF0\x9D\x84\x9E"}, {"Empty", ""}};
  EXPECT_EQ(identity.version->strings, expected);
  EXPECT_EQ(identity.signature_size, 0u);
  EXPECT_FALSE(identity.level);
}

// Damaged version resources: each is shown as damaged, never raised, never read past its end.
struct DamagedVersionCase {
  const char* what;
  std::size_t keep;                     // bytes of the written resource kept
  std::optional<std::size_t> patch_at;  // where a 16-bit value is written over it
  std::uint16_t patch = 0;
  const char* damage;
};

void PrintTo(const DamagedVersionCase& c, std::ostream* os) { *os << c.what; }

class DamagedVersion : public testing::TestWithParam<DamagedVersionCase> {};

TEST_P(DamagedVersion, IsShownAsDamaged) {
  std::vector<std::uint8_t> bytes = WrittenVersion();
  bytes.resize(std::min(bytes.size(), GetParam().keep));
  if (const auto at = GetParam().patch_at) {
    ASSERT_LE(*at + 2, bytes.size());
    bytes[*at] = static_cast<std::uint8_t>(GetParam().patch);
    bytes[*at + 1] = static_cast<std::uint8_t>(GetParam().patch >> 8);
  }
  const std::vector<std::uint8_t> image = PeFixture{}.Make();
  const PublisherIdentity identity = ReadIdentity(pe::Image::Parse(image), TreeWith(pe::kRtVersion, bytes));
  ASSERT_TRUE(identity.version);
  EXPECT_EQ(identity.version->damage, GetParam().damage);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedVersion,
    testing::Values(DamagedVersionCase{"four bytes", 4, std::nullopt, 0, "a block is cut short"},
                    DamagedVersionCase{"its length past the end", 100, std::nullopt, 0,
                                       "a block's length lies outside the resource"},
                    DamagedVersionCase{"a name without an end", 0xFFFF, 0, 20, "a block's name has no end"},
                    DamagedVersionCase{"a value longer than the block", 0xFFFF, 2, 0x7000,
                                       "a block's value lies outside it"},
                    DamagedVersionCase{"no fixed part", 0xFFFF, 2, 0, "it has no fixed part"}));

TEST(PublisherIdentityTest, ReadsTheIconSizesAndACutGroup) {
  // A group of two images: 16x16 at 8 bits and 256x256 (stored as 0) at 32 bits.
  std::vector<std::uint8_t> group = {0, 0, 1, 0, 2, 0};
  for (const auto& [side, bits] : {std::pair{16, 8}, std::pair{0, 32}}) {
    const std::uint8_t entry[14] = {static_cast<std::uint8_t>(side),
                                    static_cast<std::uint8_t>(side),
                                    0,
                                    0,
                                    1,
                                    0,
                                    static_cast<std::uint8_t>(bits),
                                    0,
                                    0,
                                    1,
                                    0,
                                    0,
                                    1,
                                    0};
    group.insert(group.end(), entry, entry + 14);
  }
  const std::vector<std::uint8_t> image = PeFixture{}.Make();
  const PublisherIdentity identity = ReadIdentity(pe::Image::Parse(image), TreeWith(pe::kRtGroupIcon, group));
  ASSERT_EQ(identity.icon.size(), 2u);
  EXPECT_EQ(identity.icon[0].width, 16u);
  EXPECT_EQ(identity.icon[0].bits, 8u);
  EXPECT_EQ(identity.icon[1].width, 256u);
  EXPECT_EQ(identity.icon[1].height, 256u);
  EXPECT_EQ(identity.icon[1].bits, 32u);

  group.resize(group.size() - 1);
  const PublisherIdentity cut = ReadIdentity(pe::Image::Parse(image), TreeWith(pe::kRtGroupIcon, group));
  EXPECT_TRUE(cut.icon.empty());
  EXPECT_EQ(cut.icon_damage, "the icon group is cut short");
}

TEST(PublisherIdentityTest, TellsASignedImage) {
  PeFixture fixture;
  fixture.certificate.assign(64, 0x30);
  const std::vector<std::uint8_t> image = fixture.Make();
  EXPECT_EQ(ReadIdentity(pe::Image::Parse(image), {}).signature_size, 64u);
}

}  // namespace
}  // namespace sfx::test
