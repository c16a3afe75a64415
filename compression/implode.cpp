#include "compression/implode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

#include "compression/codes.h"
#include "compression/implode_limits.h"
#include "compression/implode_tokens.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sfx::pk {
namespace {

using writer::kLengthBits;
using writer::kMaxDict;
using writer::kMaxDist2;
using writer::kMaxLen;
using writer::TokenWriter;

constexpr unsigned kBlock = 4096;  // input is gathered in blocks of this size

// Dictionary code k for a dictionary size, 0 for a size the format does not have.
constexpr unsigned DictCode(unsigned dsize) {
  switch (dsize) {
    case 1024:
      return 4;
    case 2048:
      return 5;
    case 4096:
      return 6;
    default:
      return 0;
  }
}

// Gathers one block of input: asks for what the block still lacks until it is full or a read
// returns 0.
unsigned ReadBlock(ReadFn read, void* param, std::uint8_t* block, bool& ended) {
  unsigned held = 0;
  while (held < kBlock) {
    unsigned request = kBlock - held;
    const unsigned got = read(reinterpret_cast<char*>(block + held), &request, param);
    if (got == 0) {
      ended = true;
      break;
    }
    held += std::min(got, kBlock - held);
  }
  return held;
}

struct Match {
  std::uint16_t length;
  std::uint16_t distance;
};

// Matches at one position: for every length from 3 up to the longest, the nearest distance that
// reaches it is the first entry whose length is at least that long.
struct Candidates {
  unsigned count = 0;
  unsigned distance2 = 0;  // nearest length-2 match, 0 for none
  std::array<Match, kMaxLen> list;

  void Add(unsigned length, unsigned distance) {
    list[count++] = {static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
  }
};

struct Tuning {
  unsigned depth;       // positions a search looks at
  unsigned nice;        // a match this long ends the search and is taken at once
  unsigned good;        // after a match longer than this the next position is not searched...
  unsigned extend = 0;  // ...only, at the default level, walked this deep for longer matches
};

// Positions are offsets into the window's buffer; links hold offset + 1, 0 meaning none. The
// buffer slides by multiples of kMaxDict, so slots indexed by offset modulo a power of two up to
// kMaxDict stay put; Shift only moves the stored offsets.
inline void ShiftLinks(std::span<std::uint16_t> links, unsigned amount) {
  for (std::uint16_t& e : links) e = e > amount ? static_cast<std::uint16_t>(e - amount) : 0;
}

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

inline std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

inline unsigned Hash3(const std::uint8_t* p, unsigned bits) {
  const std::uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  return (v * 2654435761u) >> (32 - bits);
}

// Nearest earlier position, 2 to 256 back, that starts with the same two bytes.
template <unsigned kBits>
class PairFinder {
 public:
  PairFinder() {
    head_.fill(0);
    prev_.fill(0);
  }

  // Searches (when asked to) and inserts pos; needs two bytes at pos.
  unsigned Step(const std::uint8_t* buf, unsigned pos, bool search) {
    const std::uint32_t v = buf[pos] | (buf[pos + 1] << 8);
    const unsigned h = (v * 2654435761u) >> (32 - kBits);
    unsigned found = 0;
    unsigned cand = search ? head_[h] : 0;
    for (unsigned n = 0; cand != 0 && n < 16; ++n) {
      const unsigned c = cand - 1;
      const unsigned dist = pos - c;
      if (dist > kMaxDist2) break;
      cand = prev_[c & (kMaxDist2 - 1)];
      if (dist >= 2 && buf[c] == buf[pos] && buf[c + 1] == buf[pos + 1]) {
        found = dist;
        break;
      }
    }
    prev_[pos & (kMaxDist2 - 1)] = head_[h];
    head_[h] = static_cast<std::uint16_t>(pos + 1);
    return found;
  }

  void Shift(unsigned amount) {
    ShiftLinks(head_, amount);
    ShiftLinks(prev_, amount);
  }

