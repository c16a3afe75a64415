// The folders in which the system looks for the DLLs it loads on demand.
#pragma once

namespace sfx {

// Takes the stub's own folder and the current folder out of the DLL search, so that a DLL planted
// beside a downloaded package is never loaded in place of a system one. Call it before anything
// else: a message box alone makes the system load DLLs by name.
void RestrictDllSearch();

}  // namespace sfx
