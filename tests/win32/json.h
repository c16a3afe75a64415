// The helpers' records are JSON lines; texts are single-byte, so every byte above 0x7E is written
// as \u00XX and the reader gets the exact bytes back.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace helpers {

inline std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u == '"' || u == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace helpers
