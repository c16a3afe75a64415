// optional: a value or none, held in place.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "failures.h"

namespace sfx::lib {

// Keeps a value inside the object itself, next to a flag that tells whether it is alive, so the
// wrapper allocates nothing. Copies, moves and assignments look at the flags of both sides and
// then build, assign or destroy. Destroying goes through reset(), and building over an empty
// optional goes through Make(). nullopt stands for the empty state in construction, assignment and
// comparison. Reading with * or -> leaves the test to the caller, while value() ends the program
// when nothing is held.
struct nullopt_t {
  struct Tag {};
  // Needing a Tag leaves nullopt_t without a default constructor, so a plain {} cannot turn into
  // one.
  explicit constexpr nullopt_t(Tag) {}
};
inline constexpr nullopt_t nullopt{nullopt_t::Tag{}};

template <typename T>
class optional {
 public:
  using value_type = T;

  constexpr optional() noexcept {}
  constexpr optional(nullopt_t) noexcept {}
  // The type checks keep this from capturing an optional or nullopt; otherwise a non-const
  // optional would match U&& better than the copy constructor.
  template <typename U = T, typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                        !std::is_same_v<std::remove_cvref_t<U>, optional> &&
                                                        !std::is_same_v<std::remove_cvref_t<U>, nullopt_t>>>
  constexpr optional(U&& value) : value_(std::forward<U>(value)), engaged_(true) {}
  optional(const optional& other) {
    if (other.engaged_) Make(other.value_);
  }
  optional(optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    // Only the value is moved: other stays engaged and holds the moved-from value until it is
    // reset.
    if (other.engaged_) Make(std::move(other.value_));
  }
  ~optional() { reset(); }

  optional& operator=(nullopt_t) noexcept {
    reset();
    return *this;
  }
  optional& operator=(const optional& other) {
    if (this == &other) return *this;
    if (!other.engaged_) {
      reset();
    } else if (engaged_) {
      value_ = other.value_;
    } else {
      Make(other.value_);
    }
    return *this;
  }
  optional& operator=(optional&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this == &other) return *this;
    if (!other.engaged_) {
      reset();
    } else if (engaged_) {
      value_ = std::move(other.value_);
    } else {
      Make(std::move(other.value_));
    }
    return *this;
  }
  template <typename U = T, typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<U>, optional> &&
                                                        !std::is_same_v<std::remove_cvref_t<U>, nullopt_t>>>
  optional& operator=(U&& value) {
    if (engaged_) {
      value_ = std::forward<U>(value);
    } else {
      Make(std::forward<U>(value));
    }
    return *this;
  }

  template <typename... Args>
  T& emplace(Args&&... args) {
    // The old value is destroyed before the new one is built, so args must not refer to it.
    reset();
    Make(std::forward<Args>(args)...);
    return value_;
  }
  void reset() noexcept {
    if (engaged_) {
      value_.~T();
      engaged_ = false;
    }
  }

  constexpr bool has_value() const noexcept { return engaged_; }
  constexpr explicit operator bool() const noexcept { return engaged_; }

  constexpr T& operator*() & noexcept { return value_; }
  constexpr const T& operator*() const& noexcept { return value_; }
  constexpr T&& operator*() && noexcept { return std::move(value_); }
  constexpr T* operator->() noexcept { return &value_; }
  constexpr const T* operator->() const noexcept { return &value_; }

  T& value() & {
    if (!engaged_) FailEmptyOptional();
    return value_;
  }
  const T& value() const& {
    if (!engaged_) FailEmptyOptional();
    return value_;
  }
  template <typename U>
  T value_or(U&& fallback) const& {
    return engaged_ ? value_ : static_cast<T>(std::forward<U>(fallback));
  }

  friend constexpr bool operator==(const optional& a, nullopt_t) noexcept { return !a.engaged_; }
  friend constexpr bool operator==(const optional& a, const optional& b) {
    // Two empty optionals are equal, and the values are compared only when both are alive.
    return a.engaged_ == b.engaged_ && (!a.engaged_ || a.value_ == b.value_);
  }
  template <typename U,
            typename = std::enable_if_t<!std::is_same_v<U, optional> && !std::is_same_v<U, nullopt_t>>>
  friend constexpr bool operator==(const optional& a, const U& b) {
    return a.engaged_ && a.value_ == b;
  }

 private:
  // Needs an empty optional: it builds over the storage without destroying what is there.
  template <typename... Args>
  void Make(Args&&... args) {
    ::new (static_cast<void*>(&value_)) T(std::forward<Args>(args)...);
    // Set after the constructor has returned, so that one which throws leaves the optional empty.
    engaged_ = true;
  }

  // In a union, T is not constructed or destroyed by itself; engaged_ decides whether value_ may
  // be touched.
  union {
    T value_;
  };
  bool engaged_ = false;
};

template <typename T>
optional(T) -> optional<T>;

}  // namespace sfx::lib
