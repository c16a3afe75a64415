// The stub's entry: runs the installation on the Win32 platform and ends the process with its
// exit code.
#include <windows.h>

#include "installer/installation.h"
#include "platform/win32/win32_platform.h"

// Runs the static constructors, should there be any (libgcc's).
extern "C" void __main();

// The process starts here, not in the run-time's start-up code: the stub needs none of its
// argument, environment and thread set-up.
extern "C" [[noreturn]] void StubEntry() {
  __main();
  sfx::Win32Platform platform;
  // ExitProcess, not a return: the instance guard stays held until the process is gone.
  ExitProcess(static_cast<UINT>(sfx::ProgramEntry(platform)));
}
