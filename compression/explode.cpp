#include "compression/explode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "compression/codes.h"

namespace sfx::pk {
namespace {

static_assert(std::endian::native == std::endian::little, "the bit reader loads words little-endian");

constexpr unsigned kInPiece = 2048;
constexpr unsigned kOutPiece = 4096;
constexpr std::ptrdiff_t kOutPieceSpan = kOutPiece;  // the same, to compare with pointer differences
constexpr unsigned kHistory = 4096;                  // farthest that any distance reaches
constexpr unsigned kCopySlack = 64;  // chunked copies may run this far past the end of a match
// Most that one round of the decoding loop appends: a few literals, then one match (or in text
// mode two tokens, the second only while no piece is full).
constexpr unsigned kMostPerRound = 8 + codes::kMaxMatch;
// History, then room for two output pieces, so that the history moves once every two pieces.
constexpr std::size_t kWindowSize = kHistory + 2 * kOutPiece + kMostPerRound + kCopySlack;
static_assert(kInPiece + kWindowSize <= kExplodeWorkSize);
static_assert(kPieceSlack >= kMostPerRound + kCopySlack);
static_assert(kExplodeWorkSize <= 16 * 1024);

// The stub's build, which has to fit its 64 KiB.
#ifdef SFX_SMALL_READER
constexpr bool kSmallReader = true;
#else
constexpr bool kSmallReader = false;
#endif

constexpr unsigned kLookAhead = 8;
constexpr unsigned kLongestLiteral = 13;
// Flag, 7-bit length code, 8 extra bits, 8-bit distance code, 6 low bits.
constexpr unsigned kLongestToken = 1 + 7 + 8 + 8 + 6;
static_assert(kLongestToken <= 32, "a token's fields are read from the low 32 bits");
// The fast path loads whole words, up to two per round, so it runs only while this many bytes
// remain in the piece.
constexpr std::ptrdiff_t kFastBytes = 16;

// Bit offsets count from the flag bit, so that the decoder adds nothing on its way to the
// distance code.
struct alignas(8) LengthEntry {
  std::uint16_t base;
  std::uint8_t extra_at;  // flag and code
  std::uint8_t extra_bits;
  std::uint8_t distance_at;  // flag, code and extra bits
  bool two;                  // length 2, whose distance has 2 low bits: known from the code alone
};

struct CodeEntry {
  std::uint8_t symbol;  // for a literal prefix of a long code: the index of its second-level table
  std::uint8_t bits;    // 0 marks such a prefix
};

// Each table is filled in place, so that no call of these folds into a stored copy of the table.

// Indexed by the flag bit and the 7 bits after it, so that the lookup needs no shift (the flag
// is 1 wherever it is used; both halves hold the same). Every length code is at most 7 bits long.
constexpr void FillLengthTable(std::array<LengthEntry, 256>& table) {
  for (const codes::LengthSymbol& s : codes::kLength) {
    for (unsigned i = s.code; i < table.size() / 2; i += 1u << s.bits) {
      const LengthEntry e = {s.base, static_cast<std::uint8_t>(1 + s.bits), s.extra_bits,
                             static_cast<std::uint8_t>(1 + s.bits + s.extra_bits),
                             s.base == 2 && s.extra_bits == 0};
      table[i << 1] = e;
      table[(i << 1) | 1] = e;
    }
  }
}

// Indexed by the next 8 bits; every distance code is at most 8 bits long.
constexpr void FillDistanceTable(std::array<CodeEntry, 256>& table) {
  for (unsigned h = 0; h < codes::kDistanceSymbols; ++h) {
    const unsigned bits = codes::kDistanceBits[h];
    for (unsigned i = codes::kDistanceCode[h]; i < table.size(); i += 1u << bits) {
      table[i] = {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(bits)};
    }
  }
}

// Literal codes of up to 8 bits settle in one lookup on the next 8 bits; the longer ones share a
// few 8-bit prefixes, each with a second table on the 5 bits that follow.
constexpr unsigned kSecondBits = kLongestLiteral - 8;

constexpr unsigned CountLongPrefixes() {
  std::array<bool, 256> seen{};
  unsigned count = 0;
  for (unsigned s = 0; s < codes::kLiteralSymbols; ++s) {
    if (codes::kLiteralBits[s] > 8 && !seen[codes::kLiteralCode[s] & 0xFF]) {
      seen[codes::kLiteralCode[s] & 0xFF] = true;
      ++count;
    }
  }
  return count;
}

struct LiteralTables {
  std::array<CodeEntry, 256> first;
  std::array<CodeEntry, CountLongPrefixes() << kSecondBits> second;
};

constexpr void FillLiteralTables(LiteralTables& t) {
  std::array<int, 256> subtable{};
  subtable.fill(-1);
  int next = 0;
  for (unsigned s = 0; s < codes::kLiteralSymbols; ++s) {
    const unsigned bits = codes::kLiteralBits[s];
    const unsigned code = codes::kLiteralCode[s];
    if (bits <= 8) {
      for (unsigned i = code; i < 256; i += 1u << bits)
        t.first[i] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(bits)};
      continue;
    }
    const unsigned prefix = code & 0xFF;
    if (subtable[prefix] < 0) {
      subtable[prefix] = next++;
      t.first[prefix] = {static_cast<std::uint8_t>(subtable[prefix]), 0};
    }
    const unsigned base = static_cast<unsigned>(subtable[prefix]) << kSecondBits;
    for (unsigned i = code >> 8; i < (1u << kSecondBits); i += 1u << (bits - 8)) {
      t.second[base + i] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(bits)};
    }
  }
}

