// span: a view of contiguous elements held elsewhere, of a size fixed in the type or not.
#pragma once

#include <cstddef>
#include <type_traits>

namespace sfx::lib {

// Gives a pointer and a count one interface over elements that the span does not own, so they must
// outlive it. The count lives in the type when Extent is fixed and in a member when Extent is
// dynamic_extent, and size() hides the difference from the other methods. Constructors take
// arrays, containers and other spans, and are explicit where a run-time count would have to match
// a fixed extent. The slicing methods return new spans over the same elements and check no bounds.
inline constexpr std::size_t dynamic_extent = static_cast<std::size_t>(-1);

template <typename T, std::size_t Extent>
class span;

// The size of a span whose extent is fixed: nothing to store.
struct FixedSize {
  // Accepts the count that the constructors of span pass and drops it, so they can be written once
  // for both kinds of extent.
  constexpr FixedSize(std::size_t = 0) noexcept {}
};

// Used to keep spans out of ContiguousOf, so that they go through the span-to-span constructor,
// which compares the extents.
template <typename T>
struct IsSpan : std::false_type {};
template <typename T, std::size_t N>
struct IsSpan<span<T, N>> : std::true_type {};

// Anything with data() and size() whose elements convert to T's as pointers do (a const T from
// a T, not a base from a derived).
template <typename R, typename T>
concept ContiguousOf =
    !IsSpan<std::remove_cvref_t<R>>::value && !std::is_array_v<std::remove_cvref_t<R>> && requires(R & r) {
  r.size();
  requires std::is_convertible_v < std::remove_reference_t<decltype(*r.data())>(*)
  [], T(*)[] > ;
};

template <typename T, std::size_t Extent = dynamic_extent>
class span {
 public:
  using element_type = T;
  using value_type = std::remove_cv_t<T>;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = T*;
  using const_pointer = const T*;
  using reference = T&;
  using const_reference = const T&;
  using iterator = T*;

  static constexpr std::size_t extent = Extent;

  constexpr span() noexcept requires(Extent == 0 || Extent == dynamic_extent) = default;
  // With a fixed Extent, count must equal it: the number is dropped and size() reports Extent
  // whatever was passed.
  constexpr explicit(Extent != dynamic_extent) span(T* first, std::size_t count) noexcept
      : data_(first), size_(count) {}
  constexpr explicit(Extent != dynamic_extent) span(T* first, T* last) noexcept
      : data_(first), size_(static_cast<std::size_t>(last - first)) {}
  // type_identity_t keeps T from being deduced here; the array deduction guide below does that.
  template <std::size_t N>
  requires(Extent == dynamic_extent ||
           Extent == N) constexpr span(std::type_identity_t<T> (&array)[N]) noexcept
      : data_(array), size_(N) {}
  template <typename R>
  requires ContiguousOf<R, T>
  constexpr explicit(Extent != dynamic_extent) span(R&& range) noexcept
      : data_(range.data()), size_(range.size()) {}
  // Two different fixed extents are refused at compile time. Going from a dynamic to a fixed one
  // must be written out, since only the caller can know that the sizes agree.
  template <typename U, std::size_t N>
  requires((Extent == dynamic_extent || N == dynamic_extent || Extent == N) &&
           std::is_convertible_v<U (*)[], T (*)[]>) constexpr explicit(Extent != dynamic_extent &&
                                                                       N == dynamic_extent)
      span(const span<U, N>& other) noexcept
      : data_(other.data()), size_(other.size()) {}
  constexpr span(const span&) noexcept = default;
  constexpr span& operator=(const span&) noexcept = default;

  constexpr T* begin() const noexcept { return data_; }
  constexpr T* end() const noexcept { return data_ + size(); }
  constexpr std::size_t size() const noexcept {
    if constexpr (Extent != dynamic_extent) {
      return Extent;
    } else {
      return size_;
    }
  }
  constexpr std::size_t size_bytes() const noexcept { return size() * sizeof(T); }
  [[nodiscard]] constexpr bool empty() const noexcept { return size() == 0; }
  constexpr T* data() const noexcept { return data_; }
  constexpr T& operator[](std::size_t i) const noexcept { return data_[i]; }
  constexpr T& front() const noexcept { return data_[0]; }
  constexpr T& back() const noexcept { return data_[size() - 1]; }

  constexpr span<T> first(std::size_t count) const noexcept { return {data_, count}; }
  constexpr span<T> last(std::size_t count) const noexcept { return {data_ + size() - count, count}; }
  constexpr span<T> subspan(std::size_t offset, std::size_t count = dynamic_extent) const noexcept {
    // offset must not exceed size(), or the subtraction wraps. With 10 elements, an offset of 3
    // and no count, the result has 7.
    return {data_ + offset, count == dynamic_extent ? size() - offset : count};
  }
  template <std::size_t Count>
  constexpr span<T, Count> first() const noexcept {
    return span<T, Count>(data_, Count);
  }
  template <std::size_t Count>
  constexpr span<T, Count> last() const noexcept {
    return span<T, Count>(data_ + size() - Count, Count);
  }
  // Keeps the size in the type where it can: on a span of extent 8, subspan<3>() gives extent 5,
  // while on a dynamic one it gives a dynamic span.
  template <std::size_t Offset, std::size_t Count = dynamic_extent>
  constexpr auto subspan() const noexcept {
    if constexpr (Count != dynamic_extent) {
      return span<T, Count>(data_ + Offset, Count);
    } else if constexpr (Extent != dynamic_extent) {
      return span<T, Extent - Offset>(data_ + Offset, Extent - Offset);
    } else {
      return span<T>(data_ + Offset, size() - Offset);
    }
  }

 private:
  T* data_ = nullptr;
  // For a fixed extent this is the empty FixedSize, which the attribute allows to take no room
  // beside the pointer.
  [[no_unique_address]] std::conditional_t<Extent == dynamic_extent, std::size_t, FixedSize> size_{};
};

template <typename T, std::size_t N>
span(T (&)[N]) -> span<T, N>;
// A container does not carry its size in its type, so the span deduced from it has a dynamic
// extent.
template <typename R>
span(R&) -> span<std::remove_reference_t<decltype(*std::declval<R&>().data())>>;

template <typename T, std::size_t N>
span<const std::byte, N == dynamic_extent ? dynamic_extent : N * sizeof(T)> as_bytes(span<T, N> s) noexcept {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size_bytes()};
}

}  // namespace sfx::lib