 private:
  std::array<std::uint16_t, 1u << kBits> head_;
  std::array<std::uint16_t, kMaxDist2> prev_;
};

// Binary trees over the positions with the same three-byte hash, ordered by the bytes that
// follow and, from the root down, by age. The search path of a position passes the nearest
// position for every match length, so all useful candidates come out of one walk.
template <unsigned kHashBits>
class TreeFinder {
 public:
  TreeFinder() {
    head_.fill(0);
    son_.fill(0);
  }

  void Step(const std::uint8_t* buf, unsigned pos, unsigned end, unsigned max_dist, Tuning tuning,
            Candidates* out) {
    const unsigned limit = std::min(kMaxLen, end - pos);
    if (limit < 3) return;
    const std::uint8_t* here = buf + pos;
    unsigned best = 2;
    // Distance 1 is never emitted, so the nearest usable repeat of a run is looked up directly.
    if (out != nullptr && pos >= 2) {
      const unsigned len = MatchLength(here, here - 2, 0, limit);
      if (len > best) {
        out->Add(len, 2);
        best = len;
      }
    }
    const unsigned h = Hash3(here, kHashBits);
    unsigned cand = head_[h];
    head_[h] = static_cast<std::uint16_t>(pos + 1);
    std::uint16_t* smaller = &son_[2 * (pos & (kMaxDict - 1))];
    std::uint16_t* larger = smaller + 1;
    unsigned len_smaller = 0;
    unsigned len_larger = 0;
    for (unsigned n = tuning.depth; cand != 0; --n) {
      const unsigned c = cand - 1;
      const unsigned dist = pos - c;
      if (dist > max_dist || n == 0) break;
      std::uint16_t* pair = &son_[2 * (c & (kMaxDict - 1))];
      const std::uint8_t* there = buf + c;
      unsigned len = std::min(len_smaller, len_larger);
      if (there[len] == here[len]) {
        len = MatchLength(here, there, len + 1, limit);
        if (out != nullptr && len > best && dist > 2) {
          // Near the end of the input the limit shrinks and the order of earlier insertions
          // may no longer hold for it, so trust only bytes compared here.
          if (limit < kMaxLen) len = MatchLength(here, there, 0, len);
          if (len > best) {
            out->Add(len, dist);
            best = len;
          }
        }
        if (len >= limit) {
          *smaller = pair[0];
          *larger = pair[1];
          return;
        }
      }
      if (there[len] < here[len]) {
        *smaller = static_cast<std::uint16_t>(cand);
        smaller = pair + 1;
        cand = *smaller;
        len_smaller = len;
      } else {
        *larger = static_cast<std::uint16_t>(cand);
        larger = pair;
        cand = *larger;
        len_larger = len;
      }
    }
    *smaller = 0;
    *larger = 0;
  }

  void Shift(unsigned amount) {
    ShiftLinks(head_, amount);
    ShiftLinks(son_, amount);
  }

 private:
  std::array<std::uint16_t, 1u << kHashBits> head_;
  std::array<std::uint16_t, 2 * kMaxDict> son_;
};

// The bytes in reach of back-references plus the look-ahead, with a match finder over them.
template <unsigned kSize, unsigned kShift, unsigned kLookahead, unsigned kPairBits, class Finder>
class Window {
  static_assert(kShift % kBlock == 0 && kSize % kBlock == 0);
  // When a slide happens, everything a match can reach must survive it.
  static_assert(kSize - kBlock - kLookahead >= kShift + kMaxDict);
  static_assert(kSize <= 65535);

 public:
  static constexpr unsigned kAhead = kLookahead;

  Window(ReadFn read, void* param) : read_(read), param_(param) {}

  // Loads blocks until kLookahead bytes follow pos or the input has ended; pos follows a slide.
  void Fill(unsigned& pos) {
    while (!ended_ && end_ - pos < kLookahead) {
      if (end_ + kBlock > kSize) Slide(pos);
      end_ += ReadBlock(read_, param_, buffer_.data() + end_, ended_);
    }
  }

  unsigned End() const { return end_; }
  const std::uint8_t* Data() const { return buffer_.data(); }