struct DecodeTables {
  std::array<LengthEntry, 256> length;
  std::array<CodeEntry, 256> distance;
  LiteralTables literal;
};

constexpr void FillTables(DecodeTables& t) {
  FillLengthTable(t.length);
  FillDistanceTable(t.distance);
  FillLiteralTables(t.literal);
}

// Every code table is complete, so every index must have been filled.
constexpr bool Complete() {
  DecodeTables t{};
  FillTables(t);
  for (const LengthEntry& e : t.length) {
    if (e.extra_at == 0) return false;
  }
  for (const CodeEntry& e : t.distance) {
    if (e.bits == 0) return false;
  }
  for (const CodeEntry& e : t.literal.first) {
    if (e.bits == 0 && e.symbol >= t.literal.second.size() >> kSecondBits) return false;
  }
  for (const CodeEntry& e : t.literal.second) {
    if (e.bits <= 8) return false;
  }
  return true;
}
static_assert(Complete());

#ifdef SFX_DECODE_TABLES_AT_RUN_TIME
// The stub's build: the tables are made when first needed, so that the stub carries the few
// instructions that make them instead of 4 KB of tables.
DecodeTables tables;

// Run once, and only by clang: small rather than fast.
[[clang::minsize]] void MakeTables() {
  // Before several threads start a decoding together, PrepareExplode makes them.
  static bool made = false;
  if (made) return;
  FillTables(tables);
  made = true;
}
#else
// Elsewhere they are constants, which the decoder reads a little faster.
constexpr DecodeTables tables = [] {
  DecodeTables t{};
  FillTables(t);
  return t;
}();

void MakeTables() {}
#endif

LengthEntry LengthAt(std::uint64_t bits) { return tables.length[bits & 0xFF]; }

constexpr std::uint64_t LowBits(std::uint64_t value, unsigned count) {
  return value & ((std::uint64_t{1} << count) - 1);
}

CodeEntry LiteralEntry(std::uint32_t bits) {
  CodeEntry e = tables.literal.first[bits & 0xFF];
  if (e.bits == 0)
    e = tables.literal
            .second[(unsigned{e.symbol} << kSecondBits) | ((bits >> 8) & ((1u << kSecondBits) - 1))];
  return e;
}

