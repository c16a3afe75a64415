// Conversion between UTF-8 (what the publisher types and the host file system holds) and the
// single-byte Windows code page in which the stub's texts and names are stored.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace sfx::pack {

inline constexpr unsigned kDefaultCodePage = 1252;

class CodePage {
 public:
  // Raises when the system does not know the code page, or when it is not a single-byte one.
  explicit CodePage(unsigned number = kDefaultCodePage);

  unsigned Number() const { return number_; }

  // The text in the code page. Raises "<what>: character U+XXXX cannot be written in code page N"
  // for a character the code page lacks, and "<what>: not valid UTF-8" for bytes that are no
  // UTF-8 text.
  std::string FromUtf8(std::string_view utf8, std::string_view what) const;

  // The text in UTF-8, byte by byte as Windows reads it: a byte the code page leaves undefined
  // becomes the control character of the same value (0x81 is U+0081 in code page 1252), so that
  // distinct bytes give distinct characters.
  std::string ToUtf8(std::string_view bytes) const;

  // A text that two names in the code page share exactly when Windows' file system takes them for
  // one name: each character in capitals as Unicode's simple upper case maps it, as the file
  // system's own table does. Only compared, never shown.
  std::string CaseKey(std::string_view bytes) const;

 private:
  unsigned number_;
  std::array<char32_t, 256> characters_{};  // what each byte stands for
};

// The code point of the UTF-8 sequence at the start of text, and its length; length 0 when the
// bytes there are no valid UTF-8.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view text);

}  // namespace sfx::pack
