#include "tools/sfxpack/codepage.h"

#include <cstdio>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

Utf8Char DecodeUtf8(std::string_view text) {
  if (text.empty()) return {};
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  if (text.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) != 0x80) return {};
    code = code << 6 | (c & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

CodePage::CodePage(unsigned number) : number_(number) {
  if (!host::CodePageKnown(number))
    throw Exception("code page " + std::to_string(number) + " is not known to this system");
}

std::string CodePage::FromUtf8(std::string_view utf8, std::string_view what) const {
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8.substr(i));
    if (c.length == 0) throw Exception(std::string(what) + ": not valid UTF-8");
    i += c.length;
  }
  std::size_t converted = 0;
  std::string out = host::EncodeCodePage(number_, utf8, converted);
  if (converted < utf8.size()) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X",
                  static_cast<unsigned>(DecodeUtf8(utf8.substr(converted)).code));
    throw Exception(std::string(what) + ": character " + code + " cannot be written in code page " +
                    std::to_string(number_));
  }
  return out;
}

std::string CodePage::ToUtf8(std::string_view bytes) const { return host::DecodeCodePage(number_, bytes); }

std::string CodePage::CaseKey(std::string_view bytes) const {
  const std::string text = ToUtf8(bytes);
  std::string key;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = DecodeUtf8(std::string_view(text).substr(i));
    i += c.length;
    const char32_t upper = host::UnicodeUpper(c.code);
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>(upper >> shift);
  }
  return key;
}

}  // namespace sfx::pack
