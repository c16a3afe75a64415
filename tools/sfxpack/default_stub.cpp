#include "tools/sfxpack/default_stub.h"

#include <filesystem>

#include "platform/exception.h"

namespace sfx::pack {

std::string DefaultStub() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path dir = self.parent_path();
    for (const fs::path& candidate : {dir / "sfxstub.exe", dir / ".." / "win32" / "sfxstub.exe"}) {
      if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
  }
  throw Exception("no sfxstub.exe beside sfxpack or in ../win32; name the stub with --stub");
}

}  // namespace sfx::pack
