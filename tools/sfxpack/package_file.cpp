#include "tools/sfxpack/package_file.h"

#include <algorithm>

#include "platform/exception.h"

namespace sfx::pack {

pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes) {
  return ParseImage(path, bytes, bytes.size());
}

pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
  try {
    return pe::Image::Parse(bytes, file_size);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
}

namespace {

// The bytes of a package read in windows that its headers must lie in.
constexpr std::uint64_t kHeadSize = 1 << 20;

}  // namespace

LoadedPackage::LoadedPackage(const std::string& path, host::MappingLimits limits) : file(path, limits) {
  // A package read in windows is parsed from a copy of its head.
  const host::InputFile* windowed = file.Whole() ? nullptr : &file;
  if (windowed != nullptr) {
    const auto part = file.Part(0, std::min(file.Size(), kHeadSize));
    head.assign(part.begin(), part.end());
  }
  const pe::Image image =
      ParseImage(path, windowed != nullptr ? std::span<const std::uint8_t>(head) : file.Bytes(), file.Size());
  try {
    tree = pe::ReadResources(image, windowed);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
  package = ReadPackage(tree);
  identity = ReadIdentity(image, tree);
}

}  // namespace sfx::pack
