// The default level's match finder: hash chains, cheap enough for the work area and fast.
//
// Three chains run over the window: pairs for length 2, three-byte hashes for the nearest match of
// three bytes, and four-byte hashes for everything longer. Along the four-byte chain only a
// candidate that agrees with the two bytes ending the longest match so far can be longer, so only
// those are compared in full. Inside a long match the parser carries the previous position's
// matches forward one byte shorter, and Extend looks only for longer ones, in a short walk.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "compression/implode_limits.h"
#include "compression/implode_match.h"

namespace sfx::pk::writer {

struct ChainTuning {
  unsigned pair_bits;  // hash size of the pair chain
  unsigned hash_bits;  // hash size of the three- and four-byte chains
  unsigned depth;      // steps a full search takes along the four-byte chain
  unsigned nice;       // a match this long ends the search, and the parser takes it at once
  unsigned extend;     // steps along the four-byte chain inside a long match
};

template <ChainTuning kTuning>
class ChainFinder {
  static constexpr unsigned kThreeSteps = 8;  // steps along the three-byte chain
  static constexpr unsigned kSlot = kMaxDict - 1;

 public:
  static constexpr unsigned kNice = kTuning.nice;
  // A full search adds at most one match from the three-byte chain and one per step of the
  // four-byte chain; each Extend adds a few more.
  using Found = Candidates<64>;

  explicit ChainFinder(unsigned max_dist) : max_dist_(max_dist) {
    head3_.fill(0);
    prev3_.fill(0);
    head4_.fill(0);
    prev4_.fill(0);
  }

  // The matches at pos into out; then makes pos findable.
  void Find(const std::uint8_t* buf, unsigned pos, unsigned end, Found& out) {
    out.Clear();
    out.distance2 = pairs_.Find(buf, pos, end);
    Step<Search::kFull>(buf, pos, end, &out);
  }

  // Adds to out, which holds at least one match, the longer ones a short walk finds; then makes
  // pos findable.
  void Extend(const std::uint8_t* buf, unsigned pos, unsigned end, Found& out) {
    pairs_.Insert(buf, pos, end);
    Step<Search::kExtend>(buf, pos, end, &out);
  }

  void Insert(const std::uint8_t* buf, unsigned pos, unsigned end) {
    pairs_.Insert(buf, pos, end);
    Step<Search::kNone>(buf, pos, end, nullptr);
  }

  void Shift(unsigned amount) {
    pairs_.Shift(amount);
    ShiftLinks(head3_, amount);
    ShiftLinks(prev3_, amount);
    ShiftLinks(head4_, amount);
    ShiftLinks(prev4_, amount);
  }

 private:
  enum class Search { kNone, kFull, kExtend };

  template <Search kMode>
  void Step(const std::uint8_t* buf, unsigned pos, unsigned end, Found* out) {
    const unsigned limit = std::min(kMaxLen, end - pos);
    if (limit < 3) return;
    const std::uint8_t* here = buf + pos;
    const std::uint32_t word = Load32(here);
    const unsigned h3 = Hash(word & 0xFFFFFFu, kTuning.hash_bits);
    const unsigned h4 = Hash(word, kTuning.hash_bits);
    if constexpr (kMode != Search::kNone) {
      // The walks stay in links: the slot of a link is its low bits, so the next link is one load
      // away, with no conversion on the way. Distance 1 is never used: the entry just before pos
      // is passed over.
      const unsigned self = ToLink(pos);
      const unsigned low = self - max_dist_;
      unsigned best = 2;
      unsigned depth = kTuning.depth;
      bool alone = false;  // no three bytes alike within reach, so nothing longer either
      unsigned c;
      if constexpr (kMode == Search::kExtend) {
        best = out->Longest();
        depth = kTuning.extend;
      } else {
        c = head3_[h3];
        for (unsigned n = 0; n < kThreeSteps && c >= low; ++n) {
          const unsigned next = prev3_[c & kSlot];
          if (((Load32(buf + FromLink(c)) ^ word) & 0xFFFFFFu) == 0 && c != self - 1) {
            best = MatchLength(here, buf + FromLink(c), 3, limit);
            out->Add(best, self - c);
            break;
          }
          c = next;
        }
        alone = best == 2 && c < low;
      }
      if (!alone && limit >= 4 && best < limit && best < kTuning.nice) {
        const std::uint8_t* probe = buf + best - 1;
        std::uint16_t key = Load16(here + best - 1);
        c = head4_[h4];
        for (unsigned n = 0; n < depth && c >= low; ++n) {
          const unsigned next = prev4_[c & kSlot];
          if (Load16(probe + FromLink(c)) == key && c != self - 1) {
            const unsigned len = MatchLength(here, buf + FromLink(c), 0, limit);
            if (len > best) {
              out->Add(len, self - c);
              best = len;
              if (len >= kTuning.nice || len == limit) break;
              probe = buf + best - 1;
              key = Load16(here + best - 1);
            }
          }
          c = next;
        }
      }
    }
    const std::uint16_t link = ToLink(pos);
    prev3_[pos & kSlot] = head3_[h3];
    head3_[h3] = link;
    if (limit >= 4) {
      prev4_[pos & kSlot] = head4_[h4];
      head4_[h4] = link;
    }
  }

  unsigned max_dist_;
  PairFinder<kTuning.pair_bits> pairs_;
  std::array<std::uint16_t, 1u << kTuning.hash_bits> head3_;
  std::array<std::uint16_t, kMaxDict> prev3_;
  std::array<std::uint16_t, 1u << kTuning.hash_bits> head4_;
  std::array<std::uint16_t, kMaxDict> prev4_;
};

}  // namespace sfx::pk::writer
