// CRC-32 register update over the reflected polynomial 0xEDB88320.
//
// The caller presets and complements the register itself: starting from 0xFFFFFFFF and
// complementing the result gives the usual CRC-32 (ISO-HDLC, IEEE 802.3).
#pragma once

#include <array>
#include <cstdint>

namespace sfx::pk {

inline constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;  // reflected: bit 31 is x^0

// The register change of one byte n from register 0.
constexpr std::uint32_t CrcOfByte(std::uint32_t n) {
  std::uint32_t c = n;
  for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? kCrcPolynomial ^ (c >> 1) : c >> 1;
  return c;
}

inline constexpr std::array<std::uint32_t, 256> kCrcTable = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) table[n] = CrcOfByte(n);
  return table;
}();

// Returns the register after *size bytes of buffer, starting from *old_crc. Neither pointee changes.
unsigned crc32(const char* buffer, unsigned* size, unsigned* old_crc);

}  // namespace sfx::pk