// Appends length bytes, each a copy of the byte distance positions before it. May write up to 31
// bytes past the end of the match; they lie in the window slack and are overwritten later.
inline void CopyMatch(std::uint8_t* out, std::size_t distance, unsigned length) {
  std::uint8_t* const stop = out + length;
  const std::uint8_t* src = out - distance;
  if (distance < 8) {
    // A run of one byte or of a short pattern: byte by byte until the pattern fills a word, then
    // that word stored again and again, each time a whole number of periods further on, with no
    // load waiting for the store before it.
    for (int i = 0; i < 8; ++i) out[i] = src[i];
    if (length <= 8) return;
    std::uint64_t pattern;
    std::memcpy(&pattern, out, 8);
    const std::size_t step = 8 - 8 % distance;
    for (std::uint8_t* at = out + step; at < stop; at += step) std::memcpy(at, &pattern, 8);
    return;
  }
  // Most matches are short: four words, and the loop only for the rest. Eight bytes apart or
  // more, each word reads only bytes already in place.
  std::memcpy(out, src, 8);
  std::memcpy(out + 8, src + 8, 8);
  std::memcpy(out + 16, src + 16, 8);
  std::memcpy(out + 24, src + 24, 8);
  out += 32;
  src += 32;
  while (out < stop) {
    std::memcpy(out, src, 8);
    std::memcpy(out + 8, src + 8, 8);
    out += 16;
    src += 16;
  }
}

enum class Step { kNext, kEnd, kBad };

// Decodes a match or the end marker (flag bit 1) from bits already loaded and known to hold it.
// kWordCopy: copied by CopyMatch, else byte by byte.
template <bool kWordCopy = true>
[[gnu::always_inline]] inline Step Match(LengthEntry le, std::uint64_t& bits, unsigned& count,
                                         std::uint8_t*& out, const std::uint8_t* window, unsigned k) {
  // The whole token lies in the low 32 bits: on a 32-bit target its fields come from one register.
  const auto low = static_cast<std::uint32_t>(bits);
  const unsigned length = le.base + ((low >> le.extra_at) & ((1u << le.extra_bits) - 1));
  if (length == codes::kEndMarkerLength) return Step::kEnd;
  const CodeEntry de = tables.distance[(low >> le.distance_at) & 0xFF];
  unsigned used = le.distance_at + de.bits;
  const unsigned j = le.two ? 2 : k;
  const std::size_t distance = (std::size_t{de.symbol} << j) + ((low >> used) & ((1u << j) - 1)) + 1;
  used += j;
  bits >>= used;
  count -= used;
  if (distance > static_cast<std::size_t>(out - window)) return Step::kBad;
  if constexpr (kWordCopy) {
    CopyMatch(out, distance, length);
  } else {
    const std::uint8_t* const from = out - distance;
    for (unsigned i = 0; i < length; ++i) out[i] = from[i];
  }
  out += length;
  return Step::kNext;
}

// A match out of the hot loop (near the end of an input piece or of the output), where small
// counts for more than fast.
[[gnu::noinline, gnu::cold]] inline Step SlowMatch(std::uint64_t& bits, unsigned& count, std::uint8_t*& out,
                                                   const std::uint8_t* window, unsigned k) {
  return Match<false>(LengthAt(bits), bits, count, out, window, k);
}

// Decodes one token from bits already loaded and known to hold all of it; kSlow: its match
// through SlowMatch.
template <bool kText, bool kSlow = false>
[[gnu::always_inline]] inline Step Token(std::uint64_t& bits, unsigned& count, std::uint8_t*& out,
                                         const std::uint8_t* window, unsigned k) {
  if ((bits & 1) != 0) {
    if constexpr (kSlow) return SlowMatch(bits, count, out, window, k);
    return Match(LengthAt(bits), bits, count, out, window, k);
  }
  if constexpr (kText) {
    const CodeEntry e = LiteralEntry(static_cast<std::uint32_t>(bits) >> 1);
    *out++ = e.symbol;
    bits >>= 1 + e.bits;
    count -= 1 + e.bits;
  } else {
    *out++ = static_cast<std::uint8_t>(bits >> 1);
    bits >>= 9;
    count -= 9;
  }
  return Step::kNext;
}

