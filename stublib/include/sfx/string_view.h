// basic_string_view: a view of characters held elsewhere, with the searches of the standard's.
#pragma once

#include <cstddef>
#include <type_traits>

#include "char_ops.h"

namespace sfx::lib {

// Pairs a pointer with a length over characters that it does not own, so they must outlive the
// view. Narrowing a view only changes these two members, which is why data() need not end in a
// zero. The searches return an index from the start of the view, or npos, and the backward ones
// take pos as the highest index at which a match may start. Comparisons and searches rest on
// Compare and Find, and the forms taking a character or a C string mostly wrap the argument in a
// view first.
template <typename C>
class basic_string_view {
 public:
  using value_type = C;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = C*;
  using const_pointer = const C*;
  using reference = C&;
  using const_reference = const C&;
  using iterator = const C*;
  using const_iterator = const C*;

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  constexpr basic_string_view() noexcept = default;
  constexpr basic_string_view(const C* text, std::size_t size) noexcept : data_(text), size_(size) {}
  // Measures the text with Length, so it must be terminated; the other constructors do not need a
  // terminator.
  constexpr basic_string_view(const C* text) noexcept : data_(text), size_(Length(text)) {}
  constexpr basic_string_view(const C* first, const C* last) noexcept : data_(first), size_(last - first) {}
  basic_string_view(std::nullptr_t) = delete;

  constexpr const C* begin() const noexcept { return data_; }
  constexpr const C* end() const noexcept { return data_ + size_; }
  constexpr const C* cbegin() const noexcept { return begin(); }
  constexpr const C* cend() const noexcept { return end(); }

  constexpr std::size_t size() const noexcept { return size_; }
  constexpr std::size_t length() const noexcept { return size_; }
  constexpr bool empty() const noexcept { return size_ == 0; }
  constexpr const C* data() const noexcept { return data_; }
  constexpr const C& operator[](std::size_t i) const noexcept { return data_[i]; }
  constexpr const C& front() const noexcept { return data_[0]; }
  // Like front(), needs a view that is not empty: size_ - 1 would wrap.
  constexpr const C& back() const noexcept { return data_[size_ - 1]; }

  // n must not exceed size(), as nothing is clamped here and the length would wrap.
  constexpr void remove_prefix(std::size_t n) noexcept {
    data_ += n;
    size_ -= n;
  }
  constexpr void remove_suffix(std::size_t n) noexcept { size_ -= n; }

  // A position past the end gives an empty view rather than an exception: the stub has no use
  // for the standard's out_of_range here.
  constexpr basic_string_view substr(std::size_t pos = 0, std::size_t n = npos) const noexcept {
    if (pos > size_) pos = size_;
    // pos is at most size_ by now, so the subtraction cannot wrap. Of 5 characters from position
    // 3, npos gives the last 2.
    return basic_string_view(data_ + pos, n < size_ - pos ? n : size_ - pos);
  }

  // The shared length decides first, and on a tie the shorter view comes first: "ab" against "abc"
  // gives -1. A difference in the characters returns what Compare gave, so callers should test the
  // sign only.
  constexpr int compare(basic_string_view other) const noexcept {
    const std::size_t common = size_ < other.size_ ? size_ : other.size_;
    const int result = Compare(data_, other.data_, common);
    if (result != 0) return result;
    return size_ == other.size_ ? 0 : size_ < other.size_ ? -1 : 1;
  }
  constexpr int compare(std::size_t pos, std::size_t n, basic_string_view other) const noexcept {
    return substr(pos, n).compare(other);
  }

  constexpr bool starts_with(basic_string_view prefix) const noexcept {
    return size_ >= prefix.size_ && Compare(data_, prefix.data_, prefix.size_) == 0;
  }
  constexpr bool starts_with(C c) const noexcept { return !empty() && front() == c; }
  constexpr bool starts_with(const C* prefix) const noexcept {
    return starts_with(basic_string_view(prefix));
  }
  constexpr bool ends_with(basic_string_view suffix) const noexcept {
    // The length test comes first; without it the start pointer could lie before data_.
    return size_ >= suffix.size_ && Compare(data_ + size_ - suffix.size_, suffix.data_, suffix.size_) == 0;
  }
  constexpr bool ends_with(C c) const noexcept { return !empty() && back() == c; }
  constexpr bool ends_with(const C* suffix) const noexcept { return ends_with(basic_string_view(suffix)); }

  constexpr std::size_t find(basic_string_view needle, std::size_t pos = 0) const noexcept {
    // Without this test, size_ - needle.size_ in the loop bound would wrap and the search would
    // read past the end.
    if (needle.size_ > size_) return npos;
    // The bound is the last start at which the needle still fits. For "ab" in "abcab" from
    // position 1 it is 3, where the match is found; a pos past the bound skips the loop and gives
    // npos.
    for (std::size_t i = pos; i <= size_ - needle.size_; ++i) {
      if (Compare(data_ + i, needle.data_, needle.size_) == 0) return i;
    }
    return npos;
  }
  constexpr std::size_t find(C c, std::size_t pos = 0) const noexcept {
    // Also covers an empty view, and keeps size_ - pos from wrapping.
    if (pos >= size_) return npos;
    const C* at = Find(data_ + pos, size_ - pos, c);
    // Measured from data_ rather than from data_ + pos, so the index counts from the start of the
    // view.
    return at != nullptr ? static_cast<std::size_t>(at - data_) : npos;
  }
  constexpr std::size_t find(const C* needle, std::size_t pos = 0) const noexcept {
    return find(basic_string_view(needle), pos);
  }

