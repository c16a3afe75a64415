#include "platform/system.h"

namespace sfx {

std::string DecimalText(std::uint64_t value, int min_digits) {
  // Divided in 16-bit pieces, most significant first: the stub's run-time has no 64-bit division.
  std::uint32_t pieces[4];
  for (int i = 0; i < 4; ++i) pieces[i] = static_cast<std::uint32_t>(value >> (48 - 16 * i)) & 0xFFFF;
  char digits[20];
  std::size_t at = sizeof digits;
  bool more = true;
  while (more || sizeof digits - at < static_cast<std::size_t>(min_digits)) {
    std::uint32_t remainder = 0;
    more = false;
    for (std::uint32_t& piece : pieces) {
      const std::uint32_t current = remainder << 16 | piece;
      piece = current / 10;
      remainder = current % 10;
      more = more || piece != 0;
    }
    digits[--at] = static_cast<char>('0' + remainder);
  }
  return std::string(digits + at, sizeof digits - at);
}

std::string SysErrorMessage(Platform& platform, std::uint32_t code) {
  std::string text = platform.ErrorText(code);
  // Without the cast, bytes above 127 could count as negative and be trimmed.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace sfx
