// TStream and the two kinds the system uses: a read-only stream over bytes held elsewhere
// (a resource in place) and a stream that owns an open file.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/file.h"

namespace sfx {

// The one seek rule: the position a seek leads to in a stream of the given size. A stream in
// memory takes every target, and a read or write at a position outside its bytes moves nothing; a
// file stream leaves the target to its system, which refuses one before the start.
template <typename Position>
constexpr Position SeekTarget(Position position, Position size, Position offset, SeekOrigin origin) {
  switch (origin) {
    case SeekOrigin::Begin:
      return offset;
    case SeekOrigin::Current:
      return position + offset;
    case SeekOrigin::End:
      return size + offset;
  }
  return position;
}

// A read from a stream held in memory: up to count of the bytes from position on (none when
// position lies outside them), moving position past what was read.
std::int32_t ReadAt(std::span<const std::uint8_t> bytes, std::int32_t& position, void* buffer,
                    std::int32_t count);

class TStream {
 public:
  virtual ~TStream() = default;
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;

  // Raw transfers: return how many bytes moved, which may be fewer than asked for.
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Moves to SeekTarget and returns the new position (a file stream: -1, not moving, when its
  // system refuses the target).
  virtual std::int32_t Seek(std::int32_t offset, SeekOrigin origin) = 0;

  std::int32_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int32_t position) { Seek(position, SeekOrigin::Begin); }
  std::int32_t Size();

  // Exactly count bytes or "Stream read error" / kStreamWriteError; 0 moves nothing.
  void ReadBuffer(void* buffer, std::int32_t count);
  void WriteBuffer(const void* buffer, std::int32_t count);
};

// What a write that does not take every byte raises.
inline constexpr char kStreamWriteError[] = "Stream write error";

// Bytes read in place, never copied; the owner keeps them alive. Writing is refused.
class TResourceStream : public TStream {
 public:
  explicit TResourceStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override;

  std::span<const std::uint8_t> Bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::int32_t position_ = 0;
};

// Owns an open file; freeing the stream closes it.
class TFileStream : public TStream {
 public:
  explicit TFileStream(std::unique_ptr<File> file) : file_(std::move(file)) {}

  std::int32_t Read(void* buffer, std::int32_t count) override;
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override;

  File& Handle() { return *file_; }

 private:
  std::unique_ptr<File> file_;
};

}  // namespace sfx
