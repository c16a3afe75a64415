// The index of a stream written in pieces: where each piece's tokens begin, where its bytes begin
// in the output, and their CRC-32. With it the pieces decode side by side (explode_pieces.h);
// the stream itself is an ordinary one, and reads as such without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sfx::pk {

// A piece runs to where the next begins, the last one to the end marker.
struct PieceStart {
  std::uint64_t bit;     // its first token's first bit, counted from the stream's first byte
  std::uint64_t offset;  // its first byte in the output
  std::uint32_t crc;     // CRC-32 of its bytes

  friend bool operator==(const PieceStart&, const PieceStart&) = default;
};

// The index as bytes, little-endian:
//   0  4  number of pieces n
//   4  n records of kPieceRecordSize bytes: bit (8), offset (8), CRC-32 (4)
inline constexpr std::size_t kPieceRecordSize = 20;
std::vector<std::uint8_t> PieceIndexBytes(std::span<const PieceStart> pieces);
// Reads the pieces the bytes hold into pieces; false, leaving pieces empty, when their length does
// not match the count.
bool ReadPieceIndex(std::span<const std::uint8_t> bytes, std::vector<PieceStart>& pieces);

// The largest piece a reader decodes side by side: each thread holds one piece in memory.
inline constexpr std::uint64_t kMaxPieceBytes = 64u << 20;

// Whether an index can be used with a stream of stream_size bytes that decodes to size bytes: it
// has at least one piece, the first at the first token (bit 16) and at output offset 0, bits and
// offsets rising strictly, every bit inside the stream and every offset below size, and no piece
// longer than kMaxPieceBytes. Whether each piece ends where the next begins shows only in decoding.
bool PieceIndexFits(std::span<const PieceStart> pieces, std::uint64_t stream_size, std::uint64_t size);

// The CRC-32 of the whole output of size bytes, from the pieces' CRCs.
std::uint32_t CombinedCrc(std::span<const PieceStart> pieces, std::uint64_t size);

// A stream kept in a file of its own carries its index after the end marker, where every reader
// stops looking (a package keeps it in its content table instead):
//   the index's bytes (PieceIndexBytes), the output size (8 bytes), the length of the index's
//   bytes (4 bytes), kPieceTrailerSignature
inline constexpr std::uint8_t kPieceTrailerSignature[4] = {'S', 'F', 'X', 'I'};
inline constexpr std::size_t kPieceTrailerFixedSize = 8 + 4 + sizeof kPieceTrailerSignature;
std::vector<std::uint8_t> PieceTrailerBytes(std::span<const PieceStart> pieces, std::uint64_t size);

struct SplitStream {
  std::span<const std::uint8_t> stream;  // the whole file when it has no trailer
  bool has_trailer = false;
  // With a trailer: its pieces, empty when its bytes cannot be read as an index.
  std::vector<PieceStart> pieces;
  std::uint64_t size = 0;
};
// A file without the signature at its end has no trailer.
SplitStream SplitPieceTrailer(std::span<const std::uint8_t> file);

}  // namespace sfx::pk
