// Gathers the small writes of a stream that is only appended to into large ones, so that a
// file receives a few big writes instead of one per piece of decoded output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/stream.h"

namespace sfx {

class TWriteBuffer : public TStream {
 public:
  // Borrows target, which must outlive the buffer.
  TWriteBuffer(TStream& target, std::int32_t capacity);
  // Passes on what is still held, without raising: on the normal path Flush has run already.
  ~TWriteBuffer() override;

  std::int32_t Read(void* buffer, std::int32_t count) override;
  // Fewer than count (0) when the target refuses what was held before.
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  // Flushes first, then seeks the target.
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override;

  // Writes what is held to the target: "Stream write error" when it takes fewer bytes.
  void Flush();

 private:
  bool Drain();

  TStream& target_;
  std::unique_ptr<char[]> buffer_;
  std::int32_t capacity_;
  std::int32_t held_ = 0;
};

}  // namespace sfx