// The same out of the hot loop.
template <bool kText>
[[gnu::noinline]] Step SlowToken(std::uint64_t& bits, unsigned& count, std::uint8_t*& out,
                                 const std::uint8_t* window, unsigned k) {
  return Token<kText, true>(bits, count, out, window, k);
}

// Binary literals that start the loaded bits, up to kLiteralRun of them: the flag bits sit every
// 9 bits, so the first flag that is 1 tells how many there are.
constexpr unsigned kLiteralRun = 6;
constexpr std::uint64_t kLiteralFlags = [] {
  std::uint64_t flags = 0;
  for (unsigned i = 0; i <= kLiteralRun; ++i) flags |= std::uint64_t{1} << (9 * i);
  return flags;
}();
static_assert(9 * kLiteralRun <= 56, "a run must fit the bits of one refill");

// Tops the loaded bits up to at least 56 from whole bytes; needs 8 readable bytes at p. Bits
// above count may already hold the next byte's low bits: the same bits, so OR keeps them.
[[gnu::always_inline]] inline void Refill(std::uint64_t& bits, unsigned& count, const std::uint8_t*& p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  bits |= word << count;
  p += (63 - count) >> 3;
  count |= 56;
}

// Returns the bits that the run takes, 9 per literal.
[[gnu::always_inline]] inline unsigned LiteralRun(std::uint64_t bits, std::uint8_t* out) {
  // Stored whether or not they are literals, as one word: bytes past the run are overwritten
  // later, and a match that soon reads them back finds one store to forward from, not six.
  std::uint64_t bytes = 0;
  for (unsigned i = 0; i < kLiteralRun; ++i) bytes |= ((bits >> (9 * i + 1)) & 0xFF) << (8 * i);
  std::memcpy(out, &bytes, sizeof bytes);
  const std::uint64_t stop = (bits & kLiteralFlags) | (std::uint64_t{1} << (9 * kLiteralRun));
  return static_cast<unsigned>(std::countr_zero(stop));
}

// One round of the hot loop, with at least kFastBytes of input left: a refill, then what the
// loaded bits surely hold. A round appends at most one token past limit after its literals, and a
// binary one, which decodes literals by the run, must start at least kLiteralRun before it: where a
// piece of a stream ends, the bits after it are the next piece's.
template <bool kText>
[[gnu::always_inline]] inline Step FastRound(std::uint64_t& bits, unsigned& count, const std::uint8_t*& p,
                                             std::uint8_t*& out, const std::uint8_t* window,
                                             const std::uint8_t* limit, unsigned k) {
  Refill(bits, count, p);
  if constexpr (kText) {
    const Step step = Token<kText>(bits, count, out, window, k);
    // Often a second token fits in the loaded bits; the stub, short of room, leaves it to the
    // next round.
    if (kSmallReader || step != Step::kNext || count < kLongestToken || out >= limit) return step;
    return Token<kText>(bits, count, out, window, k);
  } else {
    const unsigned taken = LiteralRun(bits, out);
    out += taken / 9;
    bits >>= taken;
    count -= taken;
    // A full run: no match follows in these bits.
    if (taken == 9 * kLiteralRun) return Step::kNext;
    // The length code is in the bits left; its lookup need not wait for the refill.
    const LengthEntry le = LengthAt(bits);
    Refill(bits, count, p);
    return Match(le, bits, count, out, window, k);
  }
}

