// The byte strings tests build, read and compare.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace sfx::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace sfx::test
