#include "platform/unicode.h"

namespace sfx {

namespace {

constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kFirstLowSurrogate = 0xDC00;
constexpr char32_t kLastSurrogate = 0xDFFF;

bool IsHighSurrogate(char32_t unit) { return unit >= kFirstSurrogate && unit < kFirstLowSurrogate; }
bool IsLowSurrogate(char32_t unit) { return unit >= kFirstLowSurrogate && unit <= kLastSurrogate; }

}  // namespace

void AppendUtf8(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
    return;
  }
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (IsHighSurrogate(code) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      code = 0x10000 + ((code - kFirstSurrogate) << 10) + (text[i + 1] - kFirstLowSurrogate);
      ++i;
    }
    AppendUtf8(code, out);
  }
  return out;
}

Utf8Sequence NextWtf8(std::string_view text) {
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
  for (std::size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[k]);
    if ((c & 0xC0) != 0x80) return {};
    code = code << 6 | (c & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF) return {};
  return {code, length};
}

bool IsSurrogate(char32_t code) { return code >= kFirstSurrogate && code <= kLastSurrogate; }

std::optional<std::u16string> Utf16FromUtf8(std::string_view text) {
  // Checked and counted first, then written into a string of its final size.
  std::size_t units = 0;
  bool after_high_surrogate = false;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence next = NextWtf8(text.substr(i));
    if (next.length == 0) return std::nullopt;
    // A pair that UTF-16 would join is written as one four-byte form.
    if (after_high_surrogate && IsLowSurrogate(next.code)) return std::nullopt;
    after_high_surrogate = IsHighSurrogate(next.code);
    units += next.code >= 0x10000 ? 2 : 1;
    i += next.length;
  }
  std::u16string out(units, u'\0');
  std::size_t at = 0;
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence next = NextWtf8(text.substr(i));
    if (next.code >= 0x10000) {
      out[at++] = static_cast<char16_t>(kFirstSurrogate + ((next.code - 0x10000) >> 10));
      out[at++] = static_cast<char16_t>(kFirstLowSurrogate + ((next.code - 0x10000) & 0x3FF));
    } else {
      out[at++] = static_cast<char16_t>(next.code);
    }
    i += next.length;
  }
  return out;
}

}  // namespace sfx
