// Streams the packaging tool needs besides the stub's: one that grows a byte vector, one that only
// counts what is written to it and one that reports how far it has been read. All follow the seek
// rule of platform/stream.h.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "platform/stream.h"

namespace sfx::pack {

class VectorStream : public TStream {
 public:
  std::int32_t Read(void* buffer, std::int32_t count) override {
    return ReadAt(bytes_, position_, buffer, count);
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0 || position_ < 0 || count > std::numeric_limits<std::int32_t>::max() - position_) return 0;
    const auto end = static_cast<std::size_t>(position_ + count);
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    position_ = SeekTarget(position_, static_cast<std::int32_t>(bytes_.size()), offset, origin);
    return position_;
  }

  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int32_t position_ = 0;
};

// A stream whose bytes are dropped as they come: only its size is kept, as a 64-bit count, since
// decompressed sizes may pass the 32-bit positions of TStream. Seeks report positions beyond them
// as the largest 32-bit one.
class CountingStream : public TStream {
 public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void*, std::int32_t count) override {
    if (count <= 0 || position_ < 0) return 0;
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    position_ = SeekTarget<std::int64_t>(position_, size_, offset, origin);
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(position_, std::numeric_limits<std::int32_t>::max()));
  }
  std::uint64_t Count() const { return static_cast<std::uint64_t>(size_); }

 private:
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
};

// A read-only stream over bytes that tells how far reading has got.
class ProgressStream : public TResourceStream {
 public:
  using Report = std::function<void(std::int64_t done, std::int64_t total)>;
  ProgressStream(std::span<const std::uint8_t> bytes, Report report)
      : TResourceStream(bytes), report_(std::move(report)) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    const std::int32_t n = TResourceStream::Read(buffer, count);
    if (report_) report_(Position(), static_cast<std::int64_t>(Bytes().size()));
    return n;
  }

 private:
  Report report_;
};

}  // namespace sfx::pack