  // Finds the matches at pos (when out is given) within max_dist, never at distance 1; then
  // makes pos findable for later positions.
  void Step(unsigned pos, unsigned max_dist, Tuning tuning, Candidates* out) {
    if (out != nullptr) {
      out->count = 0;
      out->distance2 = 0;
    }
    if (pos + 1 >= end_) return;
    const unsigned d2 = pairs_.Step(buffer_.data(), pos, out != nullptr);
    if (out != nullptr) out->distance2 = d2;
    finder_.Step(buffer_.data(), pos, end_, max_dist, tuning, out);
  }

 private:
  void Slide(unsigned& pos) {
    std::memmove(buffer_.data(), buffer_.data() + kShift, end_ - kShift);
    end_ -= kShift;
    pos -= kShift;
    pairs_.Shift(kShift);
    finder_.Shift(kShift);
  }

  ReadFn read_;
  void* param_;
  unsigned end_ = 0;
  bool ended_ = false;
  // Room after the end for the word-wise compare, which may look at bytes past the last one.
  std::array<std::uint8_t, kSize + 8> buffer_;
  PairFinder<kPairBits> pairs_;
  Finder finder_;
};

// Chooses tokens by the shortest path in bits, each token priced with the real code lengths.
// The path is cut into segments of about kSegment positions; a segment ends where no token can
// cross, so the cut costs nothing there, or at the latest kExtra positions later.
template <class W, unsigned kSegment, unsigned kExtra>
class Parser {
  static_assert(kSegment + kExtra + kMaxLen <= W::kAhead);

 public:
  Parser(ReadFn read, WriteFn write, void* param, bool text, unsigned k)
      : tokens_(write, param, text, k), window_(read, param) {}

  void Run(unsigned dsize, Tuning tuning) {
    tokens_.Header();
    const unsigned max_dist = dsize - 1;
    unsigned start = 0;
    for (;;) {
      window_.Fill(start);
      if (start >= window_.End()) break;
      start = Segment(start, max_dist, tuning);
    }
    tokens_.End();
  }

 private:
  struct Node {
    std::uint32_t price;   // bits from the segment start; after tracing back, the next node
    std::uint16_t length;  // token that arrives here: 1 for a literal
    std::uint16_t distance;
  };

  // Parses from start and writes the tokens; returns where the next segment starts.
  unsigned Segment(unsigned start, unsigned max_dist, Tuning tuning) {
    const std::uint8_t* data = window_.Data();
    const unsigned end = window_.End();
    const unsigned stop = std::min(start + kSegment, end);
    const unsigned hard_stop = std::min(stop + kExtra, end);
    nodes_[0].price = 0;
    unsigned ready = 0;      // nodes up to here hold a price or the unreached mark
    unsigned reach = start;  // farthest position a relaxed token ends at
    unsigned i = start;
    Match forced{0, 0};
    for (; i < hard_stop && !(i >= stop && reach <= i); ++i) {
      if (i > start && cands_.count > 0 && cands_.list[cands_.count - 1].length > tuning.good) {
        // Inside a long match: the matches of the previous position, one byte shorter, stand in
        // for a search here.
        window_.Step(i, max_dist, tuning, nullptr);
        unsigned kept = 0;
        for (unsigned c = 0; c < cands_.count; ++c) {
          if (cands_.list[c].length > 3) {
            cands_.list[kept++] = {static_cast<std::uint16_t>(cands_.list[c].length - 1),
                                   cands_.list[c].distance};
          }
        }
        cands_.count = kept;
        cands_.distance2 = 0;
      } else {
        window_.Step(i, max_dist, tuning, &cands_);
      }
      if (cands_.count > 0 && cands_.list[cands_.count - 1].length >= tuning.nice) {
        forced = cands_.list[cands_.count - 1];
        break;
      }
      const unsigned at = i - start;
      const unsigned room = hard_stop - i;
      unsigned d2 = cands_.distance2;
      if (d2 == 0 && cands_.count > 0 && cands_.list[0].distance <= kMaxDist2) d2 = cands_.list[0].distance;
      const unsigned longest = std::min<unsigned>(cands_.count > 0 ? cands_.list[cands_.count - 1].length
                                                  : d2 != 0        ? 2
                                                                   : 1,
                                                  room);
      while (ready < at + longest) nodes_[++ready].price = std::numeric_limits<std::uint32_t>::max();
      reach = std::max(reach, i + longest);
      const std::uint32_t price = nodes_[at].price;
      Relax(at + 1, price + tokens_.LiteralCost(data[i]), 1, 0);
      if (d2 != 0 && room >= 2) {
        Relax(at + 2, price + TokenWriter::Match2Cost(d2), 2, d2);
      }
      unsigned length = 3;
      for (unsigned c = 0; c < cands_.count; ++c) {
        const Match m = cands_.list[c];
        const unsigned top = std::min<unsigned>(m.length, room);
        const std::uint32_t base = price + tokens_.DistanceCost(m.distance);
        for (; length <= top; ++length) {
          Relax(at + length, base + kLengthBits[length], length, m.distance);
        }
      }
    }
    Emit(start, i - start);
    if (forced.length == 0) return i;
    tokens_.Match(forced.length, forced.distance);
    for (unsigned j = 1; j < forced.length; ++j) window_.Step(i + j, max_dist, tuning, nullptr);
    return i + forced.length;
  }

