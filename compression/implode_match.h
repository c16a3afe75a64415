// What the match finders share: how they store positions, hash and compare bytes, the list of
// matches they hand to the parser, and the finder for matches of two bytes.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "compression/implode_limits.h"

namespace sfx::pk::writer {

// Positions are offsets into the window, kept in 16-bit links as offset + kLinkBias, so that the
// empty link 0 stands for an offset farther back than any distance reaches: a walk stops at the
// first link out of reach, with no separate test for "none".
inline constexpr int kLinkBias = kMaxDict;
inline constexpr unsigned kMaxLinked = 0xFFFF - kLinkBias;  // largest window a link can cover

inline std::uint16_t ToLink(unsigned pos) { return static_cast<std::uint16_t>(pos + kLinkBias); }
inline int FromLink(std::uint16_t link) { return int{link} - kLinkBias; }

// After the window slid by amount: links to bytes that slid out become empty.
inline void ShiftLinks(std::span<std::uint16_t> links, unsigned amount) {
  for (std::uint16_t& e : links) {
    const auto moved = static_cast<std::uint16_t>(e - amount);
    e = e >= amount + kLinkBias ? moved : 0;
  }
}

// Two and four bytes, the first in the low bits, so that hashes do not depend on the machine.
inline std::uint16_t Load16(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  } else {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  }
}

inline std::uint32_t Load32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  } else {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
  }
}

// Multiplicative hash of v to bits bits; v holds the bytes to hash, the first in the low bits.
inline unsigned Hash(std::uint32_t v, unsigned bits) { return (v * 2654435761u) >> (32 - bits); }

// How far a and b agree, from start (which must agree already) up to limit.
inline unsigned MatchLength(const std::uint8_t* a, const std::uint8_t* b, unsigned start, unsigned limit) {
  unsigned len = start;
  if constexpr (std::endian::native == std::endian::little) {
    while (len + 8 <= limit) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a + len, 8);
      std::memcpy(&y, b + len, 8);
      if (x != y) return len + static_cast<unsigned>(std::countr_zero(x ^ y)) / 8;
      len += 8;
    }
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

struct Match {
  std::uint16_t length;
  std::uint16_t distance;
};

// The matches at one position. Lengths rise along the list, and for every length from 3 up to the
// longest the distance to use is that of the first entry at least that long.
template <unsigned kCapacity>
struct Candidates {
  unsigned count = 0;
  unsigned distance2 = 0;  // a length-2 match, 0 for none
  std::array<Match, kCapacity> list;

  void Clear() {
    count = 0;
    distance2 = 0;
  }

  unsigned Longest() const { return list[count - 1].length; }

  // A full list gives up its longest: the new one is longer still.
  void Add(unsigned length, unsigned distance) {
    list[std::min(count, kCapacity - 1)] = {static_cast<std::uint16_t>(length),
                                            static_cast<std::uint16_t>(distance)};
    count = std::min(count + 1, kCapacity);
  }

  // One position on inside a match: every match one byte shorter, with those that fall below
  // three bytes and the length-2 match dropped.
  void Advance() {
    unsigned kept = 0;
    for (unsigned c = 0; c < count; ++c) {
      if (list[c].length > 3)
        list[kept++] = {static_cast<std::uint16_t>(list[c].length - 1), list[c].distance};
    }
    count = kept;
    distance2 = 0;
  }
};

// The nearest earlier position 2 to 256 bytes back that starts with the same two bytes, by a
// chain of the positions with equal hashes, followed at most 16 steps.
template <unsigned kHashBits>
class PairFinder {
 public:
  PairFinder() {
    head_.fill(0);
    prev_.fill(0);
  }

  // The distance found, 0 for none; then makes pos findable. A position without two bytes is
  // neither.
  unsigned Find(const std::uint8_t* buf, unsigned pos, unsigned end) {
    if (pos + 1 >= end) return 0;
    const std::uint16_t pair = Load16(buf + pos);
    const unsigned h = Hash(pair, kHashBits);
    // Distance 1 is never used: the entry just before pos is passed over.
    const int self = static_cast<int>(pos);
    const int low = self - static_cast<int>(kMaxDist2);
    unsigned found = 0;
    int c = FromLink(head_[h]);
    for (unsigned n = 0; n < 16 && c >= low; ++n) {
      const int next = FromLink(prev_[c & (kMaxDist2 - 1)]);
      if (Load16(buf + c) == pair && c != self - 1) {
        found = static_cast<unsigned>(self - c);
        break;
      }
      c = next;
    }
    Link(pos, h);
    return found;
  }

  void Insert(const std::uint8_t* buf, unsigned pos, unsigned end) {
    if (pos + 1 < end) Link(pos, Hash(Load16(buf + pos), kHashBits));
  }

  void Shift(unsigned amount) {
    ShiftLinks(head_, amount);
    ShiftLinks(prev_, amount);
  }

 private:
  // A chain never reaches farther back than kMaxDist2, so kMaxDist2 slots hold it.
  void Link(unsigned pos, unsigned h) {
    prev_[pos & (kMaxDist2 - 1)] = head_[h];
    head_[h] = ToLink(pos);
  }

  std::array<std::uint16_t, 1u << kHashBits> head_;
  std::array<std::uint16_t, kMaxDist2> prev_;
};

}  // namespace sfx::pk::writer
