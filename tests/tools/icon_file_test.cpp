// Reading icon files and writing icon group resources: every image found with its directory
// fields and bytes, and damaged files refused with a message naming the damage.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "platform/exception.h"
#include "support/bytes.h"
#include "support/exception_message.h"
#include "support/icon_fixture.h"
#include "tools/sfxpack/icon_file.h"
#include "tools/sfxpack/pe_image.h"

namespace sfx::test {
namespace {

using namespace pack;

// The images are used twice: IconFixture::File builds the input from them, and the test then
// compares what ReadIconFile returns against them.
struct ReadCase {
  const char* name;
  std::vector<IconFixture::Image> images;
};

// GoogleTest finds this overload by the argument's type and uses it in failure output; without it
// the case would be dumped as raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IconRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IconRead, FindsEveryImageWithItsFieldsAndBytes) {
  const auto& given = GetParam().images;
  const Bytes file = IconFixture::File(given);
  const std::vector<IconImage> images = ReadIconFile(file);
  // The loop indexes images by the size of given, so a wrong count has to end the test here.
  ASSERT_EQ(images.size(), given.size());
  for (std::size_t i = 0; i < given.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(images[i].width, given[i].width);
    EXPECT_EQ(images[i].height, given[i].height);
    EXPECT_EQ(images[i].bit_count, given[i].bit_count);
    EXPECT_EQ(images[i].planes, 1);
    EXPECT_EQ(Bytes(images[i].bytes.begin(), images[i].bytes.end()), given[i].bytes);
    // A PNG signature has 'P' as its second byte. A bitmap starts with its header size in
    // little-endian order, so for any size below 256 that byte is 0.
    EXPECT_EQ(images[i].png, given[i].bytes[1] == 'P');
  }
}

// A directory entry has one byte for each dimension, and the format writes 256 as 0, so
// BigDibAndPng checks that such a size comes back as 256. The name function's results must be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, IconRead,
    ::testing::Values(ReadCase{"SampleSet", IconFixture::Sample()},
                      ReadCase{"OneDib", {IconFixture::Dib(32, 32, 32)}},
                      ReadCase{"OnePng", {IconFixture::Png(48, 48)}},
                      ReadCase{"PalettedSizes", {IconFixture::Dib(16, 16, 1), IconFixture::Dib(24, 24, 8)}},
                      ReadCase{"BigDibAndPng", {IconFixture::Dib(256, 256, 32), IconFixture::Png(64, 64)}}),
    [](const auto& info) { return std::string(info.param.name); });

// One way to spoil the sample file: apply edits its bytes in place, and message is the part of the
// refusal that tells this damage from the others.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
  const char* message;
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.name; }

// Offsets into the sample file: its directory entries and the first bytes of its images.
constexpr std::size_t kEntry = IconFixture::kEntry;
constexpr std::size_t kEntrySize = IconFixture::kEntrySize;
// Reads the image's position from bytes 12 to 15 of its directory entry, so call it before
// changing that field. The index counts from 0 while the messages count from 1: index 1 is "image
// 2".
std::size_t ImageOffset(const Bytes& f, std::size_t index) {
  return pe::LoadU32(f, kEntry + kEntrySize * index + 12);
}
constexpr std::size_t kPng = 3;  // the sample's PNG image

class IconRefusal : public ::testing::TestWithParam<Damage> {};

// Each case damages a freshly built file. The prefix must open the message, while the case's own
// text may stand anywhere after it.
TEST_P(IconRefusal, NamesTheDamage) {
  Bytes file = IconFixture::File(IconFixture::Sample());
  GetParam().apply(file);
  const std::string message = MessageOf([&] { ReadIconFile(file); });
  EXPECT_TRUE(message.starts_with("damaged icon file: ")) << message;
  EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
}

