/*
 * Finds a default stub relative to the running program, trying its own folder first, and raises
 * when no candidate is a regular file or the program's path is unknown.
 */
#include "tools/sfxpack/default_stub.h"

#include <filesystem>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

std::string DefaultStub() {
  namespace fs = std::filesystem;
  if (const std::optional<std::string> self = host::ProgramPath()) {
    std::error_code error;
    const fs::path dir = host::PathOf(*self).parent_path();
    for (const fs::path& candidate : {dir / "sfxstub.exe", dir / ".." / "win32" / "sfxstub.exe"}) {
      // The error_code overload keeps a missing candidate from throwing.
      if (fs::is_regular_file(candidate, error)) return host::Utf8Of(candidate.lexically_normal());
    }
  }
  throw Exception("no sfxstub.exe beside sfxpack or in ../win32; name the stub with --stub");
}

}  // namespace sfx::pack
