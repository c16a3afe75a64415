// The stub's entry: runs the installation on the Win32 platform and ends the process with its
// exit code.
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "installer/installation.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_platform.h"

// Every failure is caught in ProgramEntry, so terminate means a broken invariant. The run-time's
// default handler would print the exception's demangled type to a console the stub does not have,
// and would bring a demangler and a printf into the executable, a good part of its size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

int main() {
  sfx::RestrictDllSearch();
  sfx::Win32Platform platform;
  // ExitProcess, not a return: the instance guard stays held until the process is gone.
  ExitProcess(sfx::ProgramEntry(platform));
}