// Whether the whole token at the low end of bits and 8 bits after it are there (the end marker
// needs only its own), loading more through need(n), which makes at least n bits available in bits
// or fails.
template <bool kText, class Need>
bool TokenFits(const std::uint64_t& bits, unsigned k, Need&& need) {
  if (!need(1 + kLookAhead)) return false;
  if ((bits & 1) == 0) {
    if constexpr (kText) {
      if (tables.literal.first[(bits >> 1) & 0xFF].bits == 0 && !need(1 + kLongestLiteral)) return false;
      return need(1u + LiteralEntry(static_cast<std::uint32_t>(bits) >> 1).bits + kLookAhead);
    } else {
      return need(1 + 8 + kLookAhead);
    }
  }
  const LengthEntry le = LengthAt(bits);
  if (!need(le.extra_at + kLookAhead)) return false;
  if (le.base + LowBits(bits >> le.extra_at, le.extra_bits) == codes::kEndMarkerLength) return true;
  if (!need(le.distance_at + kLookAhead)) return false;
  const unsigned used =
      le.distance_at + tables.distance[(bits >> le.distance_at) & 0xFF].bits + (le.two ? 2 : k);
  return need(used + kLookAhead);
}

// One decoding run, of a whole stream or of a stretch of one: it starts at a bit of the first
// input piece with an empty history and ends at the end marker or, once size bytes are out, after
// the token that brought them (for the last piece of a stream, after the end marker that must
// follow). The output goes out in whole pieces, so that the check of the size costs the hot loop
// nothing: it stops at whichever comes first, the end of the output piece or the size. The hot loop
// keeps its state in locals (byte stores could alias members); the rare paths near the end of an
// input piece and at a full output piece work on the members.
template <bool kText>
class Decoder {
 public:
  Decoder(ReadFn read, WriteFn write, void* param, std::uint8_t* in, unsigned delivered, unsigned first_bit,
          unsigned k, std::uint64_t size, bool last)
      : read_(read),
        write_(write),
        param_(param),
        in_(in),
        window_(in + kInPiece),
        k_(k),
        last_(last),
        left_(size),
        delivered_(delivered),
        p_(in + first_bit / 8),
        end_(in + delivered),
        skip_(first_bit % 8) {}

  PieceEnd Run() {
    const std::uint8_t* p = p_;
    // The first bits of the first byte may belong to the stretch before.
    std::uint64_t bits = skip_ == 0 ? 0 : *p++ >> skip_;
    unsigned count = skip_ == 0 ? 0 : 8 - skip_;
    const std::uint8_t* end = end_;
    std::uint8_t* const window = window_;
    const unsigned k = k_;
    std::uint8_t* out = window;
    std::uint8_t* flushed = window;  // first byte not yet written
    std::uint8_t* limit = window + Span(left_);
    PieceEnd ending;
    for (;;) {
      Step step = Step::kNext;
      if (end - p >= kFastBytes && (kText || limit - out >= static_cast<std::ptrdiff_t>(kLiteralRun))) {
        step = FastRound<kText>(bits, count, p, out, window, limit, k);
      } else {
        bits_ = bits;
        count_ = count;
        p_ = p;
        const bool fits = Fits();
        bits = bits_;
        count = count_;
        p = p_;
        end = end_;
        if (!fits) {
          ending = PieceEnd::kInputEnded;
          break;
        }
        step = SlowToken<kText>(bits, count, out, window, k);
      }
      if (step != Step::kNext) {
        ending = step == Step::kEnd ? PieceEnd::kEarlyEndMarker : PieceEnd::kMatchBeforeStart;
        break;
      }
      if (out < limit) continue;
      if (left_ <= static_cast<std::uint64_t>(out - flushed)) {
        ending = PieceEnd::kComplete;  // or not: Finish tells
        break;
      }
      const std::ptrdiff_t drop = Flush(flushed, out);
      out -= drop;
      flushed += kOutPiece - drop;
      left_ -= kOutPiece;
      limit = flushed + Span(left_);
    }
    bits_ = bits;
    count_ = count;
    p_ = p;
    return Finish(flushed, out, ending);
  }

  // Where decoding stopped, counted from the first input byte, and the bytes written.
  std::uint64_t Bit() const {
    return 8 * std::uint64_t{delivered_ - static_cast<std::size_t>(end_ - p_)} - count_;
  }
  std::uint64_t Produced() const { return produced_; }

 private:
  static unsigned Span(std::uint64_t left) {
    return left < kOutPiece ? static_cast<unsigned>(left) : kOutPiece;
  }

