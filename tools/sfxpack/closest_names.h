// The names that come closest to a mistyped one, for messages that suggest what was meant.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::pack {

// Up to count of names, closest first: by the fewest single-character edits (ignoring ASCII letter
// case) to the whole name or to its last part after a "\" or "/", ties in the order given.
std::vector<std::string> ClosestNames(std::string_view wanted, std::span<const std::string> names,
                                      std::size_t count);

}  // namespace sfx::pack
