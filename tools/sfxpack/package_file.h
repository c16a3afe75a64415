// A package or stub read from a file, failures naming the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::pack {

// The PE headers of a file's bytes; raises "<path>: <what is wrong>".
pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes);

struct LoadedPackage {
  std::vector<std::uint8_t> file;
  pe::ResourceTree tree;  // its spans point into file
  Package package;
};

// Reads the package at path into loaded, in place: the tree's spans point into loaded.file.
void LoadPackage(const std::string& path, LoadedPackage& loaded);

}  // namespace sfx::pack
