// basic_string: characters on the heap, always followed by a terminating zero. No short-string
// buffer: the stub makes few strings, and the plain layout keeps every member small. An empty
// string without a buffer holds a null pointer and shows a shared zero.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "char_ops.h"
#include "failures.h"
#include "string_view.h"

namespace sfx::lib {

// Owns one heap buffer of characters and keeps a zero after the last one, growing by at least
// doubling when appending runs out of room. The invariant behind the class is that buffer_ is null
// exactly when capacity_ is 0, and size_ is then 0 too. Changes of length end in SetSize(), which
// rewrites the terminator, and allocation happens in Reserve() alone. Searches and comparisons are
// handed to basic_string_view through the implicit conversion. Views, pointers and iterators taken
// from a string are invalid once its buffer is replaced.
template <typename C>
class basic_string {
 public:
  using value_type = C;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using pointer = C*;
  using const_pointer = const C*;
  using reference = C&;
  using const_reference = const C&;
  using iterator = C*;
  using const_iterator = const C*;
  using view = basic_string_view<C>;

  static constexpr std::size_t npos = view::npos;

  basic_string() noexcept = default;
  basic_string(const C* text) { Assign(text, Length(text)); }
  basic_string(const C* text, std::size_t size) { Assign(text, size); }
  basic_string(std::size_t count, C c) {
    Reserve(count);
    FillChars(buffer_, count, c);
    SetSize(count);
  }
  // Stops a literal nullptr from being taken as a const C* and measured for its length.
  basic_string(std::nullptr_t) = delete;
  // Integral types are excluded so that two equal integer types, as in (3, 65), mean a count and a
  // character rather than a range.
  template <typename It, typename = std::enable_if_t<!std::is_integral_v<It>>>
  basic_string(It first, It last) {
    // The distance is taken before the loop walks the range, so the iterators must support
    // subtraction and more than one pass.
    Reserve(static_cast<std::size_t>(last - first));
    std::size_t n = 0;
    for (; first != last; ++first) buffer_[n++] = static_cast<C>(*first);
    SetSize(n);
  }
  basic_string(std::initializer_list<C> chars) { Assign(chars.begin(), chars.size()); }
  explicit basic_string(view text) { Assign(text.data(), text.size()); }
  basic_string(const basic_string& other) { Assign(other.buffer_, other.size_); }
  basic_string(basic_string&& other) noexcept
      : buffer_(other.buffer_), size_(other.size_), capacity_(other.capacity_) {
    // other must give up the buffer, or both destructors would free it.
    other.Forget();
  }
  ~basic_string() { Release(); }

  basic_string& operator=(const basic_string& other) {
    if (this != &other) Assign(other.buffer_, other.size_);
    return *this;
  }
  basic_string& operator=(basic_string&& other) noexcept {
    if (this != &other) {
      Release();
      buffer_ = other.buffer_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.Forget();
    }
    return *this;
  }
  basic_string& operator=(const C* text) { return assign(text); }
  basic_string& operator=(view text) { return assign(text); }
  basic_string& operator=(C c) { return assign(1, c); }

  basic_string& assign(const C* text, std::size_t size) {
    Assign(text, size);
    return *this;
  }
  basic_string& assign(const C* text) { return assign(text, Length(text)); }
  basic_string& assign(view text) { return assign(text.data(), text.size()); }
  basic_string& assign(std::size_t count, C c) {
    clear();
    return append(count, c);
  }

  // The view points into this string's buffer, so it lasts only until the string grows, is
  // assigned to or is destroyed.
  operator view() const noexcept { return view(data(), size_); }

  C* begin() noexcept { return data(); }
  C* end() noexcept { return data() + size_; }
  const C* begin() const noexcept { return data(); }
  const C* end() const noexcept { return data() + size_; }
  const C* cbegin() const noexcept { return data(); }
  const C* cend() const noexcept { return data() + size_; }

  std::size_t size() const noexcept { return size_; }
  std::size_t length() const noexcept { return size_; }
  std::size_t capacity() const noexcept { return capacity_; }
  bool empty() const noexcept { return size_ == 0; }
  // Never null, so c_str() on a string without a buffer still gives a terminated text.
  const C* data() const noexcept { return buffer_ != nullptr ? buffer_ : empty_; }
  C* data() noexcept { return buffer_ != nullptr ? buffer_ : empty_; }
  const C* c_str() const noexcept { return data(); }

