// Links in place of the stub's own RestrictDllSearch: a stub that leaves the DLL search as the
// system sets it, which the planted-DLL scenario must catch.
#include "platform/win32/dll_search.h"

namespace sfx {

void RestrictDllSearch() {}

}  // namespace sfx
