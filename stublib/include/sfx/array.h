// array: a fixed number of elements in place, an aggregate like the built-in array it wraps.
#pragma once

#include <cstddef>
#include <type_traits>

namespace sfx::lib {

template <typename T, std::size_t N>
struct array {
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  // Public, as the aggregate's one member must be; named apart from everything a user writes.
  T elements_[N == 0 ? 1 : N];

  constexpr T* begin() noexcept { return elements_; }
  constexpr T* end() noexcept { return elements_ + N; }
  constexpr const T* begin() const noexcept { return elements_; }
  constexpr const T* end() const noexcept { return elements_ + N; }
  constexpr const T* cbegin() const noexcept { return elements_; }
  constexpr const T* cend() const noexcept { return elements_ + N; }

  constexpr std::size_t size() const noexcept { return N; }
  constexpr std::size_t max_size() const noexcept { return N; }
  [[nodiscard]] constexpr bool empty() const noexcept { return N == 0; }
  constexpr T* data() noexcept { return elements_; }
  constexpr const T* data() const noexcept { return elements_; }

  constexpr T& operator[](std::size_t i) noexcept { return elements_[i]; }
  constexpr const T& operator[](std::size_t i) const noexcept { return elements_[i]; }
  constexpr T& front() noexcept { return elements_[0]; }
  constexpr const T& front() const noexcept { return elements_[0]; }
  constexpr T& back() noexcept { return elements_[N - 1]; }
  constexpr const T& back() const noexcept { return elements_[N - 1]; }

  constexpr void fill(const T& value) {
    for (T& e : elements_) e = value;
  }

  friend constexpr bool operator==(const array& a, const array& b) {
    for (std::size_t i = 0; i < N; ++i) {
      if (!(a.elements_[i] == b.elements_[i])) return false;
    }
    return true;
  }
};

template <typename T, typename... U>
array(T, U...) -> array<T, 1 + sizeof...(U)>;

}  // namespace sfx::lib
