// Generated inputs for the codec's tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

#include "support/bytes.h"

namespace sfx::test {

// Compressible but varied: words from a small vocabulary with random bytes between.
inline Bytes Sample(std::size_t size, std::uint32_t seed = 1) {
  static const char* const words[] = {"alpha ", "beta ", "gamma ", "delta\n", "\x01\x02\x03", "\xFF\xFE"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  while (out.size() < size) {
    if (rng() % 4 == 0) {
      out.push_back(static_cast<std::uint8_t>(rng()));
    } else {
      for (const char* w = words[rng() % 6]; *w != 0 && out.size() < size; ++w)
        out.push_back(static_cast<std::uint8_t>(*w));
    }
  }
  return out;
}

}  // namespace sfx::test
