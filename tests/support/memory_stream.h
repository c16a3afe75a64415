// A growable stream in memory; Write can be told to refuse bytes after a limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/stream.h"
#include "support/bytes.h"

namespace sfx::test {

// Keeps its data in one byte vector and one position that reads, writes and seeks share, so a read
// straight after a write starts where that write ended. Writes overwrite in place and grow the
// vector only past its end. The end of the data and the write limit both show up as a short or
// zero count, not as an exception.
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
    // The limit is an offset in the stream, not a total per call: with a limit of 10 and the
    // position at 8, writing 5 bytes stores 2, and the next write returns 0.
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
