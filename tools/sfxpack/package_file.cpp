#include "tools/sfxpack/package_file.h"

#include "platform/exception.h"
#include "platform/host_os.h"
#include "tools/sfxpack/host_files.h"

namespace sfx::pack {

pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    return pe::Image::Parse(bytes);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
}

void LoadPackage(const std::string& path, LoadedPackage& loaded) {
  loaded.file = ReadFile(host::PathOf(path));
  const pe::Image image = ParseImage(path, loaded.file);
  try {
    loaded.tree = pe::ReadResources(image);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
  loaded.package = ReadPackage(loaded.tree);
}

}  // namespace sfx::pack
