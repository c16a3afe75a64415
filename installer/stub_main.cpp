// The stub's entry: runs the installation on the Win32 platform and ends the process with its
// exit code. Built only into sfxstub.exe.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "installer/installation.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/stub_platform.h"

// Every failure is caught in ProgramEntry, so terminate means a broken invariant. The run-time's
// default handler would print the exception's demangled type to a console the stub does not have,
// and would bring a demangler and a printf into the executable, a good part of its size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main() {
  sfx::RestrictDllSearch();
  const std::unique_ptr<sfx::Platform> platform = sfx::MakeWin32Platform();
  // Exit is ExitProcess, not a return: the instance guard stays held until the process is gone.
  platform->Exit(static_cast<std::uint32_t>(sfx::ProgramEntry(*platform)));
}
