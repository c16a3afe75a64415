// A small PE32 image made in code, with exactly the parts a test asks for: plain sections, an
// optional resource section (before or after another section), data after the sections, a COFF
// symbol table pointer into that data, and a certificate table at the end.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sfx::test {

// Builds the image front to back: fixed headers, then each section's table row and bytes, then the
// overlay and the certificate. A file offset and an RVA run side by side through the sections, and
// header fields that depend on them are filled in once the values are known. Tests set the fields,
// call Make, and only then read overlay_offset and resources_rva.
struct PeFixture {
  std::uint16_t machine = 0x014C;
  std::uint16_t magic = 0x010B;
  int plain_sections = 2;
  std::uint32_t file_alignment = 0x200;
  std::uint32_t section_alignment = 0x1000;
  // Changes only the stored count; the optional header keeps its size, and directory entries are
  // still written at their usual places.
  std::uint32_t directory_count = 16;
  // Called with the resource section's RVA; no resource section when unset.
  std::function<std::vector<std::uint8_t>(std::uint32_t rva)> resources;
  bool resources_last = true;         // else a ".reloc" section follows
  // Has an effect only when resources is set and resources_last is false, since no ".reloc"
  // section exists otherwise.
  bool relocation_directory = false;  // the base relocation directory entry names the ".reloc" data
  std::vector<std::uint8_t> overlay;
  std::optional<std::uint32_t> symbols_at;  // offset into overlay of the COFF symbol table
  std::vector<std::uint8_t> certificate;    // appended after the overlay, 8-aligned

  // Where the headers put things, filled by Make.
  std::uint32_t overlay_offset = 0;
  std::uint32_t resources_rva = 0;

  static constexpr std::uint32_t kPeOffset = 0x40;
  static constexpr std::uint32_t kCoff = kPeOffset + 4;
  static constexpr std::uint32_t kOptional = kCoff + 20;
  static constexpr std::uint32_t kOptionalSize = 0xE0;
  static constexpr std::uint32_t kSectionTable = kOptional + kOptionalSize;
  // The section table starts at 0x138, which leaves 200 bytes here, enough for five 40-byte rows;
  // a sixth row would land in the first section's data.
  static constexpr std::uint32_t kHeaders = 0x200;

