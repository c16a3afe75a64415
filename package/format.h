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

// What the stub says of a package it cannot use, which the packaging tool repeats.
inline constexpr char kInvalidPackageMessage[] = "Invalid package.  Setup failed.";
inline constexpr char kNoFilesMessage[] = "No embedded files found.";
// Followed by the file's name.
inline constexpr char kDamagedFileMessage[] = "A file in this package is damaged: ";

// Why a compressed payload did not decode to its end marker, from the decompressor's result code
// and what a kTruncated result stands for; empty for kOk.
std::string_view DecodeProblem(unsigned result, pk::Truncation truncation);

}  // namespace sfx
