// Windows icon files (.ico) and the two resources that carry an icon inside an executable: one
// RT_ICON per image and an RT_GROUP_ICON directory that lists them by resource id.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace sfx::pack {

// One image of an icon file, with the directory fields that the group resource repeats.
struct IconImage {
  std::uint32_t width = 0;  // in pixels, 1 to 256
  std::uint32_t height = 0;
  std::uint8_t color_count = 0;
  std::uint16_t planes = 0;
  std::uint16_t bit_count = 0;
  bool png = false;                     // a PNG stream, else a DIB (BITMAPINFOHEADER, XOR and AND masks)
  std::span<const std::uint8_t> bytes;  // the image as stored, in the file's bytes
};

// The images of an icon file, in the file's order. Raises an Exception beginning "damaged icon
// file: " for anything that is not a well-formed icon file: a wrong header, a directory or image
// outside the file, overlapping images, a PNG image with broken chunks or a size other than its
// directory entry says, a DIB image whose header or pixel data does not fit.
std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> file);

// The RT_GROUP_ICON resource listing images under the resource ids given, one id per image.
std::vector<std::uint8_t> GroupIconBytes(std::span<const IconImage> images,
                                         std::span<const std::uint16_t> ids);

// The resource ids that a group icon resource lists; raises on a damaged group resource.
std::vector<std::uint16_t> GroupIconIds(std::span<const std::uint8_t> group);

}  // namespace sfx::pack