  // Loads bytes one at a time, reading the next piece only when the token needs it, and tells
  // whether the whole token and 8 bits after it are there (the end marker needs only its own).
  [[gnu::noinline, gnu::cold]] bool Fits() {
    return TokenFits<kText>(bits_, k_, [this](unsigned wanted) { return Need(wanted); });
  }

  [[gnu::noinline, gnu::cold]] bool Need(unsigned wanted) {
    while (count_ < wanted) {
      if (p_ == end_) {
        unsigned size = kInPiece;
        const unsigned delivered = std::min(read_(reinterpret_cast<char*>(in_), &size, param_), kInPiece);
        if (delivered == 0) return false;
        delivered_ += delivered;
        p_ = in_;
        end_ = in_ + delivered;
      }
      bits_ = LowBits(bits_, count_) | (std::uint64_t{*p_++} << count_);
      count_ += 8;
    }
    return true;
  }

  // Whether the next token is the end marker, read as any token near the end of the input. Its
  // bits stay, as explode leaves them.
  bool EndMarkerFollows() {
    if (!Fits() || (bits_ & 1) == 0) return false;
    const LengthEntry le = LengthAt(bits_);
    return le.base + LowBits(bits_ >> le.extra_at, le.extra_bits) == codes::kEndMarkerLength;
  }

  // Writes one full piece. When the window could not take the next piece, moves the last
  // kHistory bytes to its front; returns how far everything moved.
  [[gnu::noinline]] std::ptrdiff_t Flush(std::uint8_t* flushed, std::uint8_t* out) {
    unsigned size = kOutPiece;
    write_(reinterpret_cast<char*>(flushed), &size, param_);
    produced_ += kOutPiece;
    const std::size_t next_piece_end = static_cast<std::size_t>(flushed - window_) + 2 * kOutPiece;
    if (next_piece_end + kMostPerRound + kCopySlack <= kWindowSize) return 0;
    const std::ptrdiff_t drop = (out - window_) - static_cast<std::ptrdiff_t>(kHistory);
    std::memmove(window_, out - kHistory, kHistory);
    return drop;
  }

  // The last write. Literals decoded together with the final token may have filled a piece
  // that is still due first. At the size, tells whether the piece ends there.
  [[gnu::noinline, gnu::cold]] PieceEnd Finish(std::uint8_t* flushed, std::uint8_t* out, PieceEnd ending) {
    if (ending == PieceEnd::kComplete) {
      if (left_ < static_cast<std::uint64_t>(out - flushed)) {
        ending = PieceEnd::kOverrun;
      } else if (last_ && !EndMarkerFollows()) {
        ending = PieceEnd::kNoEndMarker;
      }
    }
    if (out - flushed >= kOutPieceSpan) {
      unsigned piece = kOutPiece;
      write_(reinterpret_cast<char*>(flushed), &piece, param_);
      flushed += kOutPiece;
      produced_ += kOutPiece;
    }
    unsigned size = static_cast<unsigned>(out - flushed);
    write_(reinterpret_cast<char*>(flushed), &size, param_);
    produced_ += size;
    return ending;
  }

  ReadFn read_;
  WriteFn write_;
  void* param_;
  std::uint8_t* in_;
  std::uint8_t* window_;
  unsigned k_;
  bool last_;
  std::uint64_t left_;     // bytes still to come before the size, counted from the first unwritten
  std::size_t delivered_;  // input bytes read so far: a 32-bit build reads no more than it can hold
  std::uint64_t produced_ = 0;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;
  const std::uint8_t* p_;    // next byte of the current piece to load
  const std::uint8_t* end_;  // end of the current piece
  unsigned skip_;
};

}  // namespace

unsigned explode(ReadFn read, WriteFn write, char* work_buf, void* param) {
  Truncation truncation;
  return explode(read, write, work_buf, param, truncation);
}

