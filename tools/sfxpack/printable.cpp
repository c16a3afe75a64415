/*
 * Makes UTF-8 text fit to display by copying ordinary characters and writing control characters
 * and undecodable bytes as hexadecimal escapes.
 */
#include "tools/sfxpack/printable.h"

#include <cstdio>

#include "tools/sfxpack/codepage.h"

namespace sfx::pack {

std::string Printable(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const Utf8Char c = DecodeUtf8(utf8);
    if (c.length != 0 && !IsControlCharacter(c.code)) {
      out.append(utf8.substr(0, c.length));
      utf8.remove_prefix(c.length);
      continue;
    }
    // An undecodable byte is escaped alone and decoding resumes at the next one; a newline becomes
    // \x0a.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\x%02x",
                  c.length == 0 ? static_cast<unsigned char>(utf8.front()) : static_cast<unsigned>(c.code));
    out += escape;
    utf8.remove_prefix(c.length == 0 ? 1 : c.length);
  }
  return out;
}

}  // namespace sfx::pack