  // Goes through data(), so index size() reads the terminator even when there is no buffer.
  C& operator[](std::size_t i) noexcept { return data()[i]; }
  const C& operator[](std::size_t i) const noexcept { return data()[i]; }
  // front() and back() use buffer_ directly and need a string that is not empty.
  C& front() noexcept { return buffer_[0]; }
  const C& front() const noexcept { return buffer_[0]; }
  C& back() noexcept { return buffer_[size_ - 1]; }
  const C& back() const noexcept { return buffer_[size_ - 1]; }

  void reserve(std::size_t capacity) { Reserve(capacity); }
  void clear() noexcept {
    // Keeps the buffer for reuse; without one, the size is 0 already.
    if (capacity_ != 0) SetSize(0);
  }
  // Growing fills the new places with c; shrinking moves the terminator and leaves the capacity as
  // it is.
  void resize(std::size_t size, C c = C{}) {
    if (size > size_) {
      append(size - size_, c);
    } else if (capacity_ != 0) {
      SetSize(size);
    }
  }

  void push_back(C c) {
    Grow(1);
    buffer_[size_] = c;
    SetSize(size_ + 1);
  }
  // Needs a string that is not empty, since size_ - 1 would wrap.
  void pop_back() noexcept { SetSize(size_ - 1); }

  basic_string& append(const C* text, std::size_t size) {
    if (size == 0) return *this;
    // The text may lie in this string: it is copied before the old buffer goes.
    const std::size_t old = size_;
    if (NeedsRoom(size)) {
      basic_string grown;
      grown.Reserve(NewCapacity(size));
      CopyChars(grown.buffer_, buffer_, old);
      CopyChars(grown.buffer_ + old, text, size);
      grown.SetSize(old + size);
      *this = static_cast<basic_string&&>(grown);
    } else {
      // Text from within this string ends at or before old, so it cannot overlap the place written
      // to.
      CopyChars(buffer_ + old, text, size);
      SetSize(old + size);
    }
    return *this;
  }
  basic_string& append(const C* text) { return append(text, Length(text)); }
  basic_string& append(view text) { return append(text.data(), text.size()); }
  basic_string& append(std::size_t count, C c) {
    if (count == 0) return *this;
    Grow(count);
    FillChars(buffer_ + size_, count, c);
    SetSize(size_ + count);
    return *this;
  }
  // The size is passed by value, so appending a string to itself adds its original length once.
  basic_string& operator+=(const basic_string& text) { return append(text.buffer_, text.size_); }
  basic_string& operator+=(view text) { return append(text); }
  basic_string& operator+=(const C* text) { return append(text); }
  basic_string& operator+=(C c) {
    push_back(c);
    return *this;
  }

  basic_string& insert(std::size_t pos, view text) {
    if (pos > size_) FailOutOfRange();
    // The tail is copied out first, because SetSize(pos) writes a zero over its first character
    // and the append then writes over the rest.
    basic_string tail(view(buffer_ + pos, size_ - pos));
    SetSize(pos);
    append(text);
    return append(tail);
  }
  basic_string& insert(std::size_t pos, std::size_t count, C c) {
    if (pos > size_) FailOutOfRange();
    basic_string tail(view(buffer_ + pos, size_ - pos));
    SetSize(pos);
    append(count, c);
    return append(tail);
  }
  basic_string& erase(std::size_t pos = 0, std::size_t n = npos) {
    if (pos > size_) FailOutOfRange();
    // Compared with the remainder rather than by adding pos + n, which would wrap for npos.
    if (n > size_ - pos) n = size_ - pos;
    // Closes the gap: erasing 2 at position 1 of "abcdef" moves the 3 characters "def" down to
    // index 1, leaving "adef" with size 4. The ranges can overlap, with the destination below the
    // source, so this step depends on CopyChars coping with that.
    CopyChars(buffer_ + pos, buffer_ + pos + n, size_ - pos - n);
    SetSize(size_ - n);
    return *this;
  }

  basic_string substr(std::size_t pos = 0, std::size_t n = npos) const {
    // The view's own substr would clamp pos to the end; a string treats a position past the end as
    // a fault.
    if (pos > size_) FailOutOfRange();
    return basic_string(view(*this).substr(pos, n));
  }

