/*
 * Turns a list of pieces into little-endian bytes and back, and checks whether such a list fits
 * its stream. Put and Get are the two halves of the byte format, so writer and reader must go
 * through the same fields with the same widths. The trailer is laid out with its fixed part last,
 * which lets SplitPieceTrailer work backward from the end of the file. Splitting checks only
 * lengths; the values it returns still have to pass PieceIndexFits.
 */
#include "compression/pieces.h"

#include <algorithm>
#include <iterator>

#include "compression/crc32.h"

namespace sfx::pk {

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint64_t value, unsigned bytes) {
  for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

// The caller makes sure that count bytes exist from at on. The highest byte goes in first: 10 02
// gives 0x0210.
std::uint64_t Get(std::span<const std::uint8_t> bytes, std::size_t at, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned b = count; b-- > 0;) value = (value << 8) | bytes[at + b];
  return value;
}

}  // namespace

std::vector<std::uint8_t> PieceIndexBytes(std::span<const PieceStart> pieces) {
  std::vector<std::uint8_t> out;
  out.reserve(4 + kPieceRecordSize * pieces.size());
  Put(out, pieces.size(), 4);
  for (const PieceStart& p : pieces) {
    Put(out, p.bit, 8);
    Put(out, p.offset, 8);
    Put(out, p.crc, 4);
  }
  return out;
}

bool ReadPieceIndex(std::span<const std::uint8_t> bytes, std::vector<PieceStart>& pieces) {
  pieces.clear();
  if (bytes.size() < 4) return false;
  const std::uint64_t count = Get(bytes, 0, 4);
  // Tested before the reserve, so a count the bytes do not back never sizes an allocation. With
  // count 2 only 44 bytes pass.
  if ((bytes.size() - 4) % kPieceRecordSize != 0 || (bytes.size() - 4) / kPieceRecordSize != count)
    return false;
  pieces.reserve(static_cast<std::size_t>(count));
  for (std::size_t at = 4; at < bytes.size(); at += kPieceRecordSize) {
    pieces.push_back(
        {Get(bytes, at, 8), Get(bytes, at + 8, 8), static_cast<std::uint32_t>(Get(bytes, at + 16, 4))});
  }
  return true;
}

bool PieceIndexFits(std::span<const PieceStart> pieces, std::uint64_t stream_size, std::uint64_t size) {
  if (pieces.empty() || pieces[0].bit != 16 || pieces[0].offset != 0) return false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::uint64_t end = i + 1 < pieces.size() ? pieces[i + 1].offset : size;
    // The first test also keeps the subtraction in the second from wrapping.
    if (pieces[i].offset >= end || end - pieces[i].offset > kMaxPieceBytes) return false;
    if (pieces[i].bit >= 8 * stream_size) return false;
    if (i > 0 && pieces[i].bit <= pieces[i - 1].bit) return false;
  }
  return true;
}

std::uint32_t CombinedCrc(std::span<const PieceStart> pieces, std::uint64_t size) {
  std::uint32_t crc = Crc32().Value();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::uint64_t end = i + 1 < pieces.size() ? pieces[i + 1].offset : size;
    // Appending a piece takes its length: with offsets 0 and 100 and size 250, the second is
    // combined over 150 bytes.
    crc = i == 0 ? pieces[i].crc : CrcCombine(crc, pieces[i].crc, end - pieces[i].offset);
  }
  return crc;
}

std::vector<std::uint8_t> PieceTrailerBytes(std::span<const PieceStart> pieces, std::uint64_t size) {
  std::vector<std::uint8_t> out = PieceIndexBytes(pieces);
  const std::size_t index_size = out.size();
  Put(out, size, 8);
  Put(out, index_size, 4);
  out.insert(out.end(), std::begin(kPieceTrailerSignature), std::end(kPieceTrailerSignature));
  return out;
}

SplitStream SplitPieceTrailer(std::span<const std::uint8_t> file) {
  SplitStream split;
  split.stream = file;
  const std::size_t n = file.size();
  // The length is tested first because end() - 4 needs four bytes to step back over.
  if (n < kPieceTrailerFixedSize ||
      !std::equal(std::begin(kPieceTrailerSignature), std::end(kPieceTrailerSignature), file.end() - 4))
    return split;
  split.has_trailer = true;
  const std::uint64_t index_size = Get(file, n - 8, 4);
  // Keeps the next subtraction from wrapping. The result then has a trailer but no pieces, and
  // stream is still the whole file.
  if (index_size > n - kPieceTrailerFixedSize) return split;
  const std::size_t index_at = n - kPieceTrailerFixedSize - static_cast<std::size_t>(index_size);
  split.stream = file.first(index_at);
  split.size = Get(file, n - 16, 8);
  ReadPieceIndex(file.subspan(index_at, static_cast<std::size_t>(index_size)), split.pieces);
  return split;
}

}  // namespace sfx::pk