  std::vector<std::uint8_t> Make() {
    struct Sec {
      const char* name;
      std::vector<std::uint8_t> data;
      std::uint32_t characteristics;
      bool resources;
    };
    std::vector<Sec> secs;
    for (int i = 0; i < plain_sections; ++i) {
      std::vector<std::uint8_t> data(100, static_cast<std::uint8_t>(0x90 + i));
      secs.push_back({i == 0 ? ".text" : ".data", data, i == 0 ? 0x60000020u : 0xC0000040u, false});
    }
    if (resources) secs.push_back({".rsrc", {}, 0x40000040u, true});
    if (resources && !resources_last)
      secs.push_back({".reloc", std::vector<std::uint8_t>(24, 0x11), 0x42000040u, false});

    std::vector<std::uint8_t> f(kHeaders, 0);
    auto u16 = [&](std::size_t at, std::uint32_t v) {
      f[at] = static_cast<std::uint8_t>(v);
      f[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    auto u32 = [&](std::size_t at, std::uint32_t v) {
      u16(at, v & 0xFFFF);
      u16(at + 2, v >> 16);
    };
    f[0] = 'M';
    f[1] = 'Z';
    u32(0x3C, kPeOffset);
    f[kPeOffset] = 'P';
    f[kPeOffset + 1] = 'E';
    u16(kCoff, machine);
    u16(kCoff + 2, static_cast<std::uint32_t>(secs.size()));
    u32(kCoff + 4, 0x12345678);
    u16(kCoff + 16, kOptionalSize);
    u16(kCoff + 18, 0x0102);
    u16(kOptional, magic);
    u32(kOptional + 16, 0x1000);  // entry point
    u32(kOptional + 28, 0x400000);
    u32(kOptional + 32, section_alignment);
    u32(kOptional + 36, file_alignment);
    u16(kOptional + 40, 4);
    u16(kOptional + 48, 4);
    u32(kOptional + 60, kHeaders);
    u16(kOptional + 68, 2);
    u32(kOptional + 72, 0x100000);
    u32(kOptional + 76, 0x1000);
    u32(kOptional + 80, 0x100000);
    u32(kOptional + 84, 0x1000);
    u32(kOptional + 92, directory_count);

    std::uint32_t rva = section_alignment;
    std::uint32_t raw = kHeaders;
    std::uint32_t initialized = 0;
    for (std::size_t i = 0; i < secs.size(); ++i) {
      Sec& s = secs[i];
      if (relocation_directory && std::string(s.name) == ".reloc") {
        // The entry starts 4 bytes into the section and covers 16 of its 24 bytes, so its bounds
        // differ from the section's own.
        u32(kOptional + 96 + 8 * 5, rva + 4);
        u32(kOptional + 96 + 8 * 5 + 4, 16);
      }
      if (s.resources) {
        resources_rva = rva;
        // The data can be made only now: resource data entries hold RVAs, and this section's RVA
        // depends on the sizes of those before it.
        s.data = resources(rva);
        u32(kOptional + 96 + 8 * 2, rva);
        u32(kOptional + 96 + 8 * 2 + 4, static_cast<std::uint32_t>(s.data.size()));
      }
      // Rounded up to the file alignment, while the row's virtual size keeps the exact length: 100
      // bytes take 0x200 in the file by default.
      const std::uint32_t raw_size =
          static_cast<std::uint32_t>((s.data.size() + file_alignment - 1) / file_alignment * file_alignment);
      const std::size_t h = kSectionTable + 40 * i;
      for (int c = 0; c < 8 && s.name[c] != 0; ++c)
        f[h + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(s.name[c]);
      u32(h + 8, static_cast<std::uint32_t>(s.data.size()));
      u32(h + 12, rva);
      u32(h + 16, raw_size);
      u32(h + 20, raw);
      u32(h + 36, s.characteristics);
      // Bit 0x40 marks initialized data, so ".text" is left out of this sum.
      if ((s.characteristics & 0x40) != 0) initialized += raw_size;
      f.resize(raw + raw_size, 0);
      std::copy(s.data.begin(), s.data.end(), f.begin() + raw);
      raw += raw_size;
      // Memory advances by the section alignment, apart from the file offset: the same 100 bytes
      // move rva by 0x1000 but raw by 0x200.
      rva += (static_cast<std::uint32_t>(s.data.size()) + section_alignment - 1) / section_alignment *
             section_alignment;
    }
    u32(kOptional + 8, initialized);
    // After the last section rva is already a multiple of the section alignment, as the image size
    // must be.
    u32(kOptional + 56, rva);
    overlay_offset = raw;
    f.insert(f.end(), overlay.begin(), overlay.end());
    if (symbols_at) {
      // The header wants an offset from the start of the file, so the overlay's start is added.
      u32(kCoff + 8, overlay_offset + *symbols_at);
      u32(kCoff + 12, 1);
    }
    if (!certificate.empty()) {
      // Padding comes before the offset is stored: with the default sections and a 5-byte overlay
      // the file ends at 0x605, and the certificate goes to 0x608. Unlike the other directories,
      // this one holds a file offset, not an RVA.
      f.resize((f.size() + 7) / 8 * 8, 0);
      u32(kOptional + 96 + 8 * 4, static_cast<std::uint32_t>(f.size()));
      u32(kOptional + 96 + 8 * 4 + 4, static_cast<std::uint32_t>(certificate.size()));
      f.insert(f.end(), certificate.begin(), certificate.end());
    }
    return f;
  }
};

}  // namespace sfx::test