  // Three moves that hand the buffers round without copying characters. Swapping a string with
  // itself works too: held takes the buffer, the middle move does nothing, and the last gives it
  // back.
  void swap(basic_string& other) noexcept {
    basic_string held(static_cast<basic_string&&>(other));
    other = static_cast<basic_string&&>(*this);
    *this = static_cast<basic_string&&>(held);
  }

  int compare(view other) const noexcept { return view(*this).compare(other); }
  int compare(std::size_t pos, std::size_t n, view other) const noexcept {
    return view(*this).compare(pos, n, other);
  }
  bool starts_with(view prefix) const noexcept { return view(*this).starts_with(prefix); }
  bool starts_with(C c) const noexcept { return view(*this).starts_with(c); }
  bool ends_with(view suffix) const noexcept { return view(*this).ends_with(suffix); }
  bool ends_with(C c) const noexcept { return view(*this).ends_with(c); }

  std::size_t find(view needle, std::size_t pos = 0) const noexcept { return view(*this).find(needle, pos); }
  std::size_t find(C c, std::size_t pos = 0) const noexcept { return view(*this).find(c, pos); }
  std::size_t rfind(view needle, std::size_t pos = npos) const noexcept {
    return view(*this).rfind(needle, pos);
  }
  std::size_t rfind(C c, std::size_t pos = npos) const noexcept { return view(*this).rfind(c, pos); }
  std::size_t find_first_of(view set, std::size_t pos = 0) const noexcept {
    return view(*this).find_first_of(set, pos);
  }
  std::size_t find_first_of(C c, std::size_t pos = 0) const noexcept { return view(*this).find(c, pos); }
  std::size_t find_last_of(view set, std::size_t pos = npos) const noexcept {
    return view(*this).find_last_of(set, pos);
  }
  std::size_t find_last_of(C c, std::size_t pos = npos) const noexcept {
    return view(*this).find_last_of(c, pos);
  }
  std::size_t find_first_not_of(view set, std::size_t pos = 0) const noexcept {
    return view(*this).find_first_not_of(set, pos);
  }
  std::size_t find_last_not_of(view set, std::size_t pos = npos) const noexcept {
    return view(*this).find_last_not_of(set, pos);
  }

  friend bool operator==(const basic_string& a, const basic_string& b) noexcept { return view(a) == view(b); }
  // A const C* converts both to a string and to a view, so without this overload the comparison
  // would be ambiguous.
  friend bool operator==(const basic_string& a, const C* b) noexcept { return view(a) == view(b); }
  friend bool operator==(const basic_string& a, view b) noexcept { return view(a) == b; }
  friend bool operator<(const basic_string& a, const basic_string& b) noexcept { return view(a) < view(b); }
  friend bool operator>(const basic_string& a, const basic_string& b) noexcept { return view(a) > view(b); }
  friend bool operator<=(const basic_string& a, const basic_string& b) noexcept { return view(a) <= view(b); }
  friend bool operator>=(const basic_string& a, const basic_string& b) noexcept { return view(a) >= view(b); }

  friend basic_string operator+(const basic_string& a, view b) { return Joined(a, b); }
  friend basic_string operator+(const basic_string& a, const basic_string& b) { return Joined(a, b); }
  friend basic_string operator+(const basic_string& a, const C* b) { return Joined(a, b); }
  friend basic_string operator+(const C* a, const basic_string& b) { return Joined(a, b); }
  friend basic_string operator+(const basic_string& a, C b) { return Joined(a, view(&b, 1)); }
  friend basic_string operator+(C a, const basic_string& b) { return Joined(view(&a, 1), b); }
  // Appends into the buffer of the temporary a and moves it out, so a chain of + does not build a
  // fresh string at each step.
  friend basic_string operator+(basic_string&& a, const basic_string& b) {
    return static_cast<basic_string&&>(a.append(b.buffer_, b.size_));
  }
  friend basic_string operator+(basic_string&& a, const C* b) {
    return static_cast<basic_string&&>(a.append(b));
  }
  friend basic_string operator+(basic_string&& a, C b) {
    a.push_back(b);
    return static_cast<basic_string&&>(a);
  }
  // With two temporaries, the overloads that take one temporary would match equally well; this one
  // settles it in favour of a's buffer.
  friend basic_string operator+(basic_string&& a, basic_string&& b) {
    return static_cast<basic_string&&>(a.append(b.buffer_, b.size_));
  }
  friend basic_string operator+(const basic_string& a, basic_string&& b) {
    // Puts a in front by way of insert(), which copies b's text aside and can still reuse b's
    // buffer if it is large enough.
    b.insert(0, view(a));
    return static_cast<basic_string&&>(b);
  }
  friend basic_string operator+(const C* a, basic_string&& b) {
    b.insert(0, view(a));
    return static_cast<basic_string&&>(b);
  }

