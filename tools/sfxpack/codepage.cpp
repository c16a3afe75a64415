#include "tools/sfxpack/codepage.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iterator>

#include "package/format.h"

#include "platform/exception.h"
#include "platform/host_os.h"
#include "platform/unicode.h"

namespace sfx::pack {

Utf8Char DecodeUtf8(std::string_view text) {
  const Utf8Char sequence = NextWtf8(text);
  return IsSurrogate(sequence.code) ? Utf8Char{} : sequence;
}

std::optional<unsigned> ParseCodePage(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "utf-8") return kCodePageUtf8;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > 65535)
    return std::nullopt;
  return value;
}

CodePage::CodePage(unsigned number) : number_(number), utf8_(number == kCodePageUtf8) {
  if (utf8_) return;
  if (std::find(std::begin(kCodePages), std::end(kCodePages), number) == std::end(kCodePages)) {
    std::string list;
    for (const unsigned n : kCodePages) list += (list.empty() ? "" : ", ") + std::to_string(n);
    throw Exception("code page " + std::to_string(number) + " is not UTF-8 nor one of the single-byte code " +
                    "pages sfxpack takes: " + list);
  }
  if (!host::CodePageKnown(number))
    throw Exception("code page " + std::to_string(number) + " is not known to this system");
  // Names are single bytes to the stub; in a code page of lead bytes one byte stands for nothing.
  if (!host::CodePageIsSingleByte(number))
    throw Exception("code page " + std::to_string(number) + " is not a single-byte code page");
  for (unsigned byte = 0; byte < 256; ++byte) {
    const std::string utf8 = host::DecodeCodePage(number, std::string(1, static_cast<char>(byte)));
    const Utf8Char c = DecodeUtf8(utf8);
    // As MultiByteToWideChar does: an undefined byte keeps its value.
    characters_[byte] = c.length == 0 || c.length != utf8.size() || c.code == 0xFFFD ? byte : c.code;
  }
}

std::string CodePage::FromUtf8(std::string_view utf8, std::string_view what) const {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8.substr(i));
    if (c.length == 0) throw Exception(std::string(what) + ": not valid UTF-8");
    i += c.length;
    if (utf8_) continue;
    int found = -1;
    for (unsigned byte = 0; byte < 256 && found < 0; ++byte) {
      if (characters_[byte] == c.code) found = static_cast<int>(byte);
    }
    if (found < 0) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c.code));
      throw Exception(std::string(what) + ": character " + code + " cannot be written in code page " +
                      std::to_string(number_) + "; --codepage utf-8 can hold every character");
    }
    out += static_cast<char>(found);
  }
  return utf8_ ? std::string(utf8) : out;
}

bool CodePage::Reads(std::string_view bytes) const {
  if (!utf8_) return true;
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = DecodeUtf8(bytes.substr(i));
    if (c.length == 0) return false;
    i += c.length;
  }
  return true;
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Each character of bytes in turn, as the code page reads it.
template <typename Visit>
void ForEachCharacter(std::string_view bytes, bool utf8, const std::array<char32_t, 256>& characters,
                      const Visit& visit) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (!utf8) {
      visit(characters[static_cast<unsigned char>(bytes[i++])]);
      continue;
    }
    const Utf8Char c = DecodeUtf8(bytes.substr(i));
    visit(c.length == 0 ? kReplacement : c.code);
    i += c.length == 0 ? 1 : c.length;
  }
}

}  // namespace

std::string CodePage::ToUtf8(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  ForEachCharacter(bytes, utf8_, characters_, [&out](char32_t c) { AppendUtf8(c, out); });
  return out;
}

std::string CodePage::CaseKey(std::string_view bytes) const {
  std::string key;
  ForEachCharacter(bytes, utf8_, characters_, [&key](char32_t c) {
    const char32_t upper = host::UnicodeUpper(c);
    for (int shift = 0; shift < 32; shift += 8) key += static_cast<char>(upper >> shift);
  });
  return key;
}

}  // namespace sfx::pack
