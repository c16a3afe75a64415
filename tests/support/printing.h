// Text for test names: a case's strings shown in quotes, bytes outside printable ASCII as \xNN,
// so that every name is plain text and the same on every build.
#pragma once

#include <string>
#include <string_view>

namespace sfx::test {

inline std::string Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out + '"';
}

}  // namespace sfx::test
