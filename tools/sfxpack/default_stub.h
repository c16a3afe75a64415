// Where sfxpack finds the stub when it is not named.
#pragma once

#include <string>

namespace sfx::pack {

// The sfxstub.exe beside the running sfxpack, or the one of the Win32 build tree beside the host
// tree it runs from; raises when there is neither.
std::string DefaultStub();

}  // namespace sfx::pack
