// The parser: chooses the tokens by the shortest path in bits, each token priced with the real
// code lengths, and writes them.
//
// Node n of a segment stands for the input up to start + n. From every node the literal and
// every match the finder reports lead forward; each node keeps the cheapest arrival. The path is
// cut into segments of about kSegment positions: a segment ends where no token can cross, so the
// cut costs nothing there, or at the latest kOverrun positions later. A match of the finder's
// nice length or more is taken at once, ending the segment before it.
//
// A Level gives the match finder (Find, Extend, Insert, Shift, kNice and the list type Found),
// the window (kWindow bytes slid kSlide at a time, kAhead bytes of look-ahead), the segment
// (kSegment, kOverrun) and kGood: past a match longer than that the next position is not searched
// in full; the finder only extends the matches carried forward.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

#include "compression/implode_limits.h"
#include "compression/implode_match.h"
#include "compression/implode_tokens.h"
#include "compression/implode_window.h"
#include "compression/pkware.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfx::pk::writer {

// A segment from start ends by stop where no token crosses, and at hard_stop at the latest.
struct SegmentBounds {
  unsigned stop;
  unsigned hard_stop;
};

template <class Level>
constexpr SegmentBounds Bounds(unsigned start, unsigned end) {
  const unsigned stop = std::min(start + Level::kSegment, end);
  return {stop, std::min(stop + Level::kOverrun, end)};
}

// Where a segment searched from start ends, and the match of the finder's nice length that ended
// it early (length 0 if none).
struct SegmentEnd {
  unsigned last;
  Match forced;
};

// Searches a segment in the parser's order and calls visit(i, found, room) at each position i
// searched before the end, room being how far a token from i may reach. Inside a match longer
// than kGood only the carried matches are extended; a match of the nice length ends the segment
// before it, and its other positions go into the finder here.
template <class Level, class Visit>
SegmentEnd SearchSegment(const std::uint8_t* data, unsigned start, unsigned end,
                         typename Level::Finder& finder, typename Level::Finder::Found& found,
                         Visit&& visit) {
  const auto [stop, hard_stop] = Bounds<Level>(start, end);
  unsigned reach = start;  // farthest position a token found so far ends at
  unsigned i = start;
  for (; i < hard_stop && !(i >= stop && reach <= i); ++i) {
    if (i > start && found.count > 0 && found.Longest() > Level::kGood) {
      found.Advance();
      finder.Extend(data, i, end, found);
    } else {
      finder.Find(data, i, end, found);
    }
    if (found.count > 0 && found.Longest() >= Level::Finder::kNice) {
      const Match forced = found.list[found.count - 1];
      for (unsigned j = 1; j < forced.length; ++j) finder.Insert(data, i + j, end);
      return {i, forced};
    }
    const unsigned room = hard_stop - i;
    const unsigned longest = found.count > 0 ? found.Longest() : found.distance2 != 0 ? 2u : 1u;
    reach = std::max(reach, i + std::min(longest, room));
    visit(i, found, room);
  }
  return {i, Match{0, 0}};
}

template <class Level>
class Parser {
  using Finder = typename Level::Finder;
  static constexpr unsigned kSegment = Level::kSegment;
  static constexpr unsigned kOverrun = Level::kOverrun;
  static constexpr unsigned kNodes = kSegment + kOverrun + 1;
  static constexpr std::int32_t kUnreached = std::numeric_limits<std::int32_t>::max();
  // A segment and the longest match that may end it lie inside the look-ahead.
  static_assert(kSegment + kOverrun + kMaxLen <= Level::kAhead);
  // Every position in the window fits a link.
  static_assert(Level::kWindow <= kMaxLinked);

 public:
  Parser(ReadFn read, WriteFn write, void* param, bool text, unsigned k, unsigned max_dist)
      : out_(write, param, text, k), window_(read, param), finder_(max_dist) {
    prices_.fill(kUnreached);
    tokens_.fill(0);
  }

  void Run() {
    out_.Header();
    unsigned start = 0;
    for (;;) {
      window_.Fill(start, finder_);
      if (start >= window_.End()) break;
      start = Segment(start);
    }
    out_.End();
  }

