// The writer's output: bits collected least significant first, handed to the write procedure in
// pieces of exactly kPiece bytes, then one last piece of whatever is left.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "compression/pkware.h"

namespace sfx::pk::writer {

inline constexpr unsigned kPiece = 2048;

class BitWriter {
 public:
  BitWriter(WriteFn write, void* param) : write_(write), param_(param) {}

  // A whole byte straight into the stream: for the header, before any bits, and for Finish.
  void PutByte(std::uint8_t byte) {
    buffer_[used_++] = static_cast<char>(byte);
    if (used_ == kPiece) Flush(kPiece);
  }

  // Appends the low bits bits of value, bits <= 32. Whole words go out as soon as they are full,
  // so the accumulator never holds more than 63 bits.
  void Put(std::uint32_t value, unsigned bits) {
    acc_ |= std::uint64_t{value} << count_;
    count_ += bits;
    if (count_ >= 32) {
      const auto word = static_cast<std::uint32_t>(acc_);
      for (unsigned b = 0; b < 4; ++b) buffer_[used_ + b] = static_cast<char>(word >> (8 * b));
      used_ += 4;
      acc_ >>= 32;
      count_ -= 32;
      if (used_ >= kPiece) Flush(kPiece);
    }
  }

  // Pads with 0 bits to the byte boundary and makes the last write.
  void Finish() {
    for (; count_ > 0; count_ = count_ > 8 ? count_ - 8 : 0) {
      PutByte(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
    }
    Flush(used_);
  }

 private:
  // Writes the first size bytes; a word that ran past the piece leaves its tail for the next.
  void Flush(unsigned size) {
    const unsigned tail = used_ - size;
    unsigned count = size;
    write_(buffer_.data(), &count, param_);
    std::memmove(buffer_.data(), buffer_.data() + size, tail);
    used_ = tail;
  }

  WriteFn write_;
  void* param_;
  std::uint64_t acc_ = 0;
  unsigned count_ = 0;
  unsigned used_ = 0;
  std::array<char, kPiece + 4> buffer_;
};

}  // namespace sfx::pk::writer
