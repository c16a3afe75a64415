#include "platform/write_buffer.h"

#include <cstring>

#include "platform/exception.h"

namespace sfx {

TWriteBuffer::TWriteBuffer(TStream& target, std::int32_t capacity)
    : target_(target), buffer_(new char[static_cast<std::size_t>(capacity)]), capacity_(capacity) {}

TWriteBuffer::~TWriteBuffer() { Drain(); }

std::int32_t TWriteBuffer::Read(void*, std::int32_t) { return 0; }

std::int32_t TWriteBuffer::Write(const void* buffer, std::int32_t count) {
  if (count <= 0) return 0;
  if (count > capacity_ - held_ && !Drain()) return 0;
  // Pieces as large as the buffer gain nothing from a copy.
  if (count >= capacity_) return target_.Write(buffer, count);
  std::memcpy(buffer_.get() + held_, buffer, static_cast<std::size_t>(count));
  held_ += count;
  return count;
}

std::int32_t TWriteBuffer::Seek(std::int32_t offset, SeekOrigin origin) {
  Flush();
  return target_.Seek(offset, origin);
}

void TWriteBuffer::Flush() {
  if (!Drain()) throw Exception(kStreamWriteError);
}

bool TWriteBuffer::Drain() {
  const std::int32_t held = held_;
  // Cleared before the write, so bytes the target refused are not sent a second time by the
  // destructor.
  held_ = 0;
  return held == 0 || target_.Write(buffer_.get(), held) == held;
}

}  // namespace sfx
