#include "tools/sfxpack/icon_file.h"

#include <algorithm>
#include <array>
#include <string>

#include "compression/crc32.h"
#include "platform/exception.h"
#include "tools/sfxpack/pe_image.h"

namespace sfx::pack {

namespace {

// ICONDIR and GRPICONDIR: reserved, type, count (16 bits each).
constexpr std::size_t kDirHeaderSize = 6;
constexpr std::size_t kDirType = 2;
constexpr std::size_t kDirCount = 4;
constexpr std::uint16_t kTypeIcon = 1;
// Known here only so that ReadIconFile can refuse a cursor file, which has the same header layout,
// with a clearer message.
constexpr std::uint16_t kTypeCursor = 2;
// ICONDIRENTRY (file) and GRPICONDIRENTRY (resource) share their first 12 bytes: width, height,
// colour count, reserved (bytes), planes, bit count (16 bits), image size (32 bits).
constexpr std::size_t kFileEntrySize = 16;
// Two bytes shorter than a file entry: a 16-bit resource id replaces the 32-bit file offset at
// byte 12.
constexpr std::size_t kGroupEntrySize = 14;
constexpr std::size_t kEntryWidth = 0;
constexpr std::size_t kEntryHeight = 1;
constexpr std::size_t kEntryColors = 2;
constexpr std::size_t kEntryPlanes = 4;
constexpr std::size_t kEntryBitCount = 6;
constexpr std::size_t kEntryBytes = 8;
constexpr std::size_t kFileEntryOffset = 12;
constexpr std::size_t kGroupEntryId = 12;

// PNG: signature, then chunks of length (big-endian), type, data, CRC-32 of type and data.
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Length, type and CRC take 4 bytes each, so a chunk without data is 12 bytes long.
constexpr std::size_t kChunkOverhead = 12;
constexpr std::size_t kIhdrSize = 13;

// BITMAPINFOHEADER fields.
constexpr std::size_t kBmpHeaderSize = 40;
constexpr std::size_t kBmpWidth = 4;
constexpr std::size_t kBmpHeight = 8;
constexpr std::size_t kBmpPlanes = 12;
constexpr std::size_t kBmpBitCount = 14;
constexpr std::size_t kBmpCompression = 16;
constexpr std::size_t kBmpColorsUsed = 32;
constexpr std::uint32_t kBiRgb = 0;

constexpr std::uint32_t kMaxSide = 256;

[[noreturn]] void Damaged(const std::string& what) { throw Exception("damaged icon file: " + what); }

std::uint32_t LoadBigU32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

// A directory byte of 0 stands for 256 pixels.
std::uint32_t Side(std::uint8_t field) { return field == 0 ? kMaxSide : field; }

std::string Name(std::size_t index) { return "image " + std::to_string(index + 1); }

// Walks the chunks up to IEND, checking each one's bounds and CRC; returns IHDR's width and height.
std::pair<std::uint32_t, std::uint32_t> CheckPng(std::span<const std::uint8_t> png, const std::string& name) {
  std::size_t at = kPngSignature.size();
  std::pair<std::uint32_t, std::uint32_t> size{0, 0};
  bool first = true;
  for (;;) {
    if (png.size() - at < kChunkOverhead) Damaged(name + ": the PNG image ends without an IEND chunk");
    const std::uint32_t length = LoadBigU32(png, at);
    if (length > png.size() - at - kChunkOverhead) Damaged(name + ": a PNG chunk runs past the image's end");
    const auto type = png.subspan(at + 4, 4);
    const auto data = png.subspan(at + 8, length);
    if (pk::Crc32Of(png.subspan(at + 4, 4 + std::size_t{length})) != LoadBigU32(png, at + 8 + length))
      Damaged(name + ": a PNG chunk fails its CRC check");
    const std::string kind(type.begin(), type.end());
    if (first) {
      if (kind != "IHDR" || length != kIhdrSize) Damaged(name + ": the PNG image does not begin with IHDR");
      size = {LoadBigU32(data, 0), LoadBigU32(data, 4)};
      first = false;
    }
    at += kChunkOverhead + length;
    if (kind == "IEND") return size;
  }
}

// Raises unless the DIB's header and its XOR and AND masks fit bytes; returns width and height.
std::pair<std::uint32_t, std::uint32_t> CheckDib(std::span<const std::uint8_t> dib, const std::string& name) {
  if (dib.size() < kBmpHeaderSize) Damaged(name + ": the bitmap header is cut short");
  const std::uint32_t header = pe::LoadU32(dib, 0);
  // The header may be longer than 40 bytes, as later header versions append fields; palette and
  // masks are counted from the size it states.
  if (header < kBmpHeaderSize || header > dib.size()) Damaged(name + ": the bitmap header size is wrong");
  // Width and height are read as signed, so that a negative height, which marks a top-down bitmap,
  // is refused below along with zero.
  const auto width = static_cast<std::int32_t>(pe::LoadU32(dib, kBmpWidth));
  const auto height = static_cast<std::int32_t>(pe::LoadU32(dib, kBmpHeight));
  const std::uint16_t bits = pe::LoadU16(dib, kBmpBitCount);
  // An icon's DIB is as high as the XOR mask and the AND mask together.
  if (width <= 0 || width > static_cast<std::int32_t>(kMaxSide) || height <= 0 || height % 2 != 0 ||
      height / 2 > static_cast<std::int32_t>(kMaxSide))
    Damaged(name + ": the bitmap's size is not that of an icon");
  if (pe::LoadU16(dib, kBmpPlanes) != 1 ||
      (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    Damaged(name + ": the bitmap's planes or bit count are wrong");
  if (pe::LoadU32(dib, kBmpCompression) != kBiRgb) Damaged(name + ": the bitmap is compressed");
  const std::uint64_t used = pe::LoadU32(dib, kBmpColorsUsed);
  // Up to 8 bits per pixel, a colour count of 0 means the full palette, such as 16 colours for 4
  // bits. At higher depths only a stated count takes up room.
  const std::uint64_t palette = bits <= 8 ? (used != 0 ? used : std::uint64_t{1} << bits) : used;
  const auto w = static_cast<std::uint64_t>(width);
  const auto h = static_cast<std::uint64_t>(height / 2);
  // Rows are padded to 32 bits. At 32x32 pixels and 4 bits, an XOR row is (128 + 31) / 32 * 4 = 16
  // bytes and an AND row is 4. With a 40-byte header and 16 colours of 4 bytes, the image needs 40
  // + 64 + 20 * 32 = 744 bytes.
  const std::uint64_t xor_stride = (w * bits + 31) / 32 * 4;
  const std::uint64_t and_stride = (w + 31) / 32 * 4;
  if (palette > 256 || header + 4 * palette + (xor_stride + and_stride) * h > dib.size())
    Damaged(name + ": the bitmap's pixels are cut short");
  // Half the stored height is returned, since the directory entry counts the visible rows only.
  return {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height / 2)};
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file) {
  if (file.size() < kDirHeaderSize || pe::LoadU16(file, 0) != 0) Damaged("no icon file header");
  const std::uint16_t type = pe::LoadU16(file, kDirType);
  if (type == kTypeCursor) Damaged("a cursor file, not an icon file");
  if (type != kTypeIcon) Damaged("no icon file header");
  const std::size_t count = pe::LoadU16(file, kDirCount);
  if (count == 0) Damaged("the file holds no images");
  // The 16-bit count bounds this at 6 + 16 * 65535 = 1048566, so it cannot overflow.
  const std::size_t directory_end = kDirHeaderSize + kFileEntrySize * count;
  if (directory_end > file.size()) Damaged("the image directory runs past the file's end");

  std::vector<IconImage> images;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (std::size_t i = 0; i < count; ++i) {
    const auto entry = file.subspan(kDirHeaderSize + kFileEntrySize * i, kFileEntrySize);
    const std::uint64_t size = pe::LoadU32(entry, kEntryBytes);
    const std::uint64_t offset = pe::LoadU32(entry, kFileEntryOffset);
    // Both fields are 32 bits wide and held in 64, so offset + size cannot wrap. An image may
    // start right at directory_end, which is 22 for a single entry.
    if (size == 0 || offset < directory_end || offset + size > file.size())
      Damaged(Name(i) + " lies outside the file");
    ranges.emplace_back(offset, offset + size);

    IconImage image;
    image.width = Side(entry[kEntryWidth]);
    image.height = Side(entry[kEntryHeight]);
    image.color_count = entry[kEntryColors];
    // Planes and bit count are taken as the directory states them; only the dimensions are
    // compared with the image itself.
    image.planes = pe::LoadU16(entry, kEntryPlanes);
    image.bit_count = pe::LoadU16(entry, kEntryBitCount);
    image.bytes = file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
    // The format is told by content, as the directory has no field for it. The length test comes
    // first because std::equal would read past the end of a shorter image.
    image.png = image.bytes.size() >= kPngSignature.size() &&
                std::equal(kPngSignature.begin(), kPngSignature.end(), image.bytes.begin());
    const auto [width, height] = image.png ? CheckPng(image.bytes, Name(i)) : CheckDib(image.bytes, Name(i));
    if (width != image.width || height != image.height)
      Damaged(Name(i) + " is " + std::to_string(width) + "x" + std::to_string(height) +
              " pixels, its directory entry says " + std::to_string(image.width) + "x" +
              std::to_string(image.height));
    images.push_back(image);
  }
  // Once sorted by start, any overlap shows up between neighbours, so one pass finds it. Ends are
  // exclusive: 22 to 100 followed by 100 to 150 passes, while two entries naming the same bytes
  // are refused.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) Damaged("two images share bytes");
  }
  return images;
}

std::vector<std::uint8_t> GroupIconBytes(std::span<const IconImage> images,
                                         std::span<const std::uint16_t> ids) {
  if (images.empty() || images.size() != ids.size() || images.size() > 0xFFFF)
    throw Exception("an icon group needs one id for each of 1 to 65535 images");
  // Zero-filled, so the reserved fields need no writes of their own.
  std::vector<std::uint8_t> out(kDirHeaderSize + kGroupEntrySize * images.size(), 0);
  const std::span<std::uint8_t> bytes(out);
  pe::StoreU16(bytes, kDirType, kTypeIcon);
  pe::StoreU16(bytes, kDirCount, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const IconImage& image = images[i];
    const auto entry = bytes.subspan(kDirHeaderSize + kGroupEntrySize * i, kGroupEntrySize);
    // The inverse of Side: 256 is stored as 0, and 1 to 255 stay as they are.
    entry[kEntryWidth] = static_cast<std::uint8_t>(image.width % kMaxSide);
    entry[kEntryHeight] = static_cast<std::uint8_t>(image.height % kMaxSide);
    entry[kEntryColors] = image.color_count;
    pe::StoreU16(entry, kEntryPlanes, image.planes);
    pe::StoreU16(entry, kEntryBitCount, image.bit_count);
    pe::StoreU32(entry, kEntryBytes, static_cast<std::uint32_t>(image.bytes.size()));
    pe::StoreU16(entry, kGroupEntryId, ids[i]);
  }
  return out;
}

std::vector<std::uint16_t> GroupIconIds(std::span<const std::uint8_t> group) {
  if (group.size() < kDirHeaderSize || pe::LoadU16(group, kDirType) != kTypeIcon)
    throw Exception("damaged icon group resource: no group header");
  const std::size_t count = pe::LoadU16(group, kDirCount);
  // A count of 0 passes and gives an empty list, and bytes beyond the last entry are ignored.
  if (kDirHeaderSize + kGroupEntrySize * count > group.size())
    throw Exception("damaged icon group resource: the entries run past its end");
  std::vector<std::uint16_t> ids;
  for (std::size_t i = 0; i < count; ++i)
    ids.push_back(pe::LoadU16(group, kDirHeaderSize + kGroupEntrySize * i + kGroupEntryId));
  return ids;
}

}  // namespace sfx::pack
