// Fixtures for codec tests: a builder that writes chosen tokens as a compressed stream (and the
// bytes they stand for) and callbacks that record every call the codec makes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <vector>

#include "compression/codes.h"
#include "compression/explode.h"
#include "support/bytes.h"

namespace sfx::test {

// Writes tokens exactly as asked, with no search: fixtures for the reader.
class StreamBuilder {
 public:
  StreamBuilder(unsigned mode, unsigned k) : mode_(mode), k_(k) {
    bytes_ = {static_cast<std::uint8_t>(mode), static_cast<std::uint8_t>(k)};
  }

  StreamBuilder& Literal(std::uint8_t byte) {
    Bits(0, 1);
    if (mode_ == 1) {
      Bits(codes::kLiteralCode[byte], codes::kLiteralBits[byte]);
    } else {
      Bits(byte, 8);
    }
    output_.push_back(byte);
    return *this;
  }

  StreamBuilder& Literals(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) Literal(b);
    return *this;
  }

  // Any length 2..518 and any distance the codes can express; the expected output repeats bytes
  // only when the distance stays within what came before.
  StreamBuilder& Match(unsigned length, std::size_t distance) {
    const codes::LengthSymbol* symbol = nullptr;
    for (const auto& s : codes::kLength) {
      if (length >= s.base && length < s.base + (1u << s.extra_bits)) symbol = &s;
    }
    if (symbol == nullptr || length > codes::kMaxMatch) throw std::invalid_argument("length");
    const unsigned j = length == 2 ? 2 : k_;
    const std::size_t h = (distance - 1) >> j;
    if (distance == 0 || h >= codes::kDistanceSymbols) throw std::invalid_argument("distance");
    Bits(1, 1);
    Bits(symbol->code, symbol->bits);
    Bits(length - symbol->base, symbol->extra_bits);
    Bits(codes::kDistanceCode[h], codes::kDistanceBits[h]);
    Bits((distance - 1) & ((1u << j) - 1), j);
    for (unsigned i = 0; i < length && distance <= output_.size(); ++i) {
      output_.push_back(output_[output_.size() - distance]);
    }
    return *this;
  }

  // End marker and zero padding; returns the finished stream.
  Bytes End() {
    Bits(1, 1);
    Bits(codes::kLength[15].code, codes::kLength[15].bits);
    Bits(0xFF, 8);
    if (used_ % 8 != 0) Bits(0, 8 - used_ % 8);
    return bytes_;
  }

  const Bytes& Output() const { return output_; }

 private:
  void Bits(std::uint64_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i, ++used_) {
      if (used_ % 8 == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (used_ % 8));
    }
  }

  unsigned mode_;
  unsigned k_;
  std::size_t used_ = 0;
  Bytes bytes_;
  Bytes output_;
};

// The context of one codec call: serves input in deliveries of a chosen size and records every
// call of either procedure.
struct CallbackLog {
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  explicit CallbackLog(std::span<const std::uint8_t> in, std::size_t first = kAll, std::size_t later = kAll)
      : input(in), first_delivery(first), later_delivery(later) {}

  std::span<const std::uint8_t> input;
  std::size_t first_delivery;
  std::size_t later_delivery;
  std::function<void(std::size_t call)> on_read;   // may throw
  std::function<void(std::size_t call)> on_write;  // may throw

  std::size_t offset = 0;
  std::vector<unsigned> requests;
  std::vector<unsigned> deliveries;
  std::vector<unsigned> writes;
  std::vector<std::size_t> delivered_before_write;  // input bytes handed over before each write
  Bytes output;

  static unsigned Read(char* buffer, unsigned* size, void* param) {
    auto& log = *static_cast<CallbackLog*>(param);
    if (log.on_read) log.on_read(log.requests.size());
    log.requests.push_back(*size);
    const std::size_t limit = log.requests.size() == 1 ? log.first_delivery : log.later_delivery;
    const std::size_t n = std::min({std::size_t{*size}, limit, log.input.size() - log.offset});
    if (n != 0) std::memcpy(buffer, log.input.data() + log.offset, n);
    log.offset += n;
    log.deliveries.push_back(static_cast<unsigned>(n));
    return static_cast<unsigned>(n);
  }

  static void Write(char* buffer, unsigned* size, void* param) {
    auto& log = *static_cast<CallbackLog*>(param);
    if (log.on_write) log.on_write(log.writes.size());
    log.writes.push_back(*size);
    log.delivered_before_write.push_back(log.offset);
    log.output.insert(log.output.end(), buffer, buffer + *size);
  }
};

// Runs explode over log.input in a work area filled with junk and placed at an odd address.
inline unsigned Explode(CallbackLog& log) {
  std::vector<char> work(pk::kExplodeWorkSize + 1, '\xA5');
  return pk::explode(CallbackLog::Read, CallbackLog::Write, work.data() + 1, &log);
}

}  // namespace sfx::test
