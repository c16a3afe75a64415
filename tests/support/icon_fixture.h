// Icon files made in code: DIB images (32-bit with alpha, or 4-bit with a palette) and PNG images
// (RGBA, stored deflate blocks), collected into an .ico with the directory the format asks for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compression/crc32.h"

namespace sfx::test {

class IconFixture {
 public:
  struct Image {
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t bit_count;
    std::vector<std::uint8_t> bytes;
  };

  // A width x height image in the DIB layout of icons (header, palette, XOR rows, AND rows).
  static Image Dib(std::uint32_t width, std::uint32_t height, std::uint16_t bits) {
    std::vector<std::uint8_t> b;
    U32(b, 40);
    U32(b, width);
    U32(b, height * 2);
    U16(b, 1);
    U16(b, bits);
    for (int i = 0; i < 6; ++i) U32(b, 0);
    if (bits <= 8) {
      for (std::uint32_t c = 0; c < (1u << bits); ++c) U32(b, c * 0x00101010u);
    }
    const std::uint32_t xor_stride = (width * bits + 31) / 32 * 4;
    const std::uint32_t and_stride = (width + 31) / 32 * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < xor_stride; ++x) b.push_back(static_cast<std::uint8_t>(x * 7 + y * 3));
    }
    b.insert(b.end(), std::size_t{and_stride} * height, 0);
    return {width, height, bits, b};
  }

  // A width x height RGBA PNG with a diagonal pattern.
  static Image Png(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> raw;
    for (std::uint32_t y = 0; y < height; ++y) {
      raw.push_back(0);  // filter: none
      for (std::uint32_t x = 0; x < width; ++x) {
        const bool on = (x + y) % 16 < 8;
        for (const std::uint8_t c :
             {std::uint8_t(on ? 0x20 : 0xE0), std::uint8_t(x), std::uint8_t(y), std::uint8_t(0xFF)})
          raw.push_back(c);
      }
    }
    // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
      const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
      z.push_back(at + n == raw.size() ? 1 : 0);
      U16(z, static_cast<std::uint32_t>(n));
      U16(z, static_cast<std::uint32_t>(~n & 0xFFFF));
      z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
               raw.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      if (n == 0) break;
    }
    std::uint32_t a = 1, s = 0;
    for (const std::uint8_t c : raw) {
      a = (a + c) % 65521;
      s = (s + a) % 65521;
    }
    Big32(z, s << 16 | a);

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    Big32(ihdr, width);
    Big32(ihdr, height);
    for (const std::uint8_t c : {8, 6, 0, 0, 0}) ihdr.push_back(c);  // 8-bit RGBA, no interlace
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    return {width, height, 32, png};
  }

  // The .ico file of the images, in order, their bytes after the directory.
  static std::vector<std::uint8_t> File(const std::vector<Image>& images) {
    std::vector<std::uint8_t> f;
    U16(f, 0);
    U16(f, 1);
    U16(f, static_cast<std::uint32_t>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (const Image& image : images) {
      f.push_back(static_cast<std::uint8_t>(image.width % 256));
      f.push_back(static_cast<std::uint8_t>(image.height % 256));
      f.push_back(image.bit_count < 8 ? static_cast<std::uint8_t>(1u << image.bit_count) : 0);
      f.push_back(0);
      U16(f, 1);
      U16(f, image.bit_count);
      U32(f, static_cast<std::uint32_t>(image.bytes.size()));
      U32(f, offset);
      offset += static_cast<std::uint32_t>(image.bytes.size());
    }
    for (const Image& image : images) f.insert(f.end(), image.bytes.begin(), image.bytes.end());
    return f;
  }

  // The usual set: 16 and 32 pixels as 32-bit DIBs, 48 pixels with 16 colours, 256 pixels as PNG.
  static std::vector<Image> Sample() {
    return {Dib(16, 16, 32), Dib(32, 32, 32), Dib(48, 48, 4), Png(256, 256)};
  }

  // Offsets in File's output.
  static constexpr std::size_t kEntry = 6;
  static constexpr std::size_t kEntrySize = 16;

 private:
  static void U16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static void U32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    U16(b, v & 0xFFFF);
    U16(b, v >> 16);
  }
  static void Big32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  static void Chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
    Big32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    unsigned size = static_cast<unsigned>(png.size() - start);
    unsigned crc = 0xFFFFFFFFu;
    Big32(png, ~pk::crc32(reinterpret_cast<const char*>(png.data() + start), &size, &crc));
  }
};

}  // namespace sfx::test
