// Tokens as bits, and their price in bits for the parser.
//
// Every token starts with a flag bit. A literal is flag 0 and the byte: its 8 bits in binary mode,
// its code from the literal table in text mode. A match is flag 1, the code of its length symbol
// with the symbol's extra bits, the code of the distance symbol (distance - 1) >> j and the j low
// bits of distance - 1, where j is 2 for length 2 and k (4 to 6, from the dictionary size) for
// the rest. The end marker is the match of length 519, with no distance. Codes are stored with
// their first stream bit in bit 0, so each token is one value put into the bit stream unchanged.
#pragma once

#include <array>
#include <cstdint>

#include "compression/codes.h"
#include "compression/implode_bits.h"
#include "compression/implode_limits.h"
#include "compression/pkware.h"

namespace sfx::pk::writer {

// Flag bit, length code and extra bits of one length, as one value in stream order.
struct LengthCode {
  std::uint16_t value;
  std::uint8_t bits;
};

constexpr std::array<LengthCode, codes::kEndMarkerLength + 1> MakeLengthCodes() {
  std::array<LengthCode, codes::kEndMarkerLength + 1> table{};
  for (const codes::LengthSymbol& s : codes::kLength) {
    for (unsigned extra = 0; extra < (1u << s.extra_bits); ++extra) {
      const unsigned length = s.base + extra;
      table[length].value =
          static_cast<std::uint16_t>(1u | (unsigned{s.code} << 1) | (extra << (1 + s.bits)));
      table[length].bits = static_cast<std::uint8_t>(1 + s.bits + s.extra_bits);
    }
  }
  return table;
}

inline constexpr std::array<LengthCode, codes::kEndMarkerLength + 1> kLengthCodes = MakeLengthCodes();

// The bits of every match length, as prices that the parser reads four at a time.
constexpr std::array<std::int32_t, kMaxLen + 4> MakeLengthBits() {
  std::array<std::int32_t, kMaxLen + 4> table{};
  for (unsigned length = 2; length <= kMaxLen; ++length) table[length] = kLengthCodes[length].bits;
  return table;
}

inline constexpr std::array<std::int32_t, kMaxLen + 4> kLengthBits = MakeLengthBits();

// Writes the stream in one literal mode and dictionary code k.
class TokenWriter {
 public:
  TokenWriter(WriteFn write, void* param, bool text, unsigned k) : out_(write, param), text_(text), k_(k) {
    for (unsigned b = 0; b < 256; ++b) {
      literal_bits_[b] = static_cast<std::uint8_t>(text ? 1u + codes::kLiteralBits[b] : 9u);
    }
  }

  // Literal mode, then dictionary code, one byte each.
  void Header() {
    out_.PutByte(text_ ? kText : kBinary);
    out_.PutByte(static_cast<std::uint8_t>(k_));
  }

  void Literal(std::uint8_t byte) {
    if (text_) {
      out_.Put(unsigned{codes::kLiteralCode[byte]} << 1, literal_bits_[byte]);
    } else {
      out_.Put(unsigned{byte} << 1, 9);
    }
  }

  // length 2 to kMaxLen; distance at most 256 for length 2, else below the dictionary size.
  void Match(unsigned length, unsigned distance) {
    const LengthCode& lc = kLengthCodes[length];
    const unsigned low_bits = length == 2 ? 2 : k_;
    const unsigned d = distance - 1;
    const unsigned h = d >> low_bits;
    const std::uint32_t dist_code =
        codes::kDistanceCode[h] | ((d & ((1u << low_bits) - 1)) << codes::kDistanceBits[h]);
    out_.Put(lc.value | (dist_code << lc.bits), lc.bits + codes::kDistanceBits[h] + low_bits);
  }

  // The end marker, the padding to a byte boundary and the last write.
  void End() {
    const LengthCode& lc = kLengthCodes[codes::kEndMarkerLength];
    out_.Put(lc.value, lc.bits);
    out_.Finish();
  }

  unsigned LiteralCost(std::uint8_t byte) const { return literal_bits_[byte]; }
  // A match of length 2 at distance, whole.
  static unsigned Match2Cost(unsigned distance) {
    return kLengthCodes[2].bits + codes::kDistanceBits[(distance - 1) >> 2] + 2u;
  }
  // The distance part of a match of 3 or more bytes; kLengthBits holds the length part.
  unsigned DistanceCost(unsigned distance) const { return codes::kDistanceBits[(distance - 1) >> k_] + k_; }

 private:
  BitWriter out_;
  bool text_;
  unsigned k_;
  std::array<std::uint8_t, 256> literal_bits_;
};

}  // namespace sfx::pk::writer
