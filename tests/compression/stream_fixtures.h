// Fixtures for codec tests: a builder that writes chosen tokens as a compressed stream (and the
// bytes they stand for), callbacks that record every call the codec makes, and in-memory streams.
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
#include "platform/stream.h"

namespace sfx::test {

using Bytes = std::vector<std::uint8_t>;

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

// A growable stream in memory; Write can be told to refuse bytes after a limit.
class MemoryStream : public TStream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(Bytes bytes) : bytes_(std::move(bytes)) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    if (count <= 0 || position_ >= Length()) return 0;
    const std::int32_t n = std::min(count, Length() - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0) return 0;
    const std::int32_t n = std::max(0, std::min(count, write_limit_ - position_));
    if (n == 0) return 0;
    if (static_cast<std::size_t>(position_ + n) > bytes_.size())
      bytes_.resize(static_cast<std::size_t>(position_ + n));
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }

  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    position_ = SeekTarget(position_, Length(), offset, origin);
    return position_;
  }

  void LimitWritesTo(std::int32_t size) { write_limit_ = size; }
  const Bytes& Contents() const { return bytes_; }

 private:
  std::int32_t Length() const { return static_cast<std::int32_t>(bytes_.size()); }

  Bytes bytes_;
  std::int32_t position_ = 0;
  std::int32_t write_limit_ = std::numeric_limits<std::int32_t>::max();
};

}  // namespace sfx::test
