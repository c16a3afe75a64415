// The writer's input: the bytes that back-references can reach plus the look-ahead the parser
// works on, gathered in blocks as implode.h describes. When the next block would not fit, the
// contents slide toward the start and the match finder moves its links with them.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "compression/implode_limits.h"
#include "compression/pkware.h"

namespace sfx::pk::writer {

inline constexpr unsigned kBlock = 4096;

// kSize bytes slid kSlide at a time; Fill keeps kAhead bytes ahead of the parser.
template <unsigned kSize, unsigned kSlide, unsigned kAhead>
class Window {
  static_assert(kSlide % kBlock == 0 && kSize % kBlock == 0);
  // The finders index slots by position modulo kMaxDict, which a slide must leave in place.
  static_assert(kSlide % kMaxDict == 0);
  // When a slide happens, everything a match can reach must survive it.
  static_assert(kSize - kBlock - kAhead >= kSlide + kMaxDict);

 public:
  Window(ReadFn read, void* param) : read_(read), param_(param) {}

  // Loads blocks until kAhead bytes follow pos or the input has ended; a slide moves pos and the
  // finder's links with the bytes.
  template <class Finder>
  void Fill(unsigned& pos, Finder& finder) {
    while (!ended_ && end_ - pos < kAhead) {
      if (end_ + kBlock > kSize) {
        std::memmove(buffer_.data(), buffer_.data() + kSlide, end_ - kSlide);
        end_ -= kSlide;
        pos -= kSlide;
        finder.Shift(kSlide);
      }
      ReadBlock();
    }
  }

  const std::uint8_t* Data() const { return buffer_.data(); }
  unsigned End() const { return end_; }

 private:
  void ReadBlock() {
    std::uint8_t* block = buffer_.data() + end_;
    unsigned held = 0;
    while (held < kBlock) {
      unsigned request = kBlock - held;
      const unsigned got = read_(reinterpret_cast<char*>(block + held), &request, param_);
      if (got == 0) {
        ended_ = true;
        break;
      }
      // A read claiming more than was asked for gets no more than that.
      held += std::min(got, kBlock - held);
    }
    end_ += held;
  }

  ReadFn read_;
  void* param_;
  unsigned end_ = 0;
  bool ended_ = false;
  // Room after the end for the word-wise loads, which may look at bytes past the last one.
  std::array<std::uint8_t, kSize + 8> buffer_;
};

}  // namespace sfx::pk::writer
