/*
 * Turns stored package bytes back into a text or a time stamp.
 */
#include "package/format.h"

#include <algorithm>

namespace sfx {

std::string TextUpToNul(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::uint64_t DecodeTimeStamp(std::span<const std::uint8_t, kTimeStampSize> bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte down: 34 12 and six zeros give 0x1234.
  for (std::size_t i = kTimeStampSize; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace sfx
