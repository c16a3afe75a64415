// Conversion between UTF-8 (what the publisher types and the host file system holds) and the
// Windows code page in which the stub's texts and names are stored: a single-byte one, or UTF-8
// itself (65001).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/unicode.h"

namespace sfx::pack {

inline constexpr unsigned kDefaultCodePage = 1252;

// The single-byte code pages sfxpack takes besides UTF-8, on every system alike: those that both
// Windows and the C library's iconv convert (28591 to 28605 are ISO 8859-1 to -15).
inline constexpr unsigned kCodePages[] = {437,   737,   775,   850,   852,   855,   857,   860,   861,
                                          862,   863,   864,   865,   866,   869,   874,   1250,  1251,
                                          1252,  1253,  1254,  1255,  1256,  1257,  1258,  28591, 28592,
                                          28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605};

class CodePage {
 public:
  // Raises for a code page that is neither UTF-8 nor in kCodePages, naming those that are.
  explicit CodePage(unsigned number = kDefaultCodePage);

  unsigned Number() const { return number_; }

  // The text in the code page. Raises "<what>: character U+XXXX cannot be written in code page N;
  // --codepage utf-8 can hold every character" for a character the code page lacks, and
  // "<what>: not valid UTF-8" for bytes that are no UTF-8 text.
  std::string FromUtf8(std::string_view utf8, std::string_view what) const;

  // Whether Windows can read bytes in the code page (MultiByteToWideChar with
  // MB_ERR_INVALID_CHARS): every byte of a single-byte code page, only valid UTF-8 in UTF-8.
  bool Reads(std::string_view bytes) const;

  // The text in UTF-8 as Windows reads it. In a single-byte code page byte by byte: a byte the code
  // page leaves undefined becomes the control character of the same value (0x81 is U+0081 in code
  // page 1252), so that distinct bytes give distinct characters. In UTF-8 a byte that Reads
  // refuses becomes U+FFFD.
  std::string ToUtf8(std::string_view bytes) const;

  // A text that two names in the code page share exactly when Windows' file system takes them for
  // one name: each character in capitals as Unicode's simple upper case maps it, as the file
  // system's own table does. Only compared, never shown.
  std::string CaseKey(std::string_view bytes) const;

 private:
  unsigned number_;
  bool utf8_ = false;
  std::array<char32_t, 256> characters_{};  // what each byte stands for, in a single-byte one
};

// The code point of the UTF-8 sequence at the start of text, and its length; length 0 when the
// bytes there are no valid UTF-8 (a surrogate's form among them).
using Utf8Char = Utf8Sequence;
Utf8Char DecodeUtf8(std::string_view text);

// "utf-8" (any letter case) or a number up to 65535, as --codepage takes it; empty when it is
// neither.
std::optional<unsigned> ParseCodePage(std::string_view text);

}  // namespace sfx::pack
