// The byte strings tests build, read and compare.
#pragma once

#include <cstdint>
#include <vector>

namespace sfx::test {

using Bytes = std::vector<std::uint8_t>;

}  // namespace sfx::test
