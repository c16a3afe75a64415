// Time stamps as sfxpack shows them.
#pragma once

#include <cstdint>
#include <string>

namespace sfx::pack {

// A FILETIME as ISO 8601 UTC ("2023-11-14T22:13:20Z"), with a seven-digit fraction when the
// stamp has one; as its decimal number when the year would pass 9999, which the format cannot
// write. Every 64-bit value is either its true date or its number.
std::string IsoTime(std::uint64_t filetime);
// True when IsoTime gives a date rather than the number.
bool HasCalendarDate(std::uint64_t filetime);

}  // namespace sfx::pack
