// The layout of a package: which resources of the stub hold it, how their texts end, the bytes of
// one embedded file, and the words in which the stub and the packaging tool name what is wrong
// with one. The stub reads this layout; the packaging tool writes it and reads it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compression/explode.h"
#include "platform/system.h"

namespace sfx {

// The three texts, RT_RCDATA resources: the confirmation prompt (may be empty), the package
// caption and the setup program name (must not be empty).
inline constexpr std::uint16_t kPromptId = 500;
inline constexpr std::uint16_t kCaptionId = 501;
inline constexpr std::uint16_t kSetupNameId = 502;
inline constexpr ResourceType RcData() { return ResourceType{kRtRcData, {}}; }

// Every embedded file is one resource of this named type, numbered (16 bits, as every resource
// the stub looks up); the stub extracts them in ascending order. The loader compares type names
// without regard to ASCII letter case, so "files" names the type as well.
inline constexpr std::string_view kFilesType = "FILES";
inline constexpr ResourceType FilesType() { return ResourceType{0, kFilesType}; }
inline constexpr std::uint32_t kLargestResourceId = 0xFFFF;
bool IsFilesType(std::u16string_view type_name);

// A text is stored with a NUL after it and read up to its first NUL, or to its resource's end
// when there is none.
std::string TextUpToNul(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> TextBytes(std::string_view text);

// One embedded file: its name (relative to the extraction folder, backslashes between folders),
// a NUL, its time stamp (a FILETIME, low byte first) and its payload up to the resource's end.
// The entry named like the setup program holds a compressed stream; every other payload is the
// file's bytes as they are.
inline constexpr std::size_t kTimeStampSize = 8;
constexpr std::size_t TimeStampOffset(std::size_t name_size) { return name_size + 1; }
constexpr std::size_t PayloadOffset(std::size_t name_size) {
  return TimeStampOffset(name_size) + kTimeStampSize;
}
// The stub reads an entry through 32-bit stream positions: no entry may be larger.
inline constexpr std::uint64_t kMaxEntrySize = 0x7FFFFFFF;
std::uint64_t DecodeTimeStamp(std::span<const std::uint8_t, kTimeStampSize> bytes);
std::vector<std::uint8_t> EntryBytes(std::string_view name, std::uint64_t filetime,
                                     std::span<const std::uint8_t> payload);

// The content table, an RT_RCDATA resource: the code page of the package's names and texts, and
// each "FILES" entry's size once extracted and CRC-32, so that the stub can convert the names,
// check each file as it writes it and check the free space before it writes anything. A package
// may lack it (one built before it existed, or by other means): the stub then runs as before, by
// the system's ANSI code page and without the checks; a stub that predates it never looks it up.
//
// All numbers little-endian.
//   header, kTableHeaderSize bytes:
//     0  4  signature kTableSignature
//     4  2  format version, kTableVersion; a reader refuses any other
//     6  2  size of one entry record, at least kTableRecordSize: a later writer may append fields
//           to each record, which a reader that does not know them skips
//     8  4  code page of the names and texts (a Windows code-page number; 65001 is UTF-8)
//    12  4  number of entry records
//   the entry records, in ascending order of identifier, no identifier twice:
//     0  2  the "FILES" identifier
//     2  2  flags, 0
//     4  4  CRC-32 of the file's bytes once extracted
//     8  8  the file's size once extracted
//   optional parts, one after another up to the resource's end, each of an entry of the table:
//     0  2  kind of part; a reader skips kinds it does not know
//     2  2  the "FILES" identifier it belongs to
//     4  4  size of its data
//     8  -  its data
inline constexpr std::uint16_t kContentTableId = 503;
inline constexpr std::uint8_t kTableSignature[4] = {'S', 'F', 'X', 'T'};
inline constexpr std::uint16_t kTableVersion = 1;
inline constexpr std::size_t kTableHeaderSize = 16;
inline constexpr std::size_t kTableRecordSize = 16;
inline constexpr std::size_t kTablePartHeaderSize = 8;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

struct TableEntry {
  std::uint16_t id = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

struct TablePart {
  std::uint16_t kind = 0;
  std::uint16_t id = 0;
  std::span<const std::uint8_t> data;  // in place, within the table's bytes
};

struct ContentTable {
  std::uint32_t code_page = 0;
  std::vector<TableEntry> entries;  // ascending identifiers
  std::vector<TablePart> parts;     // in stored order
  // The entry of an identifier, or null.
  const TableEntry* Find(std::uint16_t id) const;
};

// The table held in bytes, or why it cannot be read (a short text in English, for the packaging
// tool): a wrong signature or version, a record or part that runs past the end, identifiers out of
// order or twice, or a part of an identifier the table does not list.
struct TableReading {
  ContentTable table;
  std::string_view problem;  // empty when the table was read
};
TableReading ReadContentTable(std::span<const std::uint8_t> bytes);
// The table's bytes, its entries and parts in the order given (the entries' ascending).
std::vector<std::uint8_t> ContentTableBytes(const ContentTable& table);

// One "FILES" entry as the package holds it, for FindTableMisfit.
struct StoredEntry {
  std::uint16_t id = 0;
  std::size_t name_size = 0;  // the name's bytes, before its NUL
  bool compressed = false;    // the setup program, stored as a compressed stream
};
// Why the table does not fit the package's entries (given in ascending order of identifier): an
// entry the table lacks, one it lists that the package does not hold, or a size that no file of
// the entry could have, whatever became of its payload. A file whose payload does not give the
// table's size or CRC-32 is no misfit of the table: it is damaged, and found when it is written.
struct TableMisfit {
  std::string_view problem;  // empty when the table fits
  std::uint16_t id = 0;      // the entry it concerns
};
TableMisfit FindTableMisfit(const ContentTable& table, std::span<const StoredEntry> entries);

// Whether a compressed stream of stream_size bytes can decode to size bytes: after its two header
// bytes, no 22 bits of it give more than kMaxMatch bytes (a match of that length at the shortest
// distance code).
bool StreamCanGive(std::uint64_t stream_size, std::uint64_t size);

// What the stub says of a package it cannot use, which the packaging tool repeats.
inline constexpr char kInvalidPackageMessage[] = "Invalid package.  Setup failed.";
inline constexpr char kNoFilesMessage[] = "No embedded files found.";
inline constexpr char kDamagedTableMessage[] = "The content table of this package is damaged.";
// Followed by the file's name.
inline constexpr char kDamagedFileMessage[] = "A file in this package is damaged: ";
inline constexpr char kDamagedSetupMessage[] = "The setup program in this package is damaged: ";
// Followed by the setup program's name: the index of its pieces does not fit its stream.
inline constexpr char kDamagedIndexMessage[] = "The piece index of the setup program in this package is damaged: ";

// Why a compressed payload did not decode to its end marker, from the decompressor's result code
// and what a kTruncated result stands for; empty for kOk.
std::string_view DecodeProblem(unsigned result, pk::Truncation truncation);

}  // namespace sfx
