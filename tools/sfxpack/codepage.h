// Conversion between UTF-8 (what the publisher types and the host file system holds) and the
// single-byte Windows code page in which the stub's texts and names are stored.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

inline constexpr unsigned kDefaultCodePage = 1252;

class CodePage {
 public:
  // Raises when the system does not know the code page.
  explicit CodePage(unsigned number = kDefaultCodePage);

  unsigned Number() const { return number_; }

  // The text in the code page. Raises "<what>: character U+XXXX cannot be written in code page N"
  // for a character the code page lacks, and "<what>: not valid UTF-8" for bytes that are no
  // UTF-8 text.
  std::string FromUtf8(std::string_view utf8, std::string_view what) const;

  // The text in UTF-8; a byte the code page does not define becomes U+FFFD.
  std::string ToUtf8(std::string_view bytes) const;

  // A text that two names in the code page share exactly when Windows' file system takes them for
  // one name: each character in capitals as Unicode's simple upper case maps it, as the file
  // system's own table does. Only compared, never shown.
  std::string CaseKey(std::string_view bytes) const;

 private:
  unsigned number_;
};

// The code point of the UTF-8 sequence at the start of text, and its length; length 0 when the
// bytes there are no valid UTF-8.
struct Utf8Char {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Char DecodeUtf8(std::string_view text);

}  // namespace sfx::pack
