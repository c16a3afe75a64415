// unique_ptr: the one owner of an object (or an array) made with new.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace sfx::lib {

// Frees an object or array through its single owner when that owner is destroyed, reset or
// assigned over. Ownership moves by release() on the giving side, which empties it, followed by
// storing the pointer on the taking side; copying is deleted. The deleter travels with the
// pointer, and each owner calls its own one, never with null. Arrays have their own deleter and
// their own owner type, because delete[] must match new[].
template <typename T>
struct default_delete {
  constexpr default_delete() noexcept = default;
  // Lets an owner of a derived type be moved into an owner of its base. The delete then runs
  // through T*, so the base needs a virtual destructor.
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  default_delete(const default_delete<U>&) noexcept {}
  void operator()(T* p) const noexcept {
    // Deleting an incomplete type could skip its destructor; sizeof turns that case into a compile
    // error.
    static_assert(sizeof(T) > 0, "a complete type");
    delete p;
  }
};

template <typename T>
struct default_delete<T[]> {
  constexpr default_delete() noexcept = default;
  void operator()(T* p) const noexcept {
    static_assert(sizeof(T) > 0, "a complete type");
    delete[] p;
  }
};

template <typename T, typename D = default_delete<T>>
class unique_ptr {
 public:
  using pointer = T*;
  using element_type = T;
  using deleter_type = D;

  constexpr unique_ptr() noexcept = default;
  constexpr unique_ptr(std::nullptr_t) noexcept {}
  explicit unique_ptr(T* p) noexcept : pointer_(p) {}
  unique_ptr(T* p, const D& deleter) noexcept : pointer_(p), deleter_(deleter) {}
  unique_ptr(unique_ptr&& other) noexcept : pointer_(other.release()), deleter_(std::move(other.deleter_)) {}
  // Takes over from an owner of another type when its pointer and deleter both convert; array
  // owners are kept out.
  template <typename U, typename E,
            typename = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_array_v<U> &&
                                        std::is_convertible_v<E, D>>>
  unique_ptr(unique_ptr<U, E>&& other) noexcept
      : pointer_(other.release()), deleter_(std::move(other.get_deleter())) {}
  unique_ptr(const unique_ptr&) = delete;
  unique_ptr& operator=(const unique_ptr&) = delete;
  ~unique_ptr() { reset(); }

  unique_ptr& operator=(unique_ptr&& other) noexcept {
    // The old object is destroyed here, by the old deleter, before the next line replaces it.
    // Moving an owner into itself keeps the object: release() empties pointer_ first, so reset()
    // finds nothing to delete and stores the pointer again.
    reset(other.release());
    deleter_ = std::move(other.deleter_);
    return *this;
  }
  template <typename U, typename E,
            typename = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_array_v<U>>>
  unique_ptr& operator=(unique_ptr<U, E>&& other) noexcept {
    reset(other.release());
    deleter_ = std::move(other.get_deleter());
    return *this;
  }
  unique_ptr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return pointer_; }
  D& get_deleter() noexcept { return deleter_; }
  const D& get_deleter() const noexcept { return deleter_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  // add_lvalue_reference_t leaves void as it is, where a plain T& would not compile for an owner
  // of void with its own deleter.
  std::add_lvalue_reference_t<T> operator*() const noexcept { return *pointer_; }
  T* operator->() const noexcept { return pointer_; }

  // Gives the pointer up without deleting it; the caller must free the object from then on.
  T* release() noexcept { return std::exchange(pointer_, nullptr); }
  void reset(T* p = nullptr) noexcept {
    // The new pointer is stored before the old object is deleted, so a destructor that reaches
    // this owner again does not see the dying object. p must not be the pointer already held, as
    // it would be deleted and kept.
    T* old = std::exchange(pointer_, p);
    if (old != nullptr) deleter_(old);
  }
  void swap(unique_ptr& other) noexcept {
    std::swap(pointer_, other.pointer_);
    std::swap(deleter_, other.deleter_);
  }

  friend bool operator==(const unique_ptr& p, std::nullptr_t) noexcept { return p.pointer_ == nullptr; }
  friend bool operator==(const unique_ptr& a, const unique_ptr& b) noexcept {
    return a.pointer_ == b.pointer_;
  }

 private:
  T* pointer_ = nullptr;
  // A deleter without state can share the pointer's storage, leaving the owner as small as a raw
  // pointer.
  [[no_unique_address]] D deleter_;
};

// The owner for arrays: it offers indexing in place of * and ->, and no move from an owner of
// another type, since stepping through derived elements by a base pointer would use the wrong
// size.
template <typename T, typename D>
class unique_ptr<T[], D> {
 public:
  using pointer = T*;
  using element_type = T;
  using deleter_type = D;

  constexpr unique_ptr() noexcept = default;
  constexpr unique_ptr(std::nullptr_t) noexcept {}
  explicit unique_ptr(T* p) noexcept : pointer_(p) {}
  unique_ptr(unique_ptr&& other) noexcept : pointer_(other.release()), deleter_(std::move(other.deleter_)) {}
  unique_ptr(const unique_ptr&) = delete;
  unique_ptr& operator=(const unique_ptr&) = delete;
  ~unique_ptr() { reset(); }

  unique_ptr& operator=(unique_ptr&& other) noexcept {
    reset(other.release());
    deleter_ = std::move(other.deleter_);
    return *this;
  }
  unique_ptr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  T* get() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }
  T& operator[](std::size_t i) const noexcept { return pointer_[i]; }

  T* release() noexcept { return std::exchange(pointer_, nullptr); }
  void reset(T* p = nullptr) noexcept {
    T* old = std::exchange(pointer_, p);
    if (old != nullptr) deleter_(old);
  }

  friend bool operator==(const unique_ptr& p, std::nullptr_t) noexcept { return p.pointer_ == nullptr; }

 private:
  T* pointer_ = nullptr;
  [[no_unique_address]] D deleter_;
};

template <typename T, typename... Args>
requires(!std::is_array_v<T>) unique_ptr<T> make_unique(Args&&... args) {
  return unique_ptr<T>(new T(std::forward<Args>(args)...));
}

template <typename T>
requires std::is_array_v<T> unique_ptr<T> make_unique(std::size_t count) {
  // The trailing () value-initialises the elements, so an array of int starts as zeros.
  return unique_ptr<T>(new std::remove_extent_t<T>[count]());
}

}  // namespace sfx::lib