// Each edit has to get past the checks for other damage to reach its own message. In a PNG the
// first chunk's length is at byte 8, its type at 12 and its data at 16. Setting byte 8 to 0x7F
// makes the big-endian length exceed two billion; changing byte 12 or 16 breaks the CRC, which
// covers type and data, so PngWithoutIhdr also expects the CRC message.
INSTANTIATE_TEST_SUITE_P(
    Files, IconRefusal,
    ::testing::Values(
        Damage{"Empty", [](Bytes& f) { f.clear(); }, "no icon file header"},
        Damage{"Bitmap", [](Bytes& f) { f = {'B', 'M', 0, 0, 0, 0, 0, 0}; }, "no icon file header"},
        Damage{"Cursor", [](Bytes& f) { pe::StoreU16(f, 2, 2); }, "a cursor file"},
        Damage{"NoImages", [](Bytes& f) { pe::StoreU16(f, 4, 0); }, "no images"},
        Damage{"DirectoryPastEnd", [](Bytes& f) { pe::StoreU16(f, 4, 0xFFFF); }, "directory runs past"},
        Damage{"Truncated", [](Bytes& f) { f.erase(f.end() - 10, f.end()); },
               "image 4 lies outside the file"},
        Damage{"OffsetIntoDirectory", [](Bytes& f) { pe::StoreU32(f, kEntry + 12, 8); },
               "image 1 lies outside the file"},
        Damage{"ZeroSize", [](Bytes& f) { pe::StoreU32(f, kEntry + kEntrySize + 8, 0); },
               "image 2 lies outside the file"},
        Damage{"SameImageTwice",
               [](Bytes& f) { std::copy_n(f.begin() + kEntry, kEntrySize, f.begin() + kEntry + kEntrySize); },
               "two images share bytes"},
        Damage{"SharedBytes",
               [](Bytes& f) {
                 // Image 1's size grows over image 2's bytes, which stay valid.
                 pe::StoreU32(f, kEntry + 8, pe::LoadU32(f, kEntry + 8) + 64);
               },
               "two images share bytes"},
        Damage{"WrongSizeInDirectory", [](Bytes& f) { f[kEntry + kEntrySize] = 33; },
               "image 2 is 32x32 pixels, its directory entry says 33x32"},
        Damage{"PngSizeDiffers", [](Bytes& f) { f[kEntry + kEntrySize * kPng] = 128; },
               "image 4 is 256x256 pixels, its directory entry says 128x256"},
        Damage{"PngChunkCrc", [](Bytes& f) { f[ImageOffset(f, kPng) + 16] ^= 1; }, "fails its CRC check"},
        Damage{"PngChunkPastEnd", [](Bytes& f) { f[ImageOffset(f, kPng) + 8] = 0x7F; },
               "runs past the image's end"},
        Damage{"PngWithoutIend",
               [](Bytes& f) {
                 const std::size_t entry = kEntry + kEntrySize * kPng + 8;
                 // An IEND chunk is 12 bytes: length, type and CRC with no data. The entry's size
                 // must shrink along with the file, or the image would be refused as lying outside
                 // it, as in Truncated.
                 pe::StoreU32(f, entry, pe::LoadU32(f, entry) - 12);
                 // Cutting the end of the file removes the right chunk because the PNG is the last
                 // image stored in it.
                 f.erase(f.end() - 12, f.end());
               },
               "ends without an IEND chunk"},
        Damage{"PngWithoutIhdr", [](Bytes& f) { f[ImageOffset(f, kPng) + 12] = 'X'; }, "fails its CRC check"},
        Damage{"DibHeaderSize", [](Bytes& f) { pe::StoreU32(f, ImageOffset(f, 0), 12); },
               "image 1: the bitmap header size is wrong"},
        Damage{"DibOddHeight", [](Bytes& f) { pe::StoreU32(f, ImageOffset(f, 0) + 8, 31); },
               "image 1: the bitmap's size is not that of an icon"},
        Damage{"DibBitCount", [](Bytes& f) { pe::StoreU16(f, ImageOffset(f, 1) + 14, 3); },
               "image 2: the bitmap's planes or bit count are wrong"},
        Damage{"DibCompressed", [](Bytes& f) { pe::StoreU32(f, ImageOffset(f, 1) + 16, 1); },
               "image 2: the bitmap is compressed"},
        Damage{"DibTooWide",
               [](Bytes& f) {
                 // Doubling the width from 32 to 64 makes the header ask for more pixels than the
                 // image holds. The directory entry is changed to match, so a size mismatch cannot
                 // be the reason for the refusal.
                 pe::StoreU32(f, ImageOffset(f, 1) + 4, 64);
                 f[kEntry + kEntrySize] = 64;
               },
               "image 2: the bitmap's pixels are cut short"},
        Damage{"DibPaletteTooLarge", [](Bytes& f) { pe::StoreU32(f, ImageOffset(f, 2) + 32, 100000); },
               "image 3: the bitmap's pixels are cut short"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GroupIcon, ListsEveryImageUnderItsId) {
  const Bytes file = IconFixture::File(IconFixture::Sample());
  const std::vector<IconImage> images = ReadIconFile(file);
  // The jump from 9 to 12 shows that the ids are taken from the list and not counted up from the
  // first one.
  const std::vector<std::uint16_t> ids = {7, 8, 9, 12};
  const Bytes group = GroupIconBytes(images, ids);
  // The header takes 6 bytes and each of the four entries 14, so 62 in all. The reads below depend
  // on this size.
  ASSERT_EQ(group.size(), 6u + 14u * 4u);
  EXPECT_EQ(pe::LoadU16(group, 0), 0);
  EXPECT_EQ(pe::LoadU16(group, 2), 1);
  EXPECT_EQ(pe::LoadU16(group, 4), 4);
  // File entries are 16 bytes and end in a 4-byte offset; group entries are 14 and end in a 2-byte
  // id. For i = 1, group bytes 20 to 31 must equal file bytes 22 to 33, and the id is at byte 32.
  for (std::size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    // The first 12 bytes repeat the file's directory entry; the id takes the offset's place.
    EXPECT_EQ(Bytes(group.begin() + 6 + 14 * i, group.begin() + 18 + 14 * i),
              Bytes(file.begin() + 6 + 16 * i, file.begin() + 18 + 16 * i));
    EXPECT_EQ(pe::LoadU16(group, 6 + 14 * i + 12), ids[i]);
  }
  EXPECT_EQ(GroupIconIds(group), ids);
}

TEST(GroupIcon, RefusesADamagedGroup) {
  // Three bytes cannot hold the 6-byte header.
  EXPECT_EQ(MessageOf([] { GroupIconIds(Bytes{0, 0, 1}); }), "damaged icon group resource: no group header");
  // Here the header is complete but counts 2 entries, which would need 6 + 2 * 14 = 34 bytes where
  // there are 6.
  EXPECT_EQ(MessageOf([] {
              GroupIconIds(Bytes{0, 0, 1, 0, 2, 0});
            }),
            "damaged icon group resource: the entries run past its end");
}

}  // namespace
}  // namespace sfx::test
