// planted: a DLL that the end-to-end suite plants beside a package under the name of a system DLL.
// Once loaded it writes its own path into the file that the environment variable SFX_PLANTED_MARKER
// names, then refuses to stay, so that the system goes on with its own DLL of that name.
#include <windows.h>

#include "handles.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  char marker[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("SFX_PLANTED_MARKER", marker, sizeof marker);
  if (length > 0 && length < sizeof marker) {
    char own[MAX_PATH];
    const DWORD own_length = GetModuleFileNameA(self, own, sizeof own);
    const helpers::Handle file = helpers::Own(
        CreateFileA(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file) WriteFile(file.get(), own, own_length, &written, nullptr);
  }
  return FALSE;
}
