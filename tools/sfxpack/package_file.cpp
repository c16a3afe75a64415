#include "tools/sfxpack/package_file.h"

#include "platform/exception.h"

namespace sfx::pack {

pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    return pe::Image::Parse(bytes);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
}

LoadedPackage::LoadedPackage(const std::string& path) : file(path) {
  const pe::Image image = ParseImage(path, file.Bytes());
  try {
    tree = pe::ReadResources(image);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
  package = ReadPackage(tree);
  identity = ReadIdentity(image, tree);
}

}  // namespace sfx::pack
