// Time stamps as sfxpack shows them.
#pragma once

#include <cstdint>
#include <string>

namespace sfx::pack {

// A FILETIME as ISO 8601 UTC ("2023-11-14T22:13:20Z"), with a seven-digit fraction when the
// stamp has one; "?" when the host cannot express it.
std::string IsoTime(std::uint64_t filetime);

}  // namespace sfx::pack
