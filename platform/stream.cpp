#include "platform/stream.h"

#include <algorithm>
#include <cstring>

#include "platform/exception.h"

namespace sfx {

std::int32_t TStream::Size() {
  const std::int32_t here = Seek(0, SeekOrigin::Current);
  const std::int32_t size = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return size;
}

// A negative count raises too, since Read returns 0 for it. After a short read the position has
// already moved.
void TStream::ReadBuffer(void* buffer, std::int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw Exception("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw Exception(kStreamWriteError);
}

std::int32_t ReadAt(std::span<const std::uint8_t> bytes, std::int32_t& position, void* buffer,
                    std::int32_t count) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  // A seek may have left position outside the bytes; past this check size - position is at least
  // 1.
  if (count <= 0 || position >= size || position < 0) return 0;
  // With 10 bytes, position 7 and count 5, n is 3 and position ends at 10; the next call returns
  // 0.
  const std::int32_t n = std::min(count, size - position);
  std::memcpy(buffer, bytes.data() + position, static_cast<std::size_t>(n));
  position += n;
  return n;
}

std::int32_t TResourceStream::Read(void* buffer, std::int32_t count) {
  return ReadAt(bytes_, position_, buffer, count);
}

// The 0 makes WriteBuffer raise for any count but 0.
std::int32_t TResourceStream::Write(const void*, std::int32_t) { return 0; }

std::int32_t TResourceStream::Seek(std::int32_t offset, SeekOrigin origin) {
  position_ = SeekTarget(position_, static_cast<std::int32_t>(bytes_.size()), offset, origin);
  return position_;
}

std::int32_t TFileStream::Read(void* buffer, std::int32_t count) {
  return count <= 0 ? 0 : file_->Read(buffer, count);
}

std::int32_t TFileStream::Write(const void* buffer, std::int32_t count) {
  return count <= 0 ? 0 : file_->Write(buffer, count);
}

std::int32_t TFileStream::Seek(std::int32_t offset, SeekOrigin origin) {
  return static_cast<std::int32_t>(file_->Seek(offset, origin));
}

}  // namespace sfx
