// The resource tree of a PE32 image: reading it, laying out a new resource section, and writing
// an image whose resources are replaced.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/input_file.h"
#include "tools/sfxpack/pe_image.h"

namespace sfx::pe {

// A directory entry's key: a UTF-16 name or a number. Compares in the order the resource
// directory stores entries: every name before every number, names by their UTF-16 code units,
// numbers ascending.
struct ResourceKey {
  bool named = false;
  std::u16string name;
  std::uint32_t id = 0;

  static ResourceKey Id(std::uint32_t id) { return {false, {}, id}; }
  static ResourceKey Name(std::u16string name) { return {true, std::move(name), 0}; }

  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
  friend std::strong_ordering operator<=>(const ResourceKey& a, const ResourceKey& b) {
    if (a.named != b.named) return a.named ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.named) return a.name.compare(b.name) <=> 0;
    return a.id <=> b.id;
  }
};

// One resource's bytes (held elsewhere: in the file read, or by whoever built the tree). A
// resource being written may come in pieces, bytes and then tail (a stored entry's header and the
// file it holds), so that neither has to be copied next to the other. The last piece may be a
// part of a file read in windows, [offset, offset + size) of file: so is the whole of a resource
// read from such a file, which then holds no bytes of its own.
struct ResourceData {
  ResourceData() = default;
  ResourceData(std::span<const std::uint8_t> bytes, std::uint32_t codepage,
               std::span<const std::uint8_t> tail = {})
      : bytes(bytes), codepage(codepage), tail(tail) {}

  std::span<const std::uint8_t> bytes;
  std::uint32_t codepage = 0;
  std::span<const std::uint8_t> tail;
  const host::InputFile* file = nullptr;
  std::uint64_t offset = 0;  // in file
  std::uint32_t size = 0;    // in file

  std::uint64_t Size() const { return bytes.size() + tail.size() + (file != nullptr ? size : 0); }
  // Bytes [from, from + count) of a resource in one piece (one read from a file), cut at its end:
  // from memory, or a window of the file, valid as InputFile::Part says.
  std::span<const std::uint8_t> Read(std::uint64_t from = 0,
                                     std::uint64_t count = std::numeric_limits<std::uint64_t>::max()) const;
};

using LanguageMap = std::map<ResourceKey, ResourceData>;
using NameMap = std::map<ResourceKey, LanguageMap>;
using ResourceTree = std::map<ResourceKey, NameMap>;

inline constexpr std::uint32_t kRtIcon = 3;
inline constexpr std::uint32_t kRtRcData = 10;
inline constexpr std::uint32_t kRtGroupIcon = 14;
inline constexpr std::uint32_t kRtVersion = 16;
inline constexpr std::uint32_t kRtManifest = 24;

// The image's resource tree (empty when it has none). Every offset is checked against the
// resource section; a directory reached twice (a loop or a shared subtree), an entry at the wrong
// depth, a duplicate key or data outside the image raises an Exception. The image's bytes are read
// from windowed when given (the file read in windows that it was parsed from), and the resources
// then refer to it.
ResourceTree ReadResources(const Image& image, const host::InputFile* windowed = nullptr);

// The first language's data of (type, name), if any.
const ResourceData* FindResource(const ResourceTree& tree, const ResourceKey& type, const ResourceKey& name);

// A resource section for the tree, to be mapped at section_rva: the directory tables (breadth
// first), the data entries, the name strings, then the data, each item 8-byte aligned.
std::vector<std::uint8_t> BuildResourceSection(const ResourceTree& tree, std::uint32_t section_rva);

struct RewriteOptions {
  std::optional<std::uint32_t> time_date_stamp;  // replaces the COFF header's stamp when set
  // Called with a warning text, e.g. that a signature was removed.
  std::function<void(const std::string&)> warn;
  // Told of each piece of resource data once it has been written, so that its owner can drop it.
  std::function<void(std::span<const std::uint8_t>)> written;
};

// Where a rewritten image goes: written front to back, then the checksum patched in.
class ImageSink {
 public:
  virtual ~ImageSink() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Writes over bytes already written.
  virtual void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
};

// The name an old resource section gets when the new one cannot take its place.
inline constexpr std::string_view kUnusedSectionName = ".unused";

// The file with its resources replaced by tree, in one section named .rsrc, written to sink. The
// new resource section takes the old one's place when only sections that can move follow it (the
// base relocation section): those move behind it, and the relocation directory entry with them.
// Otherwise it is added as a new last section, which needs room for one more section header, and
// an old resource section stays as dead bytes under kUnusedSectionName, with a warning. Data after
// the sections (a symbol table, say) is kept after the sections, an Authenticode signature is
// dropped (with a warning), and SizeOfImage, SizeOfInitializedData, the data directories and the
// checksum are brought up to date. Raises an Exception before writing anything when the image
// cannot take the new section or the result would exceed the format's 32-bit limits. Resource
// data goes out in pieces of at most a megabyte, whatever its size, and nothing of it is copied
// as a whole.
void WriteResources(const Image& image, const ResourceTree& tree, const RewriteOptions& options,
                    ImageSink& sink);

// WriteResources into memory.
std::vector<std::uint8_t> RewriteResources(const Image& image, const ResourceTree& tree,
                                           const RewriteOptions& options);

// Raises unless a file of file_size bytes mapping to image_size bytes fits the 32-bit fields.
void CheckImageLimits(std::uint64_t file_size, std::uint64_t image_size);

}  // namespace sfx::pe
