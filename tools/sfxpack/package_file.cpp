#include "tools/sfxpack/package_file.h"

#include <algorithm>

#include "platform/exception.h"

namespace sfx::pack {

pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    return pe::Image::Parse(bytes);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
}

namespace {

// The bytes of a package read in windows that its headers must lie in.
constexpr std::uint64_t kHeadSize = 1 << 20;

}  // namespace

LoadedPackage::LoadedPackage(const std::string& path, host::MappingLimits limits) : file(path, limits) {
  const host::InputFile* windowed = file.Whole() ? nullptr : &file;
  std::span<const std::uint8_t> bytes = windowed == nullptr ? file.Bytes() : std::span<const std::uint8_t>();
  if (windowed != nullptr) {
    const auto part = file.Part(0, std::min(file.Size(), kHeadSize));
    head.assign(part.begin(), part.end());
    bytes = head;
  }
  const pe::Image image = [&] {
    try {
      return pe::Image::Parse(bytes, file.Size());
    } catch (const Exception& e) {
      throw Exception(path + ": " + e.Message());
    }
  }();
  try {
    tree = pe::ReadResources(image, windowed);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
  package = ReadPackage(tree);
  identity = ReadIdentity(image, tree);
}

}  // namespace sfx::pack
