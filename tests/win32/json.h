// The helpers' records are JSON lines. A single-byte text has every byte above 0x7E written as
// \u00XX, so that the reader gets the exact bytes back; a UTF-16 text has every unit outside
// printable ASCII written as \uXXXX, lone surrogates included, so that the reader gets the exact
// units back.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace helpers {

template <typename Unit>
std::string JsonUnits(std::basic_string_view<Unit> text) {
  std::string out = "\"";
  for (const Unit c : text) {
    const auto u = static_cast<unsigned>(static_cast<std::make_unsigned_t<Unit>>(c));
    if (u == '"' || u == '\\') {
      out += '\\';
      out += static_cast<char>(u);
    } else if (u < 0x20 || u > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += static_cast<char>(u);
    }
  }
  return out + "\"";
}

inline std::string JsonString(std::string_view bytes) { return JsonUnits(bytes); }
inline std::string JsonWide(std::wstring_view text) { return JsonUnits(text); }

}  // namespace helpers
