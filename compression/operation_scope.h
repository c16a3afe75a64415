// What Compress and Decompress share: Mode set for the run of one operation, and the CRC preset.
#pragma once

#include <cstdint>

#include "compression/pkstream.h"

namespace sfx::detail {

// Puts Mode back to idle on every way out of an operation, a thrown stream failure included.
class ModeScope {
 public:
  ModeScope(std::uint8_t& mode, std::uint8_t running) : mode_(mode) { mode_ = running; }
  ~ModeScope() { mode_ = TPKWARE::kIdle; }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  std::uint8_t& mode_;
};

inline constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;

}  // namespace sfx::detail
