// CRC-32 register update over the reflected polynomial 0xEDB88320.
//
// The caller presets and complements the register itself: starting from 0xFFFFFFFF and
// complementing the result gives the usual CRC-32 (ISO-HDLC, IEEE 802.3).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Makes what every crc32 call shares (the choice of method, the table), once, before several
// threads compute: the stub's build makes function statics without guards against threads. One
// byte takes either method through the table, which is made then as well.
inline void PrepareCrc32() {
  const char byte = 0;
  unsigned size = 1;
  unsigned old = 0;
  crc32(&byte, &size, &old);
}

// The usual CRC-32 of bytes given piece by piece.
class Crc32 {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    // crc32 counts in 32 bits.
    constexpr std::size_t kPiece = std::size_t{1} << 30;
    while (!bytes.empty()) {
      const std::size_t piece = bytes.size() < kPiece ? bytes.size() : kPiece;
      unsigned size = static_cast<unsigned>(piece);
      unsigned old = register_;
      register_ = crc32(reinterpret_cast<const char*>(bytes.data()), &size, &old);
      bytes = bytes.subspan(piece);
    }
  }
  std::uint32_t Value() const { return ~register_; }

 private:
  std::uint32_t register_ = 0xFFFFFFFFu;
};

inline std::uint32_t Crc32Of(std::span<const std::uint8_t> bytes) {
  Crc32 crc;
  crc.Add(bytes);
  return crc.Value();
}

// The CRC-32 of two byte strings one after the other, from the CRC-32 of each and the length of
// the second: what lets pieces checked apart vouch for the whole.
std::uint32_t CrcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace sfx::pk
