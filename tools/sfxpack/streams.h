// Streams the packaging tool needs besides the stub's: one that grows a byte vector and one that
// only counts what is written to it.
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
    const auto size = static_cast<std::int64_t>(bytes_.size());
    if (count <= 0 || position_ >= size) return 0;
    const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(count, size - position_));
    std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0) return 0;
    if (position_ + count > std::numeric_limits<std::int32_t>::max()) return 0;
    const auto end = static_cast<std::size_t>(position_ + count);
    if (bytes_.size() < end) bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    const std::int64_t base = origin == SeekOrigin::Begin     ? 0
                              : origin == SeekOrigin::Current ? position_
                                                              : static_cast<std::int64_t>(bytes_.size());
    position_ = std::max<std::int64_t>(0, base + offset);
    return static_cast<std::int32_t>(position_);
  }

  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

// Takes every byte and keeps only their count (at most a 64-bit count: decompressed sizes may pass
// the 32-bit positions of TStream).
class CountingStream : public TStream {
 public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void*, std::int32_t count) override {
    if (count > 0) count_ += static_cast<std::uint64_t>(count);
    return std::max(count, 0);
  }
  std::int32_t Seek(std::int32_t, SeekOrigin) override {
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(count_, std::numeric_limits<std::int32_t>::max()));
  }
  std::uint64_t Count() const { return count_; }

 private:
  std::uint64_t count_ = 0;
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
