// Text from a package made safe for a terminal.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

// C0 controls, DEL and the C1 controls (U+0080 to U+009F): what a terminal may take as a command.
constexpr bool IsControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// UTF-8 text with every control character and every byte that is no UTF-8 written as \xHH, so
// that a stored name cannot move the cursor, clear the screen or hide a line.
std::string Printable(std::string_view utf8);

}  // namespace sfx::pack
