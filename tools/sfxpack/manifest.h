// The application manifest's requested execution level, rewritten in place: only the value of the
// level attribute of requestedExecutionLevel changes, every other byte of the manifest stays.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

// The levels a manifest may request.
inline constexpr std::string_view kExecutionLevels[] = {"asInvoker", "highestAvailable",
                                                        "requireAdministrator"};

// The level named by text: asInvoker, highestAvailable or requireAdministrator. Raises otherwise.
std::string_view ParseExecutionLevel(std::string_view text);

// The manifest with the level attribute of its requestedExecutionLevel element set to level (added
// after the element's name when the element has none). Raises when the manifest is not UTF-8 text
// or has no such element, or more than one; markup inside comments, CDATA sections and processing
// instructions is not looked at.
std::string SetExecutionLevel(std::string_view manifest, std::string_view level);

// The level attribute's value of the manifest's requestedExecutionLevel element, if it has one.
std::string ExecutionLevelOf(std::string_view manifest);

}  // namespace sfx::pack
