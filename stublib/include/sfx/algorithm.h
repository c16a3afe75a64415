// The algorithms the stub uses: the small ones, and a heap sort (of the sorts the one with the
// least code and no worst case).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace sfx::lib {

struct Less {
  template <typename A, typename B>
  constexpr bool operator()(const A& a, const B& b) const {
    return a < b;
  }
};

template <typename T>
constexpr const T& min(const T& a, const T& b) {
  return b < a ? b : a;
}
template <typename T, typename Compare>
constexpr const T& min(const T& a, const T& b, Compare less) {
  return less(b, a) ? b : a;
}
template <typename T>
constexpr const T& max(const T& a, const T& b) {
  return a < b ? b : a;
}
template <typename T, typename Compare>
constexpr const T& max(const T& a, const T& b, Compare less) {
  return less(a, b) ? b : a;
}
template <typename T>
constexpr T min(std::initializer_list<T> values) {
  const T* best = values.begin();
  for (const T& v : values) best = v < *best ? &v : best;
  return *best;
}
template <typename T>
constexpr T max(std::initializer_list<T> values) {
  const T* best = values.begin();
  for (const T& v : values) best = *best < v ? &v : best;
  return *best;
}
template <typename T>
constexpr const T& clamp(const T& value, const T& low, const T& high) {
  return value < low ? low : high < value ? high : value;
}

template <typename It, typename T>
constexpr It find(It first, It last, const T& value) {
  for (; first != last; ++first) {
    if (*first == value) return first;
  }
  return last;
}
template <typename It, typename Predicate>
constexpr It find_if(It first, It last, Predicate predicate) {
  for (; first != last; ++first) {
    if (predicate(*first)) return first;
  }
  return last;
}
template <typename It, typename Predicate>
constexpr bool any_of(It first, It last, Predicate predicate) {
  return lib::find_if(first, last, predicate) != last;
}
template <typename It, typename Predicate>
constexpr bool all_of(It first, It last, Predicate predicate) {
  for (; first != last; ++first) {
    if (!predicate(*first)) return false;
  }
  return true;
}
template <typename It, typename Predicate>
constexpr bool none_of(It first, It last, Predicate predicate) {
  return !lib::any_of(first, last, predicate);
}
template <typename It, typename T>
constexpr std::ptrdiff_t count(It first, It last, const T& value) {
  std::ptrdiff_t n = 0;
  for (; first != last; ++first) n += *first == value;
  return n;
}

template <typename It1, typename It2, typename Predicate>
constexpr bool equal(It1 first1, It1 last1, It2 first2, It2 last2, Predicate same) {
  for (; first1 != last1; ++first1, ++first2) {
    if (first2 == last2 || !same(*first1, *first2)) return false;
  }
  return first2 == last2;
}
template <typename It1, typename It2>
constexpr bool equal(It1 first1, It1 last1, It2 first2, It2 last2) {
  return lib::equal(first1, last1, first2, last2, [](const auto& a, const auto& b) { return a == b; });
}
template <typename It1, typename It2>
constexpr bool equal(It1 first1, It1 last1, It2 first2) {
  for (; first1 != last1; ++first1, ++first2) {
    if (!(*first1 == *first2)) return false;
  }
  return true;
}

template <typename It, typename T>
constexpr void fill(It first, It last, const T& value) {
  for (; first != last; ++first) *first = value;
}
template <typename It, typename T>
constexpr It fill_n(It first, std::size_t count, const T& value) {
  for (; count > 0; --count, ++first) *first = value;
  return first;
}
template <typename In, typename Out>
constexpr Out copy(In first, In last, Out to) {
  for (; first != last; ++first, ++to) *to = *first;
  return to;
}
template <typename In, typename Out>
constexpr Out copy_n(In first, std::size_t count, Out to) {
  for (; count > 0; --count, ++first, ++to) *to = *first;
  return to;
}
template <typename It, typename T>
constexpr void replace(It first, It last, const T& old_value, const T& new_value) {
  for (; first != last; ++first) {
    if (*first == old_value) *first = new_value;
  }
}
template <typename It>
constexpr void reverse(It first, It last) {
  while (first != last && first != --last) {
    std::swap(*first, *last);
    ++first;
  }
}

// The element at hole sinks below its larger children, within [first, first + size).
template <typename It, typename Compare>
constexpr void SiftDown(It first, std::ptrdiff_t size, std::ptrdiff_t hole, Compare& less) {
  for (;;) {
    std::ptrdiff_t child = 2 * hole + 1;
    if (child >= size) return;
    if (child + 1 < size && less(first[child], first[child + 1])) ++child;
    if (!less(first[hole], first[child])) return;
    std::swap(first[hole], first[child]);
    hole = child;
  }
}

template <typename It, typename Compare>
constexpr void make_heap(It first, It last, Compare less) {
  const std::ptrdiff_t size = last - first;
  for (std::ptrdiff_t i = size / 2; i-- > 0;) lib::SiftDown(first, size, i, less);
}
template <typename It>
constexpr void make_heap(It first, It last) {
  lib::make_heap(first, last, Less{});
}
template <typename It, typename Compare>
constexpr void sort_heap(It first, It last, Compare less) {
  for (std::ptrdiff_t size = last - first; size > 1; --size) {
    std::swap(first[0], first[size - 1]);
    lib::SiftDown(first, size - 1, 0, less);
  }
}
template <typename It>
constexpr void sort_heap(It first, It last) {
  lib::sort_heap(first, last, Less{});
}
template <typename It, typename Compare>
constexpr void sort(It first, It last, Compare less) {
  lib::make_heap(first, last, less);
  lib::sort_heap(first, last, less);
}
template <typename It>
constexpr void sort(It first, It last) {
  lib::sort(first, last, Less{});
}

// The first position of the sorted [first, last) whose element is not less than value.
template <typename It, typename T>
constexpr It lower_bound(It first, It last, const T& value) {
  for (std::ptrdiff_t count = last - first; count > 0;) {
    const std::ptrdiff_t half = count / 2;
    if (first[half] < value) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}
template <typename It, typename T>
constexpr bool binary_search(It first, It last, const T& value) {
  first = lib::lower_bound(first, last, value);
  return first != last && !(value < *first);
}

}  // namespace sfx::lib
