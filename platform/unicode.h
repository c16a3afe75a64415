// Between the UTF-8 that the portable code holds and the UTF-16 of the Win32 wide calls.
//
// The UTF-8 side is WTF-8: a lone surrogate, which a Windows file name may hold, is written in the
// three-byte form that UTF-8 proper leaves out, so that every UTF-16 string the system gives comes
// back from its UTF-8 unchanged.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sfx {

// Appends the UTF-8 form of a code point (a surrogate's three-byte form for a lone surrogate).
void AppendUtf8(char32_t code, std::string& out);

// Any UTF-16 text, lone surrogates included.
std::string Utf8FromUtf16(std::u16string_view text);

// The code point of the WTF-8 sequence at the start of text and its length; length 0 when text is
// empty or its first bytes are no WTF-8 (a stray or missing continuation byte, an overlong form, a
// code point past U+10FFFF). A surrogate's three-byte form is taken: UTF-8 proper refuses it with
// IsSurrogate.
struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;
};
Utf8Sequence NextWtf8(std::string_view text);
bool IsSurrogate(char32_t code);

// Empty optional for bytes that are no WTF-8: a stray or missing continuation byte, an overlong
// form, a code point past U+10FFFF, or a surrogate pair written as two three-byte forms (which
// would not come back as written).
std::optional<std::u16string> Utf16FromUtf8(std::string_view text);

}  // namespace sfx
