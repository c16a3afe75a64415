// The writer on several threads: the input is cut into pieces of kPieceSize bytes, each piece is
// written independently (no match reaches into an earlier piece), and the pieces' bits are joined
// into one ordinary stream with one header and one end marker, which every reader reads as it
// reads any other. The piece size is fixed, so the stream is the same for every thread count and
// every machine; an input of one piece comes out exactly as the single-threaded writer writes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "compression/implode.h"
#include "compression/pieces.h"
#include "platform/stream.h"

namespace sfx::pk {

inline constexpr std::size_t kPieceSize = std::size_t{1} << 20;

struct PieceOptions {
  unsigned literal_mode = kBinary;
  unsigned dictionary_size = 4096;
  Level level = Level::Default;
  unsigned threads = 1;
};

struct PiecedStream {
  std::vector<PieceStart> pieces;  // none for an empty input
  std::uint32_t crc = 0;           // CRC-32 of the whole input
  std::uint64_t size = 0;          // bytes written to the stream
};

// Between batches of pieces, on the calling thread: how many input bytes are written so far. It
// may throw to stop the writer; nothing runs on another thread then.
using PieceProgress = std::function<void(std::uint64_t done)>;

// Writes input as one stream to out. Result kOk, or kBadDictionary / kBadMode as implode tests
// them, with nothing written. Failures of out pass through.
unsigned ImplodePieces(std::span<const std::uint8_t> input, const PieceOptions& options, TStream& out,
                       PiecedStream& result, const PieceProgress& progress = {});

}  // namespace sfx::pk