unsigned explode(ReadFn read, WriteFn write, char* work_buf, void* param, Truncation& truncation) {
  truncation = Truncation::kNone;
  auto* const in = reinterpret_cast<std::uint8_t*>(work_buf);
  unsigned size = kInPiece;
  const unsigned first_piece = std::min(read(work_buf, &size, param), kInPiece);
  if (first_piece <= 4) return kShortInput;
  const unsigned k = in[1];
  if (k < 4 || k > 6) return kBadDictionary;
  if (in[0] > kText) return kBadMode;
  MakeTables();
  // A whole stream: from the bit after its header to its end marker, at any size.
  constexpr std::uint64_t kAnySize = ~std::uint64_t{0};
  const PieceEnd ending =
      in[0] == kText ? Decoder<true>(read, write, param, in, first_piece, 16, k, kAnySize, true).Run()
                     : Decoder<false>(read, write, param, in, first_piece, 16, k, kAnySize, true).Run();
  // At any size the end marker always comes "early".
  if (ending == PieceEnd::kEarlyEndMarker) return kOk;
  truncation =
      ending == PieceEnd::kMatchBeforeStart ? Truncation::kMatchBeforeStart : Truncation::kInputEnded;
  return kTruncated;
}

void PrepareExplode() { MakeTables(); }

PieceOutcome explode_piece(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned mode, unsigned k,
                           unsigned skip, std::uint64_t size, bool last) {
  auto* const in = reinterpret_cast<std::uint8_t*>(work_buf);
  unsigned asked = kInPiece;
  const unsigned delivered =
      mode > kText || k < 4 || k > 6 ? 0 : std::min(read(work_buf, &asked, param), kInPiece);
  if (delivered == 0) return {PieceEnd::kInputEnded, 0, 0};
  MakeTables();
  std::uint64_t bit = 0;
  std::uint64_t produced = 0;
  const auto run = [&](auto decoder) {
    const PieceEnd ending = decoder.Run();
    bit = decoder.Bit();
    produced = decoder.Produced();
    return ending;
  };
  const PieceEnd ending = mode == kText
                              ? run(Decoder<true>(read, write, param, in, delivered, skip, k, size, last))
                              : run(Decoder<false>(read, write, param, in, delivered, skip, k, size, last));
  return {ending, produced, bit};
}

namespace {

// A stream in memory, decoded into a buffer that holds the piece and kPieceSlack bytes after it.
struct Flat {
  const std::uint8_t* next;
  const std::uint8_t* end;
  std::uint8_t* out;
  std::uint64_t room;
  std::uint64_t at = 0;

  static unsigned Read(char* buffer, unsigned* size, void* param) {
    Flat& f = *static_cast<Flat*>(param);
    const unsigned n = static_cast<unsigned>(std::min<std::ptrdiff_t>(*size, f.end - f.next));
    std::memcpy(buffer, f.next, n);
    f.next += n;
    return n;
  }

  static void Write(char* buffer, unsigned* size, void* param) {
    Flat& f = *static_cast<Flat*>(param);
    if (f.at < f.room)
      std::memcpy(f.out + f.at, buffer,
                  static_cast<std::size_t>(std::min<std::uint64_t>(*size, f.room - f.at)));
    f.at += *size;
  }
};

}  // namespace

PieceOutcome explode_piece(std::span<const std::uint8_t> stream, std::uint64_t bit, std::size_t size,
                           bool last, std::uint8_t* out) {
  if (stream.size() <= 4 || bit < 16 || bit >= 8 * std::uint64_t{stream.size()})
    return {PieceEnd::kInputEnded, 0, bit};
  const auto first = static_cast<std::size_t>(bit / 8);
  Flat flat{stream.data() + first, stream.data() + stream.size(), out, std::uint64_t{size} + kPieceSlack};
  char work[kExplodeWorkSize];
  PieceOutcome outcome = explode_piece(Flat::Read, Flat::Write, work, &flat, stream[0], stream[1],
                                       static_cast<unsigned>(bit % 8), size, last);
  outcome.bit += 8 * std::uint64_t{first};
  return outcome;
}

}  // namespace sfx::pk
