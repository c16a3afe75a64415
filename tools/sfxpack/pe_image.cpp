/*
 * Reads the headers of a 32-bit PE file into an Image and answers where its virtual addresses lie
 * in the file. Image::Parse checks the headers from the front, each bound before the read that
 * relies on it, and raises at the first fault, so the lookups work on sections that are ordered
 * and lie inside the file. The bytes given may be only the head of the file: headers must lie in
 * those bytes, sections in the whole file size. The load and store helpers and ComputeChecksum
 * work on plain bytes and need no Image.
 */
#include "tools/sfxpack/pe_image.h"

#include <algorithm>

#include "platform/exception.h"

namespace sfx::pe {

namespace {

constexpr std::uint32_t kMaxDirectories = 16;

[[noreturn]] void Malformed(const std::string& what) { throw Exception("not a valid PE32 file: " + what); }

// Clearing the lowest set bit leaves 0 only when it was the sole one: 0x1000 & 0x0FFF is 0, but
// 0x1800 & 0x17FF is 0x1000. Zero is refused apart.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// Low byte first: 4D 5A gives 0x5A4D. Neither this nor the three helpers below check the offset;
// the caller must have done so.
std::uint16_t LoadU16(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t LoadU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by 24
  // would not fit a signed int.
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void StoreU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void StoreU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The image keeps a view of file, not a copy, so the bytes must outlive it.
Image Image::Parse(std::span<const std::uint8_t> file, std::uint64_t file_size) {
  Image image;
  image.file_ = file;
  image.file_size_ = file_size;
  // The headers are read from the bytes at hand; the sections must lie in the whole file.
  const std::uint64_t size = file.size();
  if (size < dos::kHeaderSize || file[0] != 'M' || file[1] != 'Z') Malformed("no MZ header");
  const std::uint64_t pe_offset = LoadU32(file, dos::kNewHeaderOffset);
  // Summed in 64 bits, so an offset near 4 GiB cannot wrap round to a small one. It also covers
  // the whole COFF header, whose fields are read next without further checks.
  if (pe_offset + kPeSignatureSize + coff::kHeaderSize > size) Malformed("PE header outside the file");
  if (file[pe_offset] != 'P' || file[pe_offset + 1] != 'E' || file[pe_offset + 2] != 0 ||
      file[pe_offset + 3] != 0)
    Malformed("no PE signature");

  image.coff_offset_ = pe_offset + kPeSignatureSize;
  const std::size_t at_coff = image.coff_offset_;
  const std::uint16_t machine = LoadU16(file, at_coff + coff::kMachine);
  const std::uint16_t section_count = LoadU16(file, at_coff + coff::kNumberOfSections);
  image.time_date_stamp_ = LoadU32(file, at_coff + coff::kTimeDateStamp);
  const std::uint16_t optional_size = LoadU16(file, at_coff + coff::kSizeOfOptionalHeader);

  image.optional_offset_ = at_coff + coff::kHeaderSize;
  const std::size_t opt = image.optional_offset_;
  if (opt + 2 > size) Malformed("optional header outside the file");
  const std::uint16_t magic = LoadU16(file, opt + optional::kMagic);
  // Tested before the machine, so that a 64-bit program is reported as such and not as one for a
  // wrong machine.
  if (magic == kMagicPe32Plus) throw Exception("not a PE32 file: PE32+ (64-bit) images are not supported");
  if (magic != kMagicPe32) Malformed("unknown optional header magic");
  if (machine != kMachineI386) throw Exception("not a PE32 file: the machine is not i386");
  // An optional header that reaches its data directories holds all the fixed fields read below.
  if (optional_size < optional::kDataDirectories || opt + optional_size > size)
    Malformed("optional header too small or outside the file");

  image.section_alignment_ = LoadU32(file, opt + optional::kSectionAlignment);
  image.file_alignment_ = LoadU32(file, opt + optional::kFileAlignment);
  image.size_of_headers_ = LoadU32(file, opt + optional::kSizeOfHeaders);
  image.checksum_offset_ = opt + optional::kCheckSum;
  image.directory_count_ = LoadU32(file, opt + optional::kNumberOfRvaAndSizes);
  // The count is limited first, which keeps the product small. In a PE32 header 16 directories
  // need 96 + 16 * 8 = 224 bytes.
  if (image.directory_count_ > kMaxDirectories ||
      optional::kDataDirectories + optional::kDirectoryEntrySize * image.directory_count_ > optional_size)
    Malformed("data directories do not fit the optional header");
  // The section loop divides by the section alignment, so a zero must be stopped here.
  if (!IsPowerOfTwo(image.section_alignment_) || !IsPowerOfTwo(image.file_alignment_) ||
      image.file_alignment_ > image.section_alignment_)
    Malformed("bad section or file alignment");

  // The table follows the optional header at its stated size, which may be more than the
  // directories fill.
  image.section_table_offset_ = opt + optional_size;
  const std::uint64_t table_end =
      image.section_table_offset_ + std::uint64_t{section_count} * kSectionHeaderSize;
  if (section_count == 0) Malformed("no sections");
  if (table_end > size || table_end > image.size_of_headers_) Malformed("section table outside the headers");
  if (image.size_of_headers_ > size)
    Malformed(size == file_size
                  ? "headers larger than the file"
                  : "headers larger than the " + std::to_string(size) + " bytes read of the file");

  std::uint64_t previous_end = 0;
  for (std::size_t i = 0; i < section_count; ++i) {
    const std::size_t h = image.section_table_offset_ + i * kSectionHeaderSize;
    Section s;
    const auto raw_name = file.subspan(h + section::kName, section::kNameSize);
    s.name.assign(raw_name.begin(), std::find(raw_name.begin(), raw_name.end(), std::uint8_t{0}));
    s.virtual_size = LoadU32(file, h + section::kVirtualSize);
    s.virtual_address = LoadU32(file, h + section::kVirtualAddress);
    s.raw_size = LoadU32(file, h + section::kSizeOfRawData);
    s.raw_pointer = LoadU32(file, h + section::kPointerToRawData);
    s.characteristics = LoadU32(file, h + section::kCharacteristics);
    // Measured against the whole file, since only its head may be at hand. A section without raw
    // data takes no file bytes, so its pointer is not checked.
    if (s.raw_size != 0 && std::uint64_t{s.raw_pointer} + s.raw_size > file_size)
      Malformed("section " + s.name + " lies outside the file");
    if (s.raw_size != 0 && s.raw_pointer < image.size_of_headers_)
      Malformed("section " + s.name + " overlaps the headers");
    // Sections must ascend in memory, though gaps are allowed. With an alignment of 0x1000, a
    // section at 0x1000 that maps 0x1800 bytes ends at 0x2800: the next may start at 0x3000, but
    // not at 0x2000.
    if (s.virtual_address < previous_end || s.virtual_address % image.section_alignment_ != 0)
      Malformed("sections overlap or are out of order");
    previous_end = std::uint64_t{s.virtual_address} + s.MappedSize();
    if (previous_end > 0xFFFFFFFFu) Malformed("section " + s.name + " ends beyond 4 GiB");
    image.sections_.push_back(std::move(s));
  }
  // Raw data of two sections may not share bytes: rewriting one must not cut into another.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> raw;
  for (const Section& s : image.sections_) {
    if (s.raw_size != 0) raw.emplace_back(s.raw_pointer, s.raw_size);
  }
  // Once sorted by file position, comparing neighbours is enough, as a range that reaches into a
  // later one also reaches into the next. Ranges that just touch are fine: 0x400 + 0x200 may be
  // followed by 0x600.
  std::sort(raw.begin(), raw.end());
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (std::uint64_t{raw[i - 1].first} + raw[i - 1].second > raw[i].first)
      Malformed("sections share file bytes");
  }
  return image;
}

std::uint32_t Image::ReadU32(std::size_t offset) const { return LoadU32(file_, offset); }

DataDirectory Image::Directory(std::uint32_t index) const {
  // A directory beyond the header's count reads as address 0 and size 0.
  if (index >= directory_count_) return {};
  const std::size_t at = DirectoryOffset(index);
  return {ReadU32(at + optional::kDirectoryAddress), ReadU32(at + optional::kDirectorySize)};
}

const Section* Image::SectionAt(std::uint32_t rva) const {
  for (const Section& s : sections_) {
    // The first test keeps the subtraction from wrapping below zero.
    if (rva >= s.virtual_address && rva - s.virtual_address < s.MappedSize()) return &s;
  }
  return nullptr;
}

// The whole range must lie in the section's raw data; the part of a section that exists only in
// memory has no offset. With a section at 0x2000 whose 0x200 raw bytes start at 0x600, address
// 0x2010 and size 0x10 give 0x610.
std::optional<std::uint64_t> Image::OffsetAt(std::uint32_t rva, std::uint32_t size) const {
  const Section* s = SectionAt(rva);
  if (s == nullptr) return std::nullopt;
  const std::uint64_t start = rva - s->virtual_address;
  if (start + size > s->raw_size) return std::nullopt;
  return s->raw_pointer + start;
}

std::optional<std::span<const std::uint8_t>> Image::BytesAt(std::uint32_t rva, std::uint32_t size) const {
  const std::optional<std::uint64_t> offset = OffsetAt(rva, size);
  // In an image parsed from a head, OffsetAt can find an offset past the bytes at hand; such a
  // range gives nullopt here.
  if (!offset || *offset + size > file_.size()) return std::nullopt;
  return file_.subspan(static_cast<std::size_t>(*offset), size);
}

// The maximum is needed because sections are ordered by address, not by file position. Without raw
// data in any section the headers' end is the answer.
std::uint32_t Image::EndOfSectionData() const {
  std::uint32_t end = size_of_headers_;
  for (const Section& s : sections_) {
    if (s.raw_size != 0) end = std::max(end, s.raw_pointer + s.raw_size);
  }
  return end;
}

std::uint32_t ComputeChecksum(std::span<const std::uint8_t> file, std::size_t checksum_offset) {
  // Summing 16-bit words into 64 bits and folding once at the end equals folding after every add.
  std::uint64_t sum = 0;
  const std::size_t words = file.size() / 2;
  for (std::size_t i = 0; i < words; ++i)
    sum += static_cast<std::uint32_t>(file[2 * i] | file[2 * i + 1] << 8);
  // An odd last byte counts as the low half of a word whose high half is 0.
  if (file.size() % 2 != 0) sum += file.back();
  // Take the stored checksum field back out, byte by byte, since it need not be word aligned.
  for (std::size_t k = 0; k < 4 && checksum_offset + k < file.size(); ++k) {
    const std::size_t at = checksum_offset + k;
    // A byte at an odd offset was added as the high half of its word, so it comes out shifted by
    // 8. Each byte leaves with the weight it was added with, so sum cannot drop below zero.
    sum -= static_cast<std::uint64_t>(file[at]) << (8 * (at % 2));
  }
  while (sum >> 16 != 0) sum = (sum & 0xFFFF) + (sum >> 16);
  // The file size is added after the folding, so the result may exceed 16 bits.
  return static_cast<std::uint32_t>(sum + file.size());
}

}  // namespace sfx::pe
