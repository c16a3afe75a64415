// The stub's entry: runs the installation on the Win32 platform and ends the process with its
// exit code. Built only into sfxstub.exe.
#include <cstdint>
#include <memory>

#include "installer/installation.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/startup.h"
#include "platform/win32/stub_platform.h"

// The process starts here, not in a run-time's start-up code: the stub needs none of its
// argument, environment and thread set-up.
extern "C" void StubEntry() {
  // First of all: even the constructors may make the system load a DLL by name.
  sfx::RestrictDllSearch();
  sfx::StartRuntime();
  // The platform lives as long as the process. Its Exit is ExitProcess, not a return: the instance
  // guard stays held until the process is gone.
  sfx::Platform& platform = *sfx::MakeWin32Platform().release();
  platform.Exit(static_cast<std::uint32_t>(sfx::ProgramEntry(platform)));
}