  void Relax(unsigned at, std::uint32_t price, unsigned length, unsigned distance) {
    Node& n = nodes_[at];
    if (price < n.price) {
      n = {price, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)};
    }
  }

  // Writes the cheapest path from node 0 to node last.
  void Emit(unsigned start, unsigned last) {
    for (unsigned at = last; at > 0;) {
      const unsigned from = at - nodes_[at].length;
      nodes_[from].price = at;
      at = from;
    }
    const std::uint8_t* data = window_.Data();
    for (unsigned at = 0; at < last;) {
      const unsigned next = nodes_[at].price;
      const Node& n = nodes_[next];
      if (n.length == 1) {
        tokens_.Literal(data[start + at]);
      } else {
        tokens_.Match(n.length, n.distance);
      }
      at = next;
    }
  }

  TokenWriter tokens_;
  W window_;
  Candidates cands_;
  std::array<Node, kSegment + kExtra + 1> nodes_;
};

// The default level in one piece: a pair chain for length 2, a three-byte chain for the nearest
// match of three and a four-byte chain for everything longer, fused with the shortest-path parse
// over one window that slides inside the caller's work area. Inside a match longer than
// tuning.good the previous position's matches, one byte shorter, stand in for a full search, and
// a walk of tuning.extend steps looks only for longer ones.
class FastParser {
  static constexpr unsigned kSize = 4 * kBlock;
  static constexpr unsigned kShift = kBlock;
  static constexpr unsigned kAhead = 4096;
  static constexpr unsigned kSegment = 768;
  static constexpr unsigned kExtra = 256;
  static constexpr unsigned kPairBits = 10;
  static constexpr unsigned kHashBits = 12;
  // A full search adds at most one match from the three-byte chain and one per step of the
  // other; extending searches inside long matches add a few each.
  static constexpr unsigned kMaxCandidates = 64;
  static constexpr unsigned kNodes = kSegment + kExtra + 1;
  static constexpr std::int32_t kUnreached = std::numeric_limits<std::int32_t>::max();
  // Links hold offset + kBias; 0, the empty link, stands for an offset too far back to reach.
  static constexpr int kBias = kMaxDict;
  static_assert(kSize + kBias <= 65535);
  static_assert(kSize - kBlock - kAhead >= kShift + kMaxDict);
  static_assert(kSegment + kExtra + kMaxLen <= kAhead);

 public:
  FastParser(ReadFn read, WriteFn write, void* param, bool text, unsigned k, Tuning tuning)
      : out_(write, param, text, k), read_(read), param_(param), tuning_(tuning) {
    prices_.fill(kUnreached);
    tokens_.fill(0);
    head2_.fill(0);
    prev2_.fill(0);
    head3_.fill(0);
    prev3_.fill(0);
    head4_.fill(0);
    prev4_.fill(0);
  }

