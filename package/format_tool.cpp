// What only the packaging tool uses of the format lives apart, so that the stub does not link it.
#include "package/format.h"

#include <algorithm>
#include <iterator>

namespace sfx {

// The four-iterator std::equal compares lengths too, so "FILE" and "FILESX" both fail. Only
// type_name is folded to upper case, so kFilesType itself must stay in capitals.
bool IsFilesType(std::u16string_view type_name) {
  return std::equal(
      type_name.begin(), type_name.end(), kFilesType.begin(), kFilesType.end(),
      [](char16_t c, char upper) { return (c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c) == upper; });
}

std::vector<std::uint8_t> TextBytes(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  // TextUpToNul stops at this byte; a text that holds a NUL of its own reads back cut short there.
  bytes.push_back(0);
  return bytes;
}

std::vector<std::uint8_t> EntryBytes(std::string_view name, std::uint64_t filetime,
                                     std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> entry = TextBytes(name);
  // TextBytes has already put in the name and its NUL; a 5-byte name puts the payload at offset
  // 14.
  entry.reserve(PayloadOffset(name.size()) + payload.size());
  // The order that DecodeTimeStamp undoes: 0x1234 becomes 34 12 and six zeros.
  for (std::size_t i = 0; i < kTimeStampSize; ++i)
    entry.push_back(static_cast<std::uint8_t>(filetime >> (8 * i)));
  entry.insert(entry.end(), payload.begin(), payload.end());
  return entry;
}

namespace {

void PutLittle(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> ContentTableBytes(const ContentTable& table) {
  std::vector<std::uint8_t> out(std::begin(kTableSignature), std::end(kTableSignature));
  PutLittle(out, kTableVersion, 2);
  PutLittle(out, kTableRecordSize, 2);
  PutLittle(out, table.code_page, 4);
  PutLittle(out, table.entries.size(), 4);
  for (const TableEntry& entry : table.entries) {
    PutLittle(out, entry.id, 2);
    PutLittle(out, 0, 2);
    PutLittle(out, entry.crc, 4);
    PutLittle(out, entry.size, 8);
  }
  for (const TablePart& part : table.parts) {
    PutLittle(out, part.kind, 2);
    PutLittle(out, part.id, 2);
    PutLittle(out, part.data.size(), 4);
    out.insert(out.end(), part.data.begin(), part.data.end());
  }
  return out;
}

std::string_view DecodeProblem(unsigned result, pk::Truncation truncation) {
  switch (result) {
    case pk::kOk:
      return {};
    case pk::kBadDictionary:
      return "not a compressed stream (bad dictionary code)";
    case pk::kBadMode:
      return "not a compressed stream (bad literal mode)";
    case pk::kShortInput:
      return "too short for a compressed stream (4 bytes or fewer)";
    case pk::kTruncated:
      return truncation == pk::Truncation::kMatchBeforeStart
                 ? "a match reaches before the start of the output"
                 : "input ends before the end marker";
    default:
      return "cannot be decompressed";
  }
}

}  // namespace sfx
