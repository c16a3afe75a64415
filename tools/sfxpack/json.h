// JSON output of sfxpack.
#pragma once

#include <string>
#include <string_view>

namespace sfx::pack {

// UTF-8 text as a JSON string, quotes included; control characters (C0, DEL, C1) as \u00XX, and a
// byte that is no UTF-8 as U+FFFD, as a JSON reader would take it.
std::string JsonString(std::string_view text);

}  // namespace sfx::pack