  void Run(unsigned dsize) {
    out_.Header();
    max_dist_ = dsize - 1;
    unsigned start = 0;
    for (;;) {
      Fill(start);
      if (start >= end_) break;
      start = Segment(start);
    }
    out_.End();
  }

 private:
  static unsigned Hash(std::uint32_t v, unsigned bits) { return (v * 2654435761u) >> (32 - bits); }
  static std::uint32_t Load32(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    } else {
      return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
    }
  }

  void Fill(unsigned& pos) {
    while (!ended_ && end_ - pos < kAhead) {
      if (end_ + kBlock > kSize) Slide(pos);
      end_ += ReadBlock(read_, param_, buffer_.data() + end_, ended_);
    }
  }

  void Slide(unsigned& pos) {
    std::memmove(buffer_.data(), buffer_.data() + kShift, end_ - kShift);
    end_ -= kShift;
    pos -= kShift;
    ShiftBiased(head2_);
    ShiftBiased(prev2_);
    ShiftBiased(head3_);
    ShiftBiased(prev3_);
    ShiftBiased(head4_);
    ShiftBiased(prev4_);
  }

  // Links to offsets that the slide moves before the buffer become empty.
  static void ShiftBiased(std::span<std::uint16_t> links) {
    for (std::uint16_t& e : links) {
      const auto moved = static_cast<std::uint16_t>(e - kShift);
      e = e >= kShift + kBias ? moved : 0;
    }
  }

  static int Offset(std::uint16_t link) { return int{link} - kBias; }

  // What Step does besides making pos findable for later positions.
  enum class Search {
    kNone,
    kFull,    // finds the matches at pos
    kExtend,  // looks for matches longer than those the previous position left, in a short walk
  };

  template <Search kMode>
  void Step(unsigned pos) {
    constexpr bool kSearch = kMode != Search::kNone;
    if constexpr (kMode == Search::kFull) {
      count_ = 0;
      distance2_ = 0;
    }
    if (pos + 1 >= end_) return;
    const std::uint8_t* buf = buffer_.data();
    const std::uint8_t* here = buf + pos;
    const std::uint32_t word = Load32(here);
    const int self = static_cast<int>(pos);
    const auto link = static_cast<std::uint16_t>(pos + kBias);
    {
      const unsigned h = Hash(word & 0xFFFFu, kPairBits);
      if constexpr (kMode == Search::kFull) {
        // Distance 1 is never used: the entry just before pos is passed over.
        const int low = self - static_cast<int>(kMaxDist2);
        int c = Offset(head2_[h]);
        for (unsigned n = 0; n < 16 && c >= low; ++n) {
          const int next = Offset(prev2_[c & (kMaxDist2 - 1)]);
          if (((Load32(buf + c) ^ word) & 0xFFFFu) == 0 && c != self - 1) {
            distance2_ = static_cast<unsigned>(self - c);
            break;
          }
          c = next;
        }
      }
      prev2_[pos & (kMaxDist2 - 1)] = head2_[h];
      head2_[h] = link;
    }
    const unsigned limit = std::min(kMaxLen, end_ - pos);
    if (limit < 3) return;
    const unsigned h3 = Hash(word & 0xFFFFFFu, kHashBits);
    const unsigned h4 = Hash(word, kHashBits);
    if constexpr (kSearch) {
      const int low = self - static_cast<int>(max_dist_);
      unsigned best = 2;
      unsigned depth = tuning_.depth;
      bool alone = false;  // no three bytes alike within reach, so nothing longer either
      int c;
      if constexpr (kMode == Search::kExtend) {
        best = cands_[count_ - 1].length;
        depth = tuning_.extend;
      } else {
        c = Offset(head3_[h3]);
        for (unsigned n = 0; n < 8 && c >= low; ++n) {
          const int next = Offset(prev3_[c & (kMaxDict - 1)]);
          if (((Load32(buf + c) ^ word) & 0xFFFFFFu) == 0 && c != self - 1) {
            best = MatchLength(here, buf + c, 3, limit);
            Add(best, static_cast<unsigned>(self - c));
            break;
          }
          c = next;
        }
        alone = best == 2 && c < low;
      }
      if (!alone && limit >= 4 && best < limit && best < tuning_.nice) {
        // Only a candidate that agrees with the two bytes ending a longer match is compared in full.
        const std::uint8_t* probe = buf + best - 1;
        std::uint16_t key = Load16(here + best - 1);
        c = Offset(head4_[h4]);
        for (unsigned n = 0; n < depth && c >= low; ++n) {
          const int next = Offset(prev4_[c & (kMaxDict - 1)]);
          if (Load16(probe + c) == key && c != self - 1) {
            const unsigned len = MatchLength(here, buf + c, 0, limit);
            if (len > best) {
              Add(len, static_cast<unsigned>(self - c));
              best = len;
              if (len >= tuning_.nice || len == limit) break;
              probe = buf + best - 1;
              key = Load16(here + best - 1);
            }
          }
          c = next;
        }
      }
    }
    prev3_[pos & (kMaxDict - 1)] = head3_[h3];
    head3_[h3] = link;
    if (limit >= 4) {
      prev4_[pos & (kMaxDict - 1)] = head4_[h4];
      head4_[h4] = link;
    }
  }

