// The writer's limits that implode.h states, as numbers for its parts.
#pragma once

namespace sfx::pk::writer {

inline constexpr unsigned kMaxLen = 516;    // longest match (the format has room for 518)
inline constexpr unsigned kMaxDist2 = 256;  // farthest a length-2 match reaches, with 2 low distance bits
inline constexpr unsigned kMaxDict = 4096;  // largest dictionary

}  // namespace sfx::pk::writer
