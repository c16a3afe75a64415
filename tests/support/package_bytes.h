// Bytes of package resources for tests: embedded file entries and small compressed streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compression/crc32.h"
#include "package/format.h"

namespace sfx::test {

// Name, NUL, the time stamp low byte first, payload.
inline std::string Entry(std::string_view name, std::uint64_t time, std::string_view payload = {}) {
  std::string bytes(name);
  bytes += '\0';
  for (int i = 0; i < 8; ++i) bytes += static_cast<char>((time >> (8 * i)) & 0xFF);
  bytes += payload;
  return bytes;
}

// A binary-mode stream with a 4096-byte dictionary that stores every byte as a literal, with or
// without its end marker.
inline std::string LiteralStream(std::string_view data, bool end_marker = true) {
  std::string out = {'\x00', '\x06'};
  std::uint32_t accumulator = 0;
  int count = 0;
  auto put = [&](std::uint32_t value, int bits) {
    accumulator |= value << count;
    count += bits;
    while (count >= 8) {
      out += static_cast<char>(accumulator & 0xFF);
      accumulator >>= 8;
      count -= 8;
    }
  };
  for (const char c : data) {
    put(0, 1);
    put(static_cast<unsigned char>(c), 8);
  }
  if (end_marker) {
    put(1, 1);
    put(0, 7);     // length symbol 15
    put(0xFF, 8);  // extra value 255
  }
  if (count > 0) put(0, 8 - count);
  return out;
}

// One file as a content table lists it: its identifier and its contents once extracted.
struct ListedFile {
  std::uint16_t id;
  std::string_view contents;
};

// The bytes of a content table listing files in code_page.
inline std::string TableBytes(std::uint32_t code_page, const std::vector<ListedFile>& files) {
  ContentTable table;
  table.code_page = code_page;
  for (const ListedFile& file : files) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.contents.data());
    table.entries.push_back({file.id, pk::Crc32Of({bytes, file.contents.size()}), file.contents.size()});
  }
  const std::vector<std::uint8_t> bytes = ContentTableBytes(table);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace sfx::test
