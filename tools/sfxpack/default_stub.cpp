#include "tools/sfxpack/default_stub.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/exception.h"
#include "platform/host_os.h"
#include "tools/sfxpack/build_facts.h"

namespace sfx::pack {

std::span<const std::string_view> StubFolders() {
  // The build says where it installs the stub and where the stub's tree is, both relative to the
  // folder the tool itself runs from.
  static constexpr std::string_view folders[] = {".", kStubInstallFromBin, kStubTreeFromBin};
  return folders;
}

std::string DefaultStub() {
  namespace fs = std::filesystem;
  const std::optional<std::string> self = host::ProgramPath();
  if (!self)
    throw Exception("the system does not say where sfxpack is, so no stub is found; name one with --stub");
  const fs::path dir = host::PathOf(*self).parent_path();
  std::string looked;
  std::vector<fs::path> seen;  // in the stub's own tree two of the folders are one
  for (const std::string_view folder : StubFolders()) {
    const fs::path candidate = (dir / host::PathOf(folder) / host::PathOf(kStubName)).lexically_normal();
    if (std::find(seen.begin(), seen.end(), candidate) != seen.end()) continue;
    seen.push_back(candidate);
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return host::Utf8Of(candidate);
    looked += (looked.empty() ? "" : ", ") + host::Utf8Of(candidate);
  }
  throw Exception("no stub found (looked for " + looked + "); name one with --stub");
}

}  // namespace sfx::pack
