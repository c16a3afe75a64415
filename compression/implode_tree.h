// The best level's match finder: binary trees, slower and thorough.
//
// The positions with the same three-byte hash form a tree, ordered by the bytes that follow and,
// from the root down, by age. Inserting a position walks from the root to where it belongs and
// makes it the new root; the path passes the nearest position for every match length, so one walk
// gives every useful candidate. Matches of two bytes come from a pair chain.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "compression/implode_limits.h"
#include "compression/implode_match.h"

namespace sfx::pk::writer {

template <unsigned kPairBits, unsigned kHashBits, unsigned kDepth>
class TreeFinder {
  static constexpr unsigned kSlot = kMaxDict - 1;

 public:
  static constexpr unsigned kNice = kMaxLen;
  // Lengths rise strictly from 3 to at most kMaxLen, so the list never fills.
  using Found = Candidates<kMaxLen>;

  explicit TreeFinder(unsigned max_dist) : max_dist_(max_dist) {
    head_.fill(0);
    son_.fill(0);
  }

  // The matches at pos into out; then makes pos findable.
  void Find(const std::uint8_t* buf, unsigned pos, unsigned end, Found& out) {
    out.Clear();
    out.distance2 = pairs_.Find(buf, pos, end);
    Walk<true>(buf, pos, end, &out);
  }

  // Inside a long match the shortened matches that out holds stand; the tree only takes pos.
  void Extend(const std::uint8_t* buf, unsigned pos, unsigned end, Found&) { Insert(buf, pos, end); }

  void Insert(const std::uint8_t* buf, unsigned pos, unsigned end) {
    pairs_.Insert(buf, pos, end);
    Walk<false>(buf, pos, end, nullptr);
  }

  void Shift(unsigned amount) {
    pairs_.Shift(amount);
    ShiftLinks(head_, amount);
    ShiftLinks(son_, amount);
  }

 private:
  // Inserts pos as the root of its tree and, with kRecord, adds to out every match longer than
  // the ones before that the path passes.
  template <bool kRecord>
  void Walk(const std::uint8_t* buf, unsigned pos, unsigned end, Found* out) {
    const unsigned limit = std::min(kMaxLen, end - pos);
    if (limit < 3) return;
    const std::uint8_t* here = buf + pos;
    unsigned best = 2;
    // Distance 1 is never emitted, so the nearest usable repeat of a run is looked up directly.
    if (kRecord && pos >= 2) {
      const unsigned len = MatchLength(here, here - 2, 0, limit);
      if (len > best) {
        out->Add(len, 2);
        best = len;
      }
    }
    const unsigned h = Hash(Load32(here) & 0xFFFFFFu, kHashBits);
    std::uint16_t link = head_[h];
    head_[h] = ToLink(pos);
    // The two subtrees of pos being built: below it (smaller bytes) and above it.
    std::uint16_t* smaller = &son_[2 * (pos & kSlot)];
    std::uint16_t* larger = smaller + 1;
    unsigned len_smaller = 0;
    unsigned len_larger = 0;
    const int low = static_cast<int>(pos) - static_cast<int>(max_dist_);
    for (unsigned n = kDepth;; --n) {
      const int c = FromLink(link);
      if (c < low || n == 0) break;
      const unsigned dist = pos - static_cast<unsigned>(c);
      std::uint16_t* pair = &son_[2 * (c & kSlot)];
      const std::uint8_t* there = buf + c;
      // Every node below agrees with pos in at least the shorter of the two bounds.
      unsigned len = std::min(len_smaller, len_larger);
      if (there[len] == here[len]) {
        len = MatchLength(here, there, len + 1, limit);
        if (kRecord && len > best && dist > 2) {
          // Near the end of the input the limit shrinks and the order of earlier insertions
          // may no longer hold for it, so trust only bytes compared here.
          if (limit < kMaxLen) len = MatchLength(here, there, 0, len);
          if (len > best) {
            out->Add(len, dist);
            best = len;
          }
        }
        if (len >= limit) {
          // As long as the limit: c drops out, its subtrees become those of pos.
          *smaller = pair[0];
          *larger = pair[1];
          return;
        }
      }
      if (there[len] < here[len]) {
        *smaller = link;
        smaller = pair + 1;
        link = *smaller;
        len_smaller = len;
      } else {
        *larger = link;
        larger = pair;
        link = *larger;
        len_larger = len;
      }
    }
    *smaller = 0;
    *larger = 0;
  }

  unsigned max_dist_;
  PairFinder<kPairBits> pairs_;
  std::array<std::uint16_t, 1u << kHashBits> head_;
  // Per position modulo kMaxDict: the roots of its subtrees, smaller then larger.
  std::array<std::uint16_t, 2 * kMaxDict> son_;
};

}  // namespace sfx::pk::writer
