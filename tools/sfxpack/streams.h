// Streams the packaging tool needs besides the stub's: one that grows a byte vector, one that
// only counts what is written to it, and the whole of an input file in memory.
#pragma once

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "platform/exception.h"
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

// The bytes of an open file descriptor, which it closes: mapped when it is a regular file, else
// (a pipe, a terminal) read to its end. A stream over them answers position and size without a
// system call, where a file stream asks the system at every delivery.
class InputBytes {
 public:
  // what names the input in failure messages.
  InputBytes(int fd, const std::string& what) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
      void* mapped = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapped != MAP_FAILED) {
        ::close(fd);
        ::madvise(mapped, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
        mapped_ = {static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(info.st_size)};
        return;
      }
    }
    std::vector<std::uint8_t> chunk(1 << 16);
    for (;;) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        throw Exception(what + ": " + std::strerror(error));
      }
      if (n == 0) break;
      read_.insert(read_.end(), chunk.begin(), chunk.begin() + n);
    }
    ::close(fd);
  }
  ~InputBytes() {
    if (!mapped_.empty()) ::munmap(const_cast<std::uint8_t*>(mapped_.data()), mapped_.size());
  }
  InputBytes(const InputBytes&) = delete;
  InputBytes& operator=(const InputBytes&) = delete;

  std::span<const std::uint8_t> Bytes() const { return mapped_.empty() ? std::span(read_) : mapped_; }

 private:
  std::span<const std::uint8_t> mapped_;
  std::vector<std::uint8_t> read_;
};

}  // namespace sfx::pack
