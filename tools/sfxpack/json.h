// JSON output of sfxpack.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

// text as a JSON string, quotes included; bytes from 0x80 up pass unchanged (text is UTF-8).
std::string JsonString(std::string_view text);

}  // namespace sfx::pack