 private:
  // What an empty string without a buffer shows: one zero, which only a caller writing the
  // terminator through data() ever writes, with a zero.
  static inline C empty_[1] = {};

  // Reserves the exact sum once, so both parts are copied into a single allocation with no spare
  // room.
  static basic_string Joined(view a, view b) {
    basic_string joined;
    joined.Reserve(a.size() + b.size());
    CopyChars(joined.buffer_, a.data(), a.size());
    CopyChars(joined.buffer_ + a.size(), b.data(), b.size());
    joined.SetSize(a.size() + b.size());
    return joined;
  }

  // The halving leaves room for NewCapacity() to double a capacity without wrapping, and the 1
  // taken off leaves room for the terminator. For one-byte characters and a 64-bit ptrdiff_t this
  // is 2^62 - 2.
  static constexpr std::size_t MaxSize() {
    return static_cast<std::size_t>(__PTRDIFF_MAX__) / sizeof(C) / 2 - 1;
  }

  bool NeedsRoom(std::size_t more) const {
    // Written as a subtraction because size_ + more could wrap; size_ is never above MaxSize(), so
    // the difference cannot.
    if (more > MaxSize() - size_) FailTooLong();
    return size_ + more > capacity_;
  }
  // Takes the larger of the need and twice the capacity, so that repeated push_back calls
  // reallocate rarely. A full string of 10 that gets 1 more goes to 20, and one that gets 15 more
  // goes to 25. From empty, single pushes give capacities of 1, 2, 4 and 8.
  std::size_t NewCapacity(std::size_t more) const {
    const std::size_t needed = size_ + more;
    return needed < 2 * capacity_ ? 2 * capacity_ : needed;
  }
  void Grow(std::size_t more) {
    if (NeedsRoom(more)) Reserve(NewCapacity(more));
  }

  // Room for capacity characters and the zero after them, the characters kept.
  void Reserve(std::size_t capacity) {
    // Never shrinks, and a capacity of 0 allocates nothing, which keeps buffer_ null exactly when
    // capacity_ is 0.
    if (capacity <= capacity_) return;
    if (capacity > MaxSize()) FailTooLong();
    C* grown = static_cast<C*>(::operator new((capacity + 1) * sizeof(C)));
    CopyChars(grown, buffer_, size_);
    grown[size_] = C{};
    // The old buffer is freed only after its characters are copied; size_ stays as it was, since
    // the text has not changed.
    Release();
    buffer_ = grown;
    capacity_ = capacity;
  }

  // Replaces the whole text. When it does not fit, a fresh string is filled first and then moved
  // in, so the old buffer is still alive while text is read. The new capacity is exactly size,
  // with no spare room.
  void Assign(const C* text, std::size_t size) {
    if (size > capacity_) {
      basic_string fresh;
      fresh.Reserve(size);
      CopyChars(fresh.buffer_, text, size);
      fresh.SetSize(size);
      *this = static_cast<basic_string&&>(fresh);
      return;
    }
    if (capacity_ == 0) return;  // size 0 into the empty string
    CopyChars(buffer_, text, size);
    SetSize(size);
  }

  // Only on a buffer of the string's own (capacity_ != 0), or with size 0.
  void SetSize(std::size_t size) noexcept {
    size_ = size;
    // Without a buffer there is nowhere to write the terminator; data() shows the shared zero
    // instead.
    if (capacity_ != 0) buffer_[size] = C{};
  }

  // Leaves the members pointing at the freed buffer, so a caller that keeps the string alive must
  // set them right after.
  void Release() noexcept {
    if (capacity_ != 0) ::operator delete(buffer_);
  }
  // Drops the buffer without freeing it, for use once another string has taken it over.
  void Forget() noexcept {
    buffer_ = nullptr;
    size_ = 0;
    capacity_ = 0;
  }

  C* buffer_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace sfx::lib