 private:
  // Parses from start and writes the tokens; returns where the next segment starts.
  unsigned Segment(unsigned start) {
    const std::uint8_t* data = window_.Data();
    const unsigned end = window_.End();
    prices_[0] = 0;
    std::fill(prices_.begin() + 1, prices_.begin() + (Bounds<Level>(start, end).hard_stop - start) + 1,
              kUnreached);
    const SegmentEnd segment = SearchSegment<Level>(
        data, start, end, finder_, found_,
        [&](unsigned i, const typename Finder::Found& found, unsigned room) {
          const unsigned at = i - start;
          const std::int32_t price = prices_[at];
          Relax(at + 1, price + static_cast<std::int32_t>(out_.LiteralCost(data[i])), 1);
          // A match of three or more within 256 bytes also gives one of two.
          unsigned d2 = found.distance2;
          if (d2 == 0 && found.count > 0 && found.list[0].distance <= kMaxDist2) d2 = found.list[0].distance;
          if (d2 != 0 && room >= 2) {
            Relax(at + 2, price + static_cast<std::int32_t>(TokenWriter::Match2Cost(d2)), 2 | (d2 << 16));
          }
          // Each length from 3 up goes with the nearest distance that reaches it.
          unsigned length = 3;
          for (unsigned c = 0; c < found.count; ++c) {
            const Match m = found.list[c];
            const unsigned top = std::min<unsigned>(m.length, room);
            if (length > top) continue;
            RelaxLengths(at, length, top, price + static_cast<std::int32_t>(out_.DistanceCost(m.distance)),
                         m.distance);
            length = top + 1;
          }
        });
    Emit(start, segment.last - start);
    if (segment.forced.length == 0) return segment.last;
    out_.Match(segment.forced.length, segment.forced.distance);
    return segment.last + segment.forced.length;
  }

  void Relax(unsigned at, std::int32_t price, std::uint32_t token) {
    if (price < prices_[at]) {
      prices_[at] = price;
      tokens_[at] = token;
    }
  }

  // Relaxes the nodes at + from to at + top with one distance; each length is priced once per
  // position, so the order of the updates does not matter and four go at a time.
  void RelaxLengths(unsigned at, unsigned from, unsigned top, std::int32_t base, unsigned distance) {
#if defined(__SSE2__)
    const __m128i vbase = _mm_set1_epi32(base);
    const __m128i vend = _mm_set1_epi32(static_cast<int>(top) + 1);
    const __m128i vdist = _mm_set1_epi32(static_cast<int>(distance << 16));
    const __m128i four = _mm_set1_epi32(4);
    __m128i vlen = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(from)), _mm_setr_epi32(0, 1, 2, 3));
    for (unsigned length = from; length <= top; length += 4) {
      auto* p = reinterpret_cast<__m128i*>(prices_.data() + at + length);
      auto* t = reinterpret_cast<__m128i*>(tokens_.data() + at + length);
      const __m128i price = _mm_add_epi32(
          vbase, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLengthBits.data() + length)));
      const __m128i old = _mm_loadu_si128(p);
      const __m128i take = _mm_and_si128(_mm_cmplt_epi32(price, old), _mm_cmpgt_epi32(vend, vlen));
      _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(take, price), _mm_andnot_si128(take, old)));
      const __m128i token = _mm_or_si128(vdist, vlen);
      _mm_storeu_si128(t,
                       _mm_or_si128(_mm_and_si128(take, token), _mm_andnot_si128(take, _mm_loadu_si128(t))));
      vlen = _mm_add_epi32(vlen, four);
    }
#else
    for (unsigned length = from; length <= top; ++length) {
      Relax(at + length, base + kLengthBits[length], length | (distance << 16));
    }
#endif
  }

  // Writes the cheapest path from node 0 to node last.
  void Emit(unsigned start, unsigned last) {
    // Traced back from the end, each node on the path keeps the next one in place of its price.
    for (unsigned at = last; at > 0;) {
      const unsigned from = at - (tokens_[at] & 0xFFFFu);
      prices_[from] = static_cast<std::int32_t>(at);
      at = from;
    }
    const std::uint8_t* data = window_.Data() + start;
    for (unsigned at = 0; at < last;) {
      const auto next = static_cast<unsigned>(prices_[at]);
      const std::uint32_t token = tokens_[next];
      if (token == 1) {
        out_.Literal(data[at]);
      } else {
        out_.Match(token & 0xFFFFu, token >> 16);
      }
      at = next;
    }
  }

  TokenWriter out_;
  Window<Level::kWindow, Level::kSlide, Level::kAhead> window_;
  Finder finder_;
  typename Finder::Found found_;
  // Per node: bits from the segment start, and the token that arrives there, length | distance
  // << 16 (a literal is 1). Room for four at a time past the last node.
  std::array<std::int32_t, kNodes + 3> prices_;
  std::array<std::uint32_t, kNodes + 3> tokens_;
};

}  // namespace sfx::pk::writer
