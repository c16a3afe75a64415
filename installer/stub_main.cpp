// The stub's entry: runs the installation on the Win32 platform and ends the process with its
// exit code. Built only into sfxstub.exe.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "installer/installation.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/stub_platform.h"

// The static constructors, as the linker lists them: -1, the constructors, then a null entry.
extern "C" void (*__CTOR_LIST__[])();

namespace {

// Runs them, should there be any, last first as the run-time's __main does; without its
// registration of the destructors, which the stub never runs.
void RunStaticConstructors() {
  std::size_t count = 0;
  while (__CTOR_LIST__[count + 1] != nullptr) ++count;
  for (; count > 0; --count) __CTOR_LIST__[count]();
}

}  // namespace

// The process starts here, not in the run-time's start-up code: the stub needs none of its
// argument, environment and thread set-up.
extern "C" void StubEntry() {
  // First of all: even the constructors may make the system load a DLL by name.
  sfx::RestrictDllSearch();
  RunStaticConstructors();
  // The platform lives as long as the process. Its Exit is ExitProcess, not a return: the instance
  // guard stays held until the process is gone.
  sfx::Platform& platform = *sfx::MakeWin32Platform().release();
  platform.Exit(static_cast<std::uint32_t>(sfx::ProgramEntry(platform)));
}
