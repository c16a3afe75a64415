#include "compression/crc32.h"

namespace sfx::pk {

unsigned crc32(const char* buffer, unsigned* size, unsigned* old_crc) {
  std::uint32_t c = *old_crc;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  for (unsigned i = 0, n = *size; i < n; ++i) c = kCrcTable[(bytes[i] ^ c) & 0xFF] ^ (c >> 8);
  return c;
}

}  // namespace sfx::pk
