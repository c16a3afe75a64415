// A package or stub read from a file, failures naming the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/host/input_file.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/publisher_identity.h"

namespace sfx::pack {

// The PE headers of a file's bytes, or of the first bytes of a file of file_size bytes; raises
// "<path>: <what is wrong>".
pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes);
pe::Image ParseImage(const std::string& path, std::span<const std::uint8_t> bytes, std::uint64_t file_size);

// The package at path, mapped: its resource tree's spans point into the mapping, which only
// costs the pages read. A package too large to map at once is read in windows: its headers are
// kept, and its resources are read through the file (pe::ResourceData::Read).
struct LoadedPackage {
  explicit LoadedPackage(const std::string& path, host::MappingLimits limits = {});

  host::InputFile file;
  std::vector<std::uint8_t> head;  // of a package read in windows
  pe::ResourceTree tree;
  Package package;
  PublisherIdentity identity;
};

}  // namespace sfx::pack
