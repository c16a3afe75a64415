#include "tools/sfxpack/json.h"

#include <cstdio>

#include "platform/unicode.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/printable.h"

namespace sfx::pack {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const Utf8Char c = DecodeUtf8(text);
    // Length 0 marks a byte that does not decode; dropping just that one keeps the loop moving.
    const char32_t code = c.length == 0 ? 0xFFFD : c.code;
    text.remove_prefix(c.length == 0 ? 1 : c.length);
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (IsControlCharacter(code)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
      out += escape;
    } else {
      AppendUtf8(code, out);
    }
  }
  return out + "\"";
}

}  // namespace sfx::pack
