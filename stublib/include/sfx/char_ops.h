// Length, comparison and search of character runs, for every character type the stub's strings
// hold (char, char16_t, wchar_t). Characters compare as unsigned values, as the standard's
// char_traits do.
#pragma once

#include <cstddef>
#include <type_traits>

namespace sfx::lib {

template <typename C>
constexpr std::size_t Length(const C* text) {
  if constexpr (std::is_same_v<C, char>) {
    return __builtin_strlen(text);
  } else {
    std::size_t n = 0;
    while (text[n] != C{}) ++n;
    return n;
  }
}

template <typename C>
constexpr int Compare(const C* a, const C* b, std::size_t count) {
  if constexpr (std::is_same_v<C, char>) {
    return __builtin_memcmp(a, b, count);
  } else {
    using U = std::make_unsigned_t<C>;
    for (std::size_t i = 0; i < count; ++i) {
      if (a[i] != b[i]) return static_cast<U>(a[i]) < static_cast<U>(b[i]) ? -1 : 1;
    }
    return 0;
  }
}

// The first position of c in text[0, count), or nullptr.
template <typename C>
constexpr const C* Find(const C* text, std::size_t count, C c) {
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] == c) return text + i;
  }
  return nullptr;
}

template <typename C>
constexpr void CopyChars(C* to, const C* from, std::size_t count) {
  if (count != 0) __builtin_memmove(to, from, count * sizeof(C));
}

template <typename C>
constexpr void FillChars(C* to, std::size_t count, C c) {
  for (std::size_t i = 0; i < count; ++i) to[i] = c;
}

}  // namespace sfx::lib
