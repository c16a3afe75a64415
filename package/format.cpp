#include "package/format.h"

#include <algorithm>
#include <iterator>

#include "compression/codes.h"

namespace sfx {

std::string TextUpToNul(std::span<const std::uint8_t> bytes) {
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::uint64_t DecodeTimeStamp(std::span<const std::uint8_t, kTimeStampSize> bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte down: 34 12 and six zeros give 0x1234.
  for (std::size_t i = kTimeStampSize; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

namespace {

std::uint64_t Little(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

}  // namespace

const TableEntry* ContentTable::Find(std::uint16_t id) const {
  for (const TableEntry& entry : entries) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

namespace {

// Fills table from bytes; returns what is wrong with them, or nothing.
std::string_view ReadTableInto(std::span<const std::uint8_t> bytes, ContentTable& table) {
  if (bytes.size() < kTableHeaderSize ||
      !std::equal(std::begin(kTableSignature), std::end(kTableSignature), bytes.begin()))
    return "no content table signature";
  if (Little(bytes, 4, 2) != kTableVersion) return "a content table version this program does not know";
  const std::size_t record_size = static_cast<std::size_t>(Little(bytes, 6, 2));
  if (record_size < kTableRecordSize) return "entry records shorter than the format's";
  table.code_page = static_cast<std::uint32_t>(Little(bytes, 8, 4));
  const std::uint64_t count = Little(bytes, 12, 4);
  std::size_t at = kTableHeaderSize;
  if (count > (bytes.size() - at) / record_size) return "entry records past the table's end";
  table.entries.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i, at += record_size) {
    const TableEntry entry{static_cast<std::uint16_t>(Little(bytes, at, 2)),
                           static_cast<std::uint32_t>(Little(bytes, at + 4, 4)), Little(bytes, at + 8, 8)};
    if (!table.entries.empty() && entry.id <= table.entries.back().id)
      return "entry records out of order or listed twice";
    table.entries.push_back(entry);
  }
  while (at < bytes.size()) {
    if (bytes.size() - at < kTablePartHeaderSize) return "a part past the table's end";
    const std::uint64_t size = Little(bytes, at + 4, 4);
    if (size > bytes.size() - at - kTablePartHeaderSize) return "a part past the table's end";
    const TablePart part{static_cast<std::uint16_t>(Little(bytes, at, 2)),
                         static_cast<std::uint16_t>(Little(bytes, at + 2, 2)),
                         bytes.subspan(at + kTablePartHeaderSize, static_cast<std::size_t>(size))};
    if (table.Find(part.id) == nullptr) return "a part of an entry the table does not list";
    table.parts.push_back(part);
    at += kTablePartHeaderSize + static_cast<std::size_t>(size);
  }
  return {};
}

}  // namespace

TableReading ReadContentTable(std::span<const std::uint8_t> bytes) {
  TableReading reading;
  // One way out for every problem: the table read so far is dropped there.
  reading.problem = ReadTableInto(bytes, reading.table);
  if (!reading.problem.empty()) reading.table = {};
  return reading;
}

PieceIndexReading PieceIndexOf(const ContentTable& table, std::uint16_t id, std::uint64_t stream_size) {
  const TableEntry* entry = table.Find(id);
  PieceIndexReading reading;
  bool found = false;
  for (const TablePart& part : table.parts) {
    if (part.kind != kPieceIndexPart || part.id != id) continue;
    if (found || entry == nullptr || !pk::ReadPieceIndex(part.data, reading.pieces) ||
        !pk::PieceIndexFits(reading.pieces, stream_size, entry->size) ||
        pk::CombinedCrc(reading.pieces, entry->size) != entry->crc)
      return {{}, true};
    found = true;
  }
  return reading;
}

bool StreamCanGive(std::uint64_t stream_size, std::uint64_t size) {
  // A match of the longest length costs a flag bit, 15 bits of length and at least 2 + 4 of
  // distance. Compared by multiplying: the stub's run-time has no 64-bit division.
  constexpr std::uint64_t kLongestMatchBits = 1 + 15 + 2 + 4;
  constexpr std::uint64_t kLargestStream = std::uint64_t{1} << 32;
  if (stream_size > kLargestStream) stream_size = kLargestStream;
  const std::uint64_t bits = stream_size <= 2 ? 0 : (stream_size - 2) * 8;
  // Beyond any stream's output, and small enough for the product below not to wrap.
  if (size > bits * codes::kMaxMatch) return false;
  return size * kLongestMatchBits <= bits * codes::kMaxMatch;
}

TableMisfit FindTableMisfit(const ContentTable& table, std::span<const StoredEntry> entries) {
  std::size_t i = 0, j = 0;
  while (i < entries.size() || j < table.entries.size()) {
    if (j == table.entries.size() || (i < entries.size() && entries[i].id < table.entries[j].id))
      return {"an entry of the package is missing from it", entries[i].id};
    if (i == entries.size() || table.entries[j].id < entries[i].id)
      return {"it lists an entry that the package does not hold", table.entries[j].id};
    const StoredEntry& stored = entries[i++];
    const TableEntry& listed = table.entries[j++];
    // The largest payload the entry could ever have held.
    const std::uint64_t room =
        kMaxEntrySize - std::min<std::uint64_t>(kMaxEntrySize, PayloadOffset(stored.name_size));
    if (stored.compressed ? !StreamCanGive(room, listed.size) : listed.size > room)
      return {"it gives a size that no file of the entry could have", stored.id};
  }
  return {};
}

}  // namespace sfx
