// The fast level's parser: lazy matching. At each token start it takes the match the finder
// reports, unless the match found one byte later saves more bits, in which case a literal goes
// first. Positions inside a taken match are only made findable, never searched: that is where the
// time goes that the shortest path spends.
//
// A Level gives the match finder (Find, Insert, Shift), the window (kWindow bytes slid kSlide at a
// time, kAhead bytes of look-ahead) and kLazy: a match at least that long is taken without looking
// one byte further.
#pragma once

#include <algorithm>
#include <cstdint>

#include "compression/implode_limits.h"
#include "compression/implode_match.h"
#include "compression/implode_tokens.h"
#include "compression/implode_window.h"
#include "compression/pkware.h"

namespace sfx::pk::writer {

template <class Level>
class LazyParser {
  using Finder = typename Level::Finder;
  // A match, its look-ahead position and the inserts after it lie inside the look-ahead.
  static_assert(kMaxLen + 2 <= Level::kAhead);
  static_assert(Level::kWindow <= kMaxLinked);

  // A token at one position: a match of length 2 or more, or none (length 0).
  struct Choice {
    unsigned length = 0;
    unsigned distance = 0;
    int gain = 0;  // bits saved against literals for the same bytes
  };

 public:
  LazyParser(ReadFn read, WriteFn write, void* param, bool text, unsigned k, unsigned max_dist)
      : out_(write, param, text, k), window_(read, param), finder_(max_dist) {}

  void Run() {
    out_.Header();
    unsigned pos = 0;
    Choice here;
    bool searched = false;  // here already holds the choice at pos
    for (;;) {
      window_.Fill(pos, finder_);
      const unsigned end = window_.End();
      if (pos >= end) break;
      const std::uint8_t* data = window_.Data();
      if (!searched) here = Search(data, pos, end);
      searched = false;
      if (here.length == 0) {
        out_.Literal(data[pos++]);
        continue;
      }
      unsigned inserted = pos + 1;  // first position after pos not yet findable
      if (here.length < Level::kLazy && pos + 1 < end) {
        const Choice next = Search(data, pos + 1, end);
        inserted = pos + 2;
        if (next.gain > here.gain) {
          out_.Literal(data[pos++]);
          here = next;
          searched = true;
          continue;
        }
      }
      out_.Match(here.length, here.distance);
      for (unsigned j = inserted; j < pos + here.length; ++j) finder_.Insert(data, j, end);
      pos += here.length;
    }
    out_.End();
  }

 private:
  // The most saving of the matches at pos; then pos is findable.
  Choice Search(const std::uint8_t* data, unsigned pos, unsigned end) {
    finder_.Find(data, pos, end, found_);
    Choice best;
    if (found_.distance2 != 0)
      Consider(best, data + pos, 2, found_.distance2, TokenWriter::Match2Cost(found_.distance2));
    for (unsigned c = 0; c < found_.count; ++c) {
      const Match m = found_.list[c];
      Consider(best, data + pos, m.length, m.distance,
               static_cast<unsigned>(kLengthBits[m.length]) + out_.DistanceCost(m.distance));
    }
    return best;
  }

  void Consider(Choice& best, const std::uint8_t* bytes, unsigned length, unsigned distance, unsigned cost) {
    int gain = -static_cast<int>(cost);
    for (unsigned i = 0; i < length; ++i) gain += static_cast<int>(out_.LiteralCost(bytes[i]));
    if (gain > best.gain) best = {length, distance, gain};
  }

  TokenWriter out_;
  Window<Level::kWindow, Level::kSlide, Level::kAhead> window_;
  Finder finder_;
  typename Finder::Found found_;
};

}  // namespace sfx::pk::writer
