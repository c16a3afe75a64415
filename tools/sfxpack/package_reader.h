// Reading a package back: its texts and entries as the stub would see them, from a PE file held in
// memory. Nothing in the file is trusted; the parts of a damaged package that can be read are
// returned with what is wrong noted beside them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/format.h"
#include "platform/host/host_platform.h"
#include "platform/host/input_file.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::pack {

// Stored names are read up to this many bytes; a longer one is cut there (and refused: no path
// that long can be made on Windows).
inline constexpr std::size_t kNameReadLimit = 1024;

struct PackageEntry {
  std::uint16_t id = 0;
  std::string name;                       // in the package's code page, as stored
  bool name_cut = false;                  // no NUL within kNameReadLimit bytes
  std::optional<std::uint64_t> filetime;  // empty when the entry ends inside its header
  pe::ResourceData resource;              // the whole resource
  std::uint64_t payload_offset = 0;       // where in it the stored bytes after the header begin
  std::uint64_t stored_size = 0;          // the whole resource
  bool is_setup = false;

  std::uint64_t PayloadSize() const { return stored_size - payload_offset; }
  // The stored bytes after the header, as ResourceData::Read gives them.
  std::span<const std::uint8_t> Payload() const { return resource.Read(payload_offset); }
};

struct Package {
  std::optional<std::string> prompt, caption, setup_name;  // empty when the resource is missing
  std::vector<PackageEntry> entries;                       // ascending identifiers
  std::vector<std::string> problems;                       // what the stub would stumble on, in ASCII
  bool has_table = false;                                  // the content table's resource is there
  std::optional<ContentTable> table;                       // ... and could be read
  // The table's bytes, which its parts view: a copy, since a package read in windows keeps no
  // resource's bytes mapped.
  std::shared_ptr<const std::vector<std::uint8_t>> table_bytes;
};

// "the content table (RT_RCDATA 503) is damaged: <why>: the stub reports "...""
std::string DamagedTableProblem(std::string_view why);

// The package held in tree (read from image); raises only when the resources cannot be read at all.
// What the stub would stumble on in the resources themselves is noted in problems; what it would
// stumble on in the names is for CheckPackage (package_check.h).
Package ReadPackage(const pe::ResourceTree& tree);

// What decompressing a setup program's payload gives.
struct SetupCheck {
  unsigned result = 0;  // the decompressor's result code
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  // Empty for a clean stream, else "damaged: ..." naming why.
  std::string problem;
};
// consumed, when given, is told of the payload's bytes already read every few megabytes. With
// pieces (the content table's index of them, for an output of size bytes) the pieces decode side
// by side, as extract decodes them.
SetupCheck CheckSetupPayload(std::span<const std::uint8_t> payload,
                             const std::function<void(std::span<const std::uint8_t>)>& consumed = {},
                             std::span<const pk::PieceStart> pieces = {}, std::uint64_t size = 0);

// The CRC-32 of bytes, of file's mapping when given: its pages are let go of as they are read,
// so that memory stays flat. Stops at an interrupt.
std::uint32_t MappedCrc(std::span<const std::uint8_t> bytes, const host::InputFile* file);
// The CRC-32 of an entry's stored bytes after its header, read from file a window at a time as
// MappedCrc reads them.
std::uint32_t PayloadCrc(const PackageEntry& entry, const host::InputFile* file);
// The CRC-32 of a whole file, read a part at a time as MappedCrc reads.
std::uint32_t FileCrc(const host::InputFile& file);

// The package resources as the host platform serves them (numbered resources of numbered or
// named types; the first language of each).
std::vector<host::HostResource> HostResources(const pe::ResourceTree& tree);

}  // namespace sfx::pack
