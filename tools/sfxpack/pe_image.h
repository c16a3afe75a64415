// Reading and rewriting 32-bit x86 Windows executables (PE32) without the Windows API.
//
// Parsing never trusts the file: every offset and size in the headers is checked against the file
// before it is used, and anything that does not describe a sane PE32 image raises an Exception.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sfx::pe {

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMagicPe32 = 0x010B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x020B;
inline constexpr std::uint32_t kDirResource = 2;
inline constexpr std::uint32_t kDirSecurity = 4;
inline constexpr std::uint32_t kDirBaseRelocation = 5;
inline constexpr std::uint32_t kScnCode = 0x00000020;
inline constexpr std::uint32_t kScnInitializedData = 0x00000040;
inline constexpr std::uint32_t kScnMemExecute = 0x20000000;
inline constexpr std::uint32_t kScnMemRead = 0x40000000;
inline constexpr std::uint32_t kScnMemWrite = 0x80000000;

// Header field offsets, each from the start of its header.
namespace dos {
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kNewHeaderOffset = 0x3C;  // e_lfanew: where "PE\0\0" stands
}  // namespace dos
inline constexpr std::size_t kPeSignatureSize = 4;
namespace coff {  // follows the PE signature
inline constexpr std::size_t kMachine = 0;
inline constexpr std::size_t kNumberOfSections = 2;
inline constexpr std::size_t kTimeDateStamp = 4;
inline constexpr std::size_t kPointerToSymbolTable = 8;
inline constexpr std::size_t kNumberOfSymbols = 12;
inline constexpr std::size_t kSizeOfOptionalHeader = 16;
inline constexpr std::size_t kHeaderSize = 20;
}  // namespace coff
namespace optional {  // the PE32 optional header, after the COFF header
inline constexpr std::size_t kMagic = 0;
inline constexpr std::size_t kSizeOfInitializedData = 8;
inline constexpr std::size_t kAddressOfEntryPoint = 16;
inline constexpr std::size_t kSectionAlignment = 32;
inline constexpr std::size_t kFileAlignment = 36;
inline constexpr std::size_t kSizeOfImage = 56;
inline constexpr std::size_t kSizeOfHeaders = 60;
inline constexpr std::size_t kCheckSum = 64;
inline constexpr std::size_t kNumberOfRvaAndSizes = 92;
inline constexpr std::size_t kDataDirectories = 96;  // also the size of the fixed part
// One data directory entry: an address (an RVA, or a file offset for the security directory),
// then a size.
inline constexpr std::size_t kDirectoryAddress = 0;
inline constexpr std::size_t kDirectorySize = 4;
inline constexpr std::size_t kDirectoryEntrySize = 8;
}  // namespace optional
namespace section {  // one entry of the section table
inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kNameSize = 8;
inline constexpr std::size_t kVirtualSize = 8;
inline constexpr std::size_t kVirtualAddress = 12;
inline constexpr std::size_t kSizeOfRawData = 16;
inline constexpr std::size_t kPointerToRawData = 20;
inline constexpr std::size_t kCharacteristics = 36;
}  // namespace section
inline constexpr std::size_t kSectionHeaderSize = 40;

struct DataDirectory {
  std::uint32_t address = 0;  // an RVA, except for the security directory (a file offset)
  std::uint32_t size = 0;
};

struct Section {
  std::string name;  // the 8 raw name bytes without trailing NULs
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_pointer = 0;
  std::uint32_t characteristics = 0;

  // What the loader maps: the virtual size, or the raw size when a linker left it 0.
  std::uint32_t MappedSize() const { return virtual_size != 0 ? virtual_size : raw_size; }
};

// The parsed headers of a PE32 file; the bytes stay with the caller.
class Image {
 public:
  // Raises an Exception naming what is wrong when the bytes are not a well-formed PE32 image.
  static Image Parse(std::span<const std::uint8_t> file) { return Parse(file, file.size()); }
  // The image of a file of file_size bytes of which only the first head.size() are at hand (a
  // file read in windows): its headers must lie in them.
  static Image Parse(std::span<const std::uint8_t> head, std::uint64_t file_size);

  // The file's bytes at hand: all of them, unless the image was parsed from a head.
  std::span<const std::uint8_t> File() const { return file_; }
  std::uint64_t FileSize() const { return file_size_; }
  const std::vector<Section>& Sections() const { return sections_; }
  std::uint32_t SectionAlignment() const { return section_alignment_; }
  std::uint32_t FileAlignment() const { return file_alignment_; }
  std::uint32_t SizeOfHeaders() const { return size_of_headers_; }
  std::uint32_t TimeDateStamp() const { return time_date_stamp_; }
  std::uint32_t EntryPoint() const { return ReadU32(optional_offset_ + optional::kAddressOfEntryPoint); }
  std::uint32_t CheckSum() const { return ReadU32(checksum_offset_); }
  // The data directory entry, or an empty one past NumberOfRvaAndSizes.
  DataDirectory Directory(std::uint32_t index) const;
  std::uint32_t DirectoryCount() const { return directory_count_; }

  // Offsets of header fields, for rewriting.
  std::size_t CoffOffset() const { return coff_offset_; }
  std::size_t OptionalOffset() const { return optional_offset_; }
  std::size_t ChecksumOffset() const { return checksum_offset_; }
  std::size_t SectionTableOffset() const { return section_table_offset_; }
  // Where data directory entry index stands, whether or not it is in use.
  std::size_t DirectoryOffset(std::uint32_t index) const {
    return optional_offset_ + optional::kDataDirectories + optional::kDirectoryEntrySize * std::size_t{index};
  }
  std::uint32_t PointerToSymbolTable() const { return ReadU32(coff_offset_ + coff::kPointerToSymbolTable); }

  // Where in the file [rva, rva + size) of the mapped image lies, when it lies wholly in one
  // section's raw data.
  std::optional<std::uint64_t> OffsetAt(std::uint32_t rva, std::uint32_t size) const;
  // Those file bytes, when they are at hand.
  std::optional<std::span<const std::uint8_t>> BytesAt(std::uint32_t rva, std::uint32_t size) const;
  // The section whose mapped range holds rva.
  const Section* SectionAt(std::uint32_t rva) const;
  // The end of the last section's raw data (at least SizeOfHeaders): what follows is overlay.
  std::uint32_t EndOfSectionData() const;

 private:
  std::uint32_t ReadU32(std::size_t offset) const;

  std::span<const std::uint8_t> file_;
  std::uint64_t file_size_ = 0;
  std::vector<Section> sections_;
  std::size_t coff_offset_ = 0;
  std::size_t optional_offset_ = 0;
  std::size_t checksum_offset_ = 0;
  std::size_t section_table_offset_ = 0;
  std::uint32_t section_alignment_ = 0;
  std::uint32_t file_alignment_ = 0;
  std::uint32_t size_of_headers_ = 0;
  std::uint32_t time_date_stamp_ = 0;
  std::uint32_t directory_count_ = 0;
};

// The PE checksum of a whole file: the 16-bit one's complement sum of its words, with the checksum
// field at checksum_offset counted as 0, plus the file length.
std::uint32_t ComputeChecksum(std::span<const std::uint8_t> file, std::size_t checksum_offset);

// Little-endian loads and stores shared by the PE code.
std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset);
void StoreU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
void StoreU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

constexpr std::uint64_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sfx::pe
