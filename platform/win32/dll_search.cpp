// Alone in its file: a test build of the stub links an empty RestrictDllSearch in its place to show
// that the planted-DLL test catches a stub without it.
#include "platform/win32/dll_search.h"

#include <windows.h>

#include "platform/win32/system_function.h"

namespace sfx {

namespace {

// Looked up at run time rather than imported: the stub must still start on a system whose kernel32
// lacks the function.
template <typename Function>
SystemFunction<Function> Kernel32Function(const char* name) {
  return FindSystemFunction<Function>(GetModuleHandleA("kernel32.dll"), name);
}

}  // namespace

void RestrictDllSearch() {
  // Windows 8 and later, and Windows 7 with update KB2533623: the system folder alone.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto set_default = Kernel32Function<SetDefaultDllDirectoriesFunction>("SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Older systems: the current folder at least goes; the program's own folder cannot be dropped there.
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCSTR);
  const auto set_directory = Kernel32Function<SetDllDirectoryFunction>("SetDllDirectoryA");
  if (set_directory != nullptr) set_directory("");
}

}  // namespace sfx
