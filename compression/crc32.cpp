#include "compression/crc32.h"

#include <cstring>

#include "compression/crc32_lanes.h"

namespace sfx::pk {

namespace detail {

namespace {

// Not constexpr, so that the tables are computed when first used rather than stored.
CrcSlices MakeSlices() {
  CrcSlices t;
  for (std::uint32_t b = 0; b < 256; ++b) t[0][b] = CrcOfByte(b);
  for (std::size_t k = 1; k < t.size(); ++k) {
    for (std::size_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  }
  return t;
}

}  // namespace

const CrcSlices& Slices() {
  static const CrcSlices slices = MakeSlices();
  return slices;
}

std::uint32_t CrcSlicing(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  const CrcSlices& t = Slices();
  for (; count >= 8; count -= 8, bytes += 8) {
    // The register meets the first four bytes, little-endian, as the one-table step meets them
    // one at a time.
    std::uint32_t low;
    std::uint32_t high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 4);
    low ^= crc;
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; count > 0; --count) crc = t[0][(*bytes++ ^ crc) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace detail

unsigned crc32(const char* buffer, unsigned* size, unsigned* old_crc) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
  static const bool carryless = detail::HasCarrylessMultiply();
  return carryless ? detail::CrcCarryless(*old_crc, bytes, *size)
                   : detail::CrcSlicing(*old_crc, bytes, *size);
}

namespace {

// Polynomials over GF(2) modulo the CRC's, reflected as the register is: bit 31 is x^0.
std::uint32_t MultiplyModP(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ kCrcPolynomial : b >> 1;
  }
  return product;
}

}  // namespace

std::uint32_t CrcCombine(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
  // Appending n bytes multiplies the first register by x^(8n); the presets and complements of
  // the two cancel out.
  std::uint32_t power = 1u << 31;   // x^0
  std::uint32_t square = 1u << 23;  // x^8, one byte
  for (; second_size != 0; second_size >>= 1) {
    if ((second_size & 1) != 0) power = MultiplyModP(power, square);
    square = MultiplyModP(square, square);
  }
  return MultiplyModP(power, first) ^ second;
}

}  // namespace sfx::pk
