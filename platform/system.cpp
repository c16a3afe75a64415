/*
 * Trims the platform's error text from its end, so "Denied.\r\n" becomes "Denied".
 */
#include "platform/system.h"

namespace sfx {

std::string SysErrorMessage(Platform& platform, std::uint32_t code) {
  std::string text = platform.ErrorText(code);
  // Without the cast, bytes above 127 could count as negative and be trimmed.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
    text.pop_back();
  return text;
}

}  // namespace sfx
