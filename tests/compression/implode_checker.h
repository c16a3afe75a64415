// A slow, independent reader of compressed streams for tests: decodes bit by bit with linear
// searches of the code tables and checks that a stream keeps to the writer's narrower limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "compression/codes.h"

namespace sfx::test {

// After a failure, output and the counts hold the tokens decoded before it. dict_size stays 0 when
// the header is rejected.
struct CheckedStream {
  std::string error;  // empty when the stream is complete and within the writer's limits
  std::vector<std::uint8_t> output;
  unsigned mode = 0;
  unsigned dict_size = 0;
  std::size_t literals = 0;
  std::size_t matches = 0;
  std::size_t end_byte = 0;  // offset just after the byte that holds the end marker's last bit
};

class SlowBitReader {
 public:
  explicit SlowBitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Takes bits from the lowest of each byte upwards. At the end of input it returns false and
  // leaves both bit and the position unchanged.
  bool Bit(unsigned& bit) {
    if (pos_ >= bytes_.size() * 8) return false;
    bit = (bytes_[pos_ / 8] >> (pos_ % 8)) & 1u;
    ++pos_;
    return true;
  }

  // The first bit read becomes the lowest bit of value. Zero bits succeed with value 0.
  bool Number(unsigned bits, unsigned& value) {
    value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      unsigned b = 0;
      if (!Bit(b)) return false;
      value |= b << i;
    }
    return true;
  }

  // Reads one code of a table given as (bits, value) pairs; returns the symbol or -1.
  template <typename BitsAt, typename CodeAt>
  int Code(std::size_t symbols, BitsAt bits_at, CodeAt code_at) {
    // The first bit read lands in bit 0, so the table codes must be stored in that order too. The
    // bit count is compared as well as the value, because 1 and 01 are equal as numbers. -1 means
    // either that input ran out or that no code matched within 16 bits.
    unsigned value = 0;
    for (unsigned n = 1; n <= 16; ++n) {
      unsigned b = 0;
      if (!Bit(b)) return -1;
      value |= b << (n - 1);
      for (std::size_t s = 0; s < symbols; ++s) {
        if (bits_at(s) == n && code_at(s) == value) return static_cast<int>(s);
      }
    }
    return -1;
  }

  std::size_t BitPosition() const { return pos_; }

 private:
  std::span<const std::uint8_t> bytes_;
  // Starts after the two header bytes, which CheckStream reads directly.
  std::size_t pos_ = 16;
};

inline CheckedStream CheckStream(std::span<const std::uint8_t> stream) {
  CheckedStream r;
  if (stream.size() < 2) {
    r.error = "no header";
    return r;
  }
  r.mode = stream[0];
  const unsigned k = stream[1];
  if (r.mode > 1) r.error = "bad literal mode";
  if (k < 4 || k > 6) r.error = "bad dictionary code";
  if (!r.error.empty()) return r;
  // Codes 4, 5 and 6 give 1024, 2048 and 4096.
  r.dict_size = 64u << k;
  SlowBitReader in(stream);
  const auto fail = [&](const std::string& what) {
    r.error = what + " at bit " + std::to_string(in.BitPosition());
    return r;
  };
  for (;;) {
    unsigned flag = 0;
    if (!in.Bit(flag)) return fail("input ends before the end marker");
    if (flag == 0) {
      unsigned byte = 0;
      if (r.mode == 0) {
        if (!in.Number(8, byte)) return fail("input ends in a literal");
      } else {
        const int s = in.Code(
            256, [](std::size_t i) { return unsigned{codes::kLiteralBits[i]}; },
            [](std::size_t i) { return unsigned{codes::kLiteralCode[i]}; });
        if (s < 0) return fail("input ends in a literal");
        byte = static_cast<unsigned>(s);
      }
      r.output.push_back(static_cast<std::uint8_t>(byte));
      ++r.literals;
      continue;
    }
    const int c = in.Code(
        16, [](std::size_t i) { return unsigned{codes::kLength[i].bits}; },
        [](std::size_t i) { return unsigned{codes::kLength[i].code}; });
    if (c < 0) return fail("input ends in a length code");
    unsigned extra = 0;
    if (!in.Number(codes::kLength[c].extra_bits, extra)) return fail("input ends in length extra bits");
    const unsigned length = codes::kLength[c].base + extra;
    // Tested before any distance is read, since the end marker has none.
    if (length == codes::kEndMarkerLength) {
      // Rounds up to whole bytes: three 8-bit literals with their flags end at bit 43, a 16-bit
      // end marker at 59, so end_byte is 8 and bits 59 to 63 must be 0.
      r.end_byte = (in.BitPosition() + 7) / 8;
      for (std::size_t bit = in.BitPosition(); bit < r.end_byte * 8; ++bit) {
        if ((stream[bit / 8] >> (bit % 8)) & 1u) return fail("padding after the end marker is not 0");
      }
      return r;
    }
    const int h = in.Code(
        64, [](std::size_t i) { return unsigned{codes::kDistanceBits[i]}; },
        [](std::size_t i) { return unsigned{codes::kDistanceCode[i]}; });
    if (h < 0) return fail("input ends in a distance code");
    // Length 2 has only two low bits, so its distance reaches at most 63 * 4 + 3 + 1 = 256.
    const unsigned low_bits = length == 2 ? 2 : k;
    unsigned low = 0;
    if (!in.Number(low_bits, low)) return fail("input ends in distance low bits");
    const std::size_t distance = (static_cast<std::size_t>(h) << low_bits) + low + 1;
    if (length > 516) return fail("length " + std::to_string(length) + " above 516");
    if (distance == 1) return fail("distance 1");
    if (length == 2 && distance > 256) return fail("length 2 at distance " + std::to_string(distance));
    // With k = 6 the largest encodable distance is 63 * 64 + 63 + 1 = 4096, which is refused here.
    if (distance >= r.dict_size)
      return fail("distance " + std::to_string(distance) + " not below the dictionary");
    // Must come before the copy, whose index would otherwise wrap below zero.
    if (distance > r.output.size()) return fail("distance before the first byte");
    // Copies byte by byte because source and target may overlap: after "ab", distance 2 and length
    // 5 append "ababa".
    for (unsigned i = 0; i < length; ++i) r.output.push_back(r.output[r.output.size() - distance]);
    ++r.matches;
  }
}

}  // namespace sfx::test
