#include "platform/system.h"

namespace sfx {

std::string DecimalText(std::uint32_t value, int min_digits) {
  char digits[10];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || (sizeof digits - at < static_cast<std::size_t>(min_digits) && at > 0));
  return std::string(digits + at, sizeof digits - at);
}

std::string SysErrorMessage(Platform& platform, std::uint32_t code) {
  std::string text = platform.ErrorText(code);
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace sfx