  // A list full of shorter matches gives up its longest: the new one is longer still.
  void Add(unsigned length, unsigned distance) {
    cands_[std::min(count_, kMaxCandidates - 1)] = {static_cast<std::uint16_t>(length),
                                                    static_cast<std::uint16_t>(distance)};
    count_ = std::min(count_ + 1, kMaxCandidates);
  }

  // Parses from start and writes the tokens; returns where the next segment starts.
  unsigned Segment(unsigned start) {
    const std::uint8_t* data = buffer_.data();
    const unsigned end = end_;
    const unsigned stop = std::min(start + kSegment, end);
    const unsigned hard_stop = std::min(stop + kExtra, end);
    prices_[0] = 0;
    std::fill(prices_.begin() + 1, prices_.begin() + (hard_stop - start) + 1, kUnreached);
    unsigned reach = start;  // farthest position a relaxed token ends at
    unsigned i = start;
    Match forced{0, 0};
    for (; i < hard_stop && !(i >= stop && reach <= i); ++i) {
      if (i > start && count_ > 0 && cands_[count_ - 1].length > tuning_.good) {
        // Inside a long match: the matches of the previous position, one byte shorter, stand in
        // for a search here.
        unsigned kept = 0;
        for (unsigned c = 0; c < count_; ++c) {
          if (cands_[c].length > 3) {
            cands_[kept++] = {static_cast<std::uint16_t>(cands_[c].length - 1), cands_[c].distance};
          }
        }
        count_ = kept;
        distance2_ = 0;
        Step<Search::kExtend>(i);
      } else {
        Step<Search::kFull>(i);
      }
      if (count_ > 0 && cands_[count_ - 1].length >= tuning_.nice) {
        forced = cands_[count_ - 1];
        break;
      }
      const unsigned at = i - start;
      const unsigned room = hard_stop - i;
      unsigned d2 = distance2_;
      if (d2 == 0 && count_ > 0 && cands_[0].distance <= kMaxDist2) d2 = cands_[0].distance;
      const unsigned longest = std::min<unsigned>(count_ > 0 ? cands_[count_ - 1].length
                                                  : d2 != 0  ? 2
                                                             : 1,
                                                  room);
      reach = std::max(reach, i + longest);
      const std::int32_t price = prices_[at];
      Relax(at + 1, price + static_cast<std::int32_t>(out_.LiteralCost(data[i])), 1);
      if (d2 != 0 && room >= 2) {
        Relax(at + 2, price + static_cast<std::int32_t>(TokenWriter::Match2Cost(d2)), 2 | (d2 << 16));
      }
      unsigned length = 3;
      for (unsigned c = 0; c < count_; ++c) {
        const Match m = cands_[c];
        const unsigned top = std::min<unsigned>(m.length, room);
        if (length > top) continue;
        RelaxLengths(at, length, top, price + static_cast<std::int32_t>(out_.DistanceCost(m.distance)),
                     m.distance);
        length = top + 1;
      }
    }
    Emit(start, i - start);
    if (forced.length == 0) return i;
    out_.Match(forced.length, forced.distance);
    for (unsigned j = 1; j < forced.length; ++j) Step<Search::kNone>(i + j);
    return i + forced.length;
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
    for (unsigned at = last; at > 0;) {
      const unsigned from = at - (tokens_[at] & 0xFFFFu);
      prices_[from] = static_cast<std::int32_t>(at);
      at = from;
    }
    const std::uint8_t* data = buffer_.data() + start;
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
  ReadFn read_;
  void* param_;
  Tuning tuning_;
  bool ended_ = false;
  unsigned end_ = 0;
  unsigned max_dist_ = 0;
  unsigned count_ = 0;
  unsigned distance2_ = 0;
  std::array<Match, kMaxCandidates> cands_;
  // Room after the end for the word-wise loads, which may look at bytes past the last one.
  std::array<std::uint8_t, kSize + 8> buffer_;
  std::array<std::uint16_t, 1u << kPairBits> head2_;
  std::array<std::uint16_t, kMaxDist2> prev2_;
  std::array<std::uint16_t, 1u << kHashBits> head3_;
  std::array<std::uint16_t, kMaxDict> prev3_;
  std::array<std::uint16_t, 1u << kHashBits> head4_;
  std::array<std::uint16_t, kMaxDict> prev4_;
  // Per node: bits from the segment start (after tracing back, the next node) and the token that
  // arrives there, length | distance << 16 (a literal is 1). Room for four at a time past the end.
  std::array<std::int32_t, kNodes + 3> prices_;
  std::array<std::uint32_t, kNodes + 3> tokens_;
};

// Fits the caller's work area, no heap.
using DefaultParser = FastParser;
constexpr Tuning kDefaultTuning{24, 28, 5, 6};
// Larger segments and look-ahead, every candidate, on the heap.
using BestParser = Parser<Window<12 * kBlock, 4 * kBlock, 8192 + 1024, 12, TreeFinder<15>>, 6144, 2048>;
constexpr Tuning kBestTuning{kMaxDict, kMaxLen, kMaxLen};

unsigned Validate(const unsigned* type, const unsigned* dsize) {
  if (DictCode(*dsize) == 0) return kBadDictionary;
  if (*type != kBinary && *type != kText) return kBadMode;
  return kOk;
}

}  // namespace

unsigned implode(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned* type, unsigned* dsize) {
  if (const unsigned r = Validate(type, dsize); r != kOk) return r;
  static_assert(sizeof(DefaultParser) + alignof(DefaultParser) <= kImplodeWorkSize);
  // Nothing in the parser owns a resource, so leaving it without a destructor call (also when a
  // procedure throws) loses nothing.
  static_assert(std::is_trivially_destructible_v<DefaultParser>);
  void* area = work_buf;
  std::size_t space = kImplodeWorkSize;
  void* aligned = std::align(alignof(DefaultParser), sizeof(DefaultParser), area, space);
  auto* parser =
      new (aligned) DefaultParser(read, write, param, *type == kText, DictCode(*dsize), kDefaultTuning);
  parser->Run(*dsize);
  return kOk;
}

unsigned implode_best(ReadFn read, WriteFn write, void* param, unsigned* type, unsigned* dsize) {
  if (const unsigned r = Validate(type, dsize); r != kOk) return r;
  auto parser = std::make_unique<BestParser>(read, write, param, *type == kText, DictCode(*dsize));
  parser->Run(*dsize, kBestTuning);
  return kOk;
}

}  // namespace sfx::pk
