// vector: elements on the heap, grown by doubling. Elements move into a larger buffer; a move
// that throws leaves the vector as it was only for elements that cannot throw on moving, which
// is all the stub stores.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "failures.h"

namespace sfx::lib {

// Keeps its elements in one heap block marked by three pointers: live elements from begin_ to
// end_, raw memory from there to capacity_, and all three null while there is no block. Appending
// builds in the raw part and asks NewCapacity for a larger block when it is full, while reserve
// and resize take exactly the room asked for. Replacing the block makes earlier pointers and
// references into it stale. Copy and list assignment build a second vector first and swap it in,
// so a throwing copy leaves the target as it was.
template <typename T>
class vector {
 public:
  using value_type = T;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = T&;
  using const_reference = const T&;
  using pointer = T*;
  using const_pointer = const T*;
  using iterator = T*;
  using const_iterator = const T*;

  vector() noexcept = default;
  explicit vector(std::size_t count) { resize(count); }
  vector(std::size_t count, const T& value) { resize(count, value); }
  vector(std::initializer_list<T> values) { AppendCopies(values.begin(), values.end()); }
  // Without the enable_if, vector<int>(3, 7) would match this template better than (count, value),
  // since both arguments are int, and would try to dereference them. The iterators must allow last
  // - first.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  vector(It first, It last) {
    reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first) emplace_back(*first);
  }
  vector(const vector& other) { AppendCopies(other.begin(), other.end()); }
  vector(vector&& other) noexcept : begin_(other.begin_), end_(other.end_), capacity_(other.capacity_) {
    other.begin_ = other.end_ = other.capacity_ = nullptr;
  }
  ~vector() { Release(); }

  vector& operator=(const vector& other) {
    if (this != &other) {
      vector copy(other);
      swap(copy);
    }
    return *this;
  }
  vector& operator=(vector&& other) noexcept {
    // Going through taken keeps x = std::move(x) whole: taken empties x, and the swap gives the
    // same block back. In the usual case taken's destructor frees the old block.
    vector taken(std::move(other));
    swap(taken);
    return *this;
  }
  vector& operator=(std::initializer_list<T> values) {
    vector copy(values);
    swap(copy);
    return *this;
  }

  T* begin() noexcept { return begin_; }
  T* end() noexcept { return end_; }
  const T* begin() const noexcept { return begin_; }
  const T* end() const noexcept { return end_; }
  const T* cbegin() const noexcept { return begin_; }
  const T* cend() const noexcept { return end_; }

  std::size_t size() const noexcept { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const noexcept { return static_cast<std::size_t>(capacity_ - begin_); }
  bool empty() const noexcept { return begin_ == end_; }
  T* data() noexcept { return begin_; }
  const T* data() const noexcept { return begin_; }

  T& operator[](std::size_t i) noexcept { return begin_[i]; }
  const T& operator[](std::size_t i) const noexcept { return begin_[i]; }
  T& front() noexcept { return *begin_; }
  const T& front() const noexcept { return *begin_; }
  T& back() noexcept { return end_[-1]; }
  const T& back() const noexcept { return end_[-1]; }

  void reserve(std::size_t capacity) {
    if (capacity > this->capacity()) MoveTo(capacity);
  }

  void clear() noexcept { DestroyFrom(begin_); }

  void resize(std::size_t count) {
    if (count < size()) {
      DestroyFrom(begin_ + count);
      return;
    }
    reserve(count);
    // end_ moves on after each construction, so a constructor that throws leaves just finished
    // elements in the range.
    while (size() < count) {
      ::new (static_cast<void*>(end_)) T();
      ++end_;
    }
  }
  void resize(std::size_t count, const T& value) {
    if (count < size()) {
      DestroyFrom(begin_ + count);
      return;
    }
    reserve(count);
    while (size() < count) {
      ::new (static_cast<void*>(end_)) T(value);
      ++end_;
    }
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    // Null equals null in a vector without a block, so the first append also comes here.
    // Capacities then run 1, 2, 4, 8.
    if (end_ == capacity_) {
      // The new element is made first, in the new buffer: args may refer to an element of this
      // vector, which the move to the new buffer leaves empty.
      const std::size_t at = size();
      const std::size_t capacity = NewCapacity(at + 1);
      // Until the pointers change below, fresh owns the raw block: if the new element's
      // constructor throws, the block is freed and the vector is untouched.
      Buffer fresh{static_cast<T*>(::operator new(capacity * sizeof(T)))};
      ::new (static_cast<void*>(fresh.elements + at)) T(std::forward<Args>(args)...);
      T* to = fresh.elements;
      for (T* from = begin_; from != end_; ++from, ++to) ::new (static_cast<void*>(to)) T(std::move(*from));
      Release();
      begin_ = std::exchange(fresh.elements, nullptr);
      end_ = begin_ + at + 1;
      capacity_ = begin_ + capacity;
      return back();
    }
    ::new (static_cast<void*>(end_)) T(std::forward<Args>(args)...);
    ++end_;
    return back();
  }

  void pop_back() noexcept {
    --end_;
    end_->~T();
  }

  T* insert(const T* position, const T& value) { return emplace(position, value); }
  T* insert(const T* position, T&& value) { return emplace(position, std::move(value)); }
  template <typename... Args>
  T* emplace(const T* position, Args&&... args) {
    // Kept as an index because emplace_back may replace the block and leave position stale. Swaps
    // then carry the new element down: x put at 1 in a b c goes a b c x, a b x c, a x b c.
    const std::size_t at = static_cast<std::size_t>(position - begin_);
    emplace_back(std::forward<Args>(args)...);
    for (std::size_t i = size() - 1; i > at; --i) std::swap(begin_[i], begin_[i - 1]);
    return begin_ + at;
  }

  // The new elements go to the end, then the tail after position turns behind them.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  T* insert(const T* position, It first, It last) {
    const std::size_t at = static_cast<std::size_t>(position - begin_);
    const std::size_t old = size();
    const std::size_t count = static_cast<std::size_t>(last - first);
    if (old + count > capacity()) MoveTo(NewCapacity(old + count));
    for (; first != last; ++first, ++end_) ::new (static_cast<void*>(end_)) T(*first);
    // Three reversals rotate the new elements into place. Inserting 8 9 at index 1 of 1 2 3 4
    // starts as 1 2 3 4 8 9, then becomes 1 4 3 2 8 9, then 1 4 3 2 9 8, and at last 1 8 9 2 3 4.
    Reverse(begin_ + at, begin_ + old);
    Reverse(begin_ + old, end_);
    Reverse(begin_ + at, end_);
    return begin_ + at;
  }

  T* erase(const T* position) { return erase(position, position + 1); }
  T* erase(const T* first, const T* last) {
    T* to = begin_ + (first - begin_);
    T* from = begin_ + (last - begin_);
    T* const result = to;
    // Erasing indexes 1 and 2 of 1 2 3 4 5 moves 4 and 5 down and destroys the last two slots. The
    // result points at the 4, or equals end() when the tail was erased.
    for (; from != end_; ++to, ++from) *to = std::move(*from);
    DestroyFrom(to);
    return result;
  }

  void swap(vector& other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capacity_, other.capacity_);
  }

  friend bool operator==(const vector& a, const vector& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!(a.begin_[i] == b.begin_[i])) return false;
    }
    return true;
  }

 private:
  // Bounds the byte size by the largest pointer difference, so that neither capacity * sizeof(T)
  // nor the doubling in NewCapacity wraps.
  static constexpr std::size_t MaxSize() { return static_cast<std::size_t>(__PTRDIFF_MAX__) / sizeof(T); }

  // Raw room for elements, freed unless taken.
  struct Buffer {
    T* elements;
    ~Buffer() {
      if (elements != nullptr) ::operator delete(elements);
    }
  };

  std::size_t NewCapacity(std::size_t needed) const {
    if (needed > MaxSize()) FailTooLong();
    const std::size_t doubled = 2 * capacity();
    return needed < doubled && doubled <= MaxSize() ? doubled : needed;
  }

  // Takes a buffer of capacity elements and moves other's elements into it; other is left empty.
  void MoveFrom(vector& other, std::size_t capacity) {
    if (capacity > MaxSize()) FailTooLong();
    // Overwrites the pointers without freeing, so this vector must have no block yet.
    begin_ = end_ = static_cast<T*>(::operator new(capacity * sizeof(T)));
    capacity_ = begin_ + capacity;
    for (T* from = other.begin_; from != other.end_; ++from, ++end_)
      ::new (static_cast<void*>(end_)) T(std::move(*from));
    other.Release();
    // Release leaves begin_ pointing at freed memory; without the nulls, the destructor that runs
    // after the swap in MoveTo would free it again.
    other.begin_ = other.end_ = other.capacity_ = nullptr;
  }

  void MoveTo(std::size_t capacity) {
    vector grown;
    grown.MoveFrom(*this, capacity);
    swap(grown);
  }

  static void Reverse(T* first, T* last) noexcept {
    while (first != last && first != --last) std::swap(*first++, *last);
  }

  template <typename It>
  void AppendCopies(It first, It last) {
    // Makes room for the new elements alone, so it must run on an empty vector, as it does in the
    // constructors.
    reserve(static_cast<std::size_t>(last - first));
    for (; first != last; ++first, ++end_) ::new (static_cast<void*>(end_)) T(*first);
  }

  void DestroyFrom(T* first) noexcept {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (T* p = first; p != end_; ++p) p->~T();
    }
    end_ = first;
  }

  // begin_ and capacity_ keep their old values, so a caller other than the destructor must set
  // them anew.
  void Release() noexcept {
    if (begin_ == nullptr) return;
    DestroyFrom(begin_);
    ::operator delete(begin_);
  }

  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* capacity_ = nullptr;
};

}  // namespace sfx::lib