  constexpr std::size_t rfind(basic_string_view needle, std::size_t pos = npos) const noexcept {
    if (needle.size_ > size_) return npos;
    // Starts at pos or at the last place where the needle fits, whichever is lower. For "ab" in
    // "abab", npos starts at 2 and matches there, while a pos of 1 tries 1 and then matches at 0.
    std::size_t i = size_ - needle.size_ < pos ? size_ - needle.size_ : pos;
    for (;; --i) {
      if (Compare(data_ + i, needle.data_, needle.size_) == 0) return i;
      // Tested before the decrement, because an unsigned index would wrap below 0 and the loop has
      // no other end.
      if (i == 0) return npos;
    }
  }
  constexpr std::size_t rfind(C c, std::size_t pos = npos) const noexcept {
    // The view covers the by-value parameter c, which lives until the call returns.
    return rfind(basic_string_view(&c, 1), pos);
  }

  constexpr std::size_t find_first_of(basic_string_view set, std::size_t pos = 0) const noexcept {
    for (std::size_t i = pos; i < size_; ++i) {
      if (Find(set.data_, set.size_, data_[i]) != nullptr) return i;
    }
    return npos;
  }
  constexpr std::size_t find_first_of(C c, std::size_t pos = 0) const noexcept { return find(c, pos); }
  constexpr std::size_t find_first_of(const C* set, std::size_t pos = 0) const noexcept {
    return find_first_of(basic_string_view(set), pos);
  }

  constexpr std::size_t find_last_of(basic_string_view set, std::size_t pos = npos) const noexcept {
    // i starts one above the first index tested, as the condition lowers it before the body runs:
    // with 5 characters and a pos of 2, it starts at 3 and tests 2 first. Choosing size_ when pos
    // is at or past the end also keeps npos + 1 from wrapping to 0. An empty view runs no round.
    for (std::size_t i = size_ <= pos ? size_ : pos + 1; i-- > 0;) {
      if (Find(set.data_, set.size_, data_[i]) != nullptr) return i;
    }
    return npos;
  }
  constexpr std::size_t find_last_of(C c, std::size_t pos = npos) const noexcept {
    return find_last_of(basic_string_view(&c, 1), pos);
  }
  constexpr std::size_t find_last_of(const C* set, std::size_t pos = npos) const noexcept {
    return find_last_of(basic_string_view(set), pos);
  }

  constexpr std::size_t find_first_not_of(basic_string_view set, std::size_t pos = 0) const noexcept {
    for (std::size_t i = pos; i < size_; ++i) {
      if (Find(set.data_, set.size_, data_[i]) == nullptr) return i;
    }
    return npos;
  }
  constexpr std::size_t find_first_not_of(C c, std::size_t pos = 0) const noexcept {
    return find_first_not_of(basic_string_view(&c, 1), pos);
  }

  constexpr std::size_t find_last_not_of(basic_string_view set, std::size_t pos = npos) const noexcept {
    // The same downward walk as in find_last_of, stopping at the first character that is missing
    // from the set.
    for (std::size_t i = size_ <= pos ? size_ : pos + 1; i-- > 0;) {
      if (Find(set.data_, set.size_, data_[i]) == nullptr) return i;
    }
    return npos;
  }
  constexpr std::size_t find_last_not_of(C c, std::size_t pos = npos) const noexcept {
    return find_last_not_of(basic_string_view(&c, 1), pos);
  }

  // Comparisons with anything that converts to a view (a string, a literal) on either side.
  friend constexpr bool operator==(basic_string_view a, std::type_identity_t<basic_string_view> b) noexcept {
    // The sizes are compared first, so views of different length are told apart without reading
    // characters, and Compare gets a length valid for both.
    return a.size_ == b.size_ && Compare(a.data_, b.data_, a.size_) == 0;
  }
  friend constexpr bool operator<(basic_string_view a, std::type_identity_t<basic_string_view> b) noexcept {
    return a.compare(b) < 0;
  }
  friend constexpr bool operator>(basic_string_view a, std::type_identity_t<basic_string_view> b) noexcept {
    return a.compare(b) > 0;
  }
  friend constexpr bool operator<=(basic_string_view a, std::type_identity_t<basic_string_view> b) noexcept {
    return a.compare(b) <= 0;
  }
  friend constexpr bool operator>=(basic_string_view a, std::type_identity_t<basic_string_view> b) noexcept {
    return a.compare(b) >= 0;
  }

 private:
  const C* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace sfx::lib
