// The Win32 platform for the stub's entry, declared without <windows.h> so that the entry can live
// with the code it starts.
#pragma once

#include <memory>

#include "platform/system.h"

namespace sfx {

// The platform of the running process. Its Exit ends the process through ExitProcess.
std::unique_ptr<Platform> MakeWin32Platform();

}  // namespace sfx
