// The reader on several threads: a stream written in pieces, decoded piece by piece side by side
// with the help of its index (pieces.h). Each thread decodes into a work area of its own; the bytes
// of each piece go to the sink at their offset, and the pieces' CRCs, each checked against the
// index, combine into the CRC-32 of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "compression/explode.h"
#include "compression/pieces.h"
#include "platform/stream.h"

namespace sfx::pk {

class PieceSink {
 public:
  virtual ~PieceSink() = default;
  // From any thread, once per piece, the pieces of one batch in any order: a piece's bytes and
  // their offset in the output. False marks the decoding as failed (kSinkFailed).
  virtual bool Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  // On the calling thread after each batch of at most kPiecesPerThread pieces per thread: every
  // byte before done has been put. False stops; so does a throw, which passes out.
  virtual bool Done(std::uint64_t done) {
    static_cast<void>(done);
    return true;
  }
  // Whether the pieces go in batches; else all in one, and Done comes once, at the end.
  virtual bool Batched() const { return true; }
};

// Pieces decoded per batch and thread: after each batch, the sink hears that it is complete.
inline constexpr std::size_t kPiecesPerThread = 4;

// Gathers each batch's pieces in memory and writes the batch to a stream, in order, once it is
// complete. Done throws what the stream throws.
class OrderedSink : public PieceSink {
 public:
  OrderedSink(TStream& out, std::span<const PieceStart> pieces, std::uint64_t size, unsigned threads);
  bool Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  bool Done(std::uint64_t done) override;

 private:
  TStream& out_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::uint64_t start_ = 0;
};

enum class PiecesFault : std::uint8_t {
  kNone,
  kIndex,       // the index does not fit the stream (PieceIndexFits), or a piece does not end
                // exactly where the next begins
  kStream,      // a piece does not decode: the stream is cut short or damaged
  kCrc,         // a piece's bytes do not have the CRC-32 its entry gives
  kSinkFailed,  // the sink refused
};

struct PiecesDecoding {
  PiecesFault fault = PiecesFault::kNone;
  std::uint32_t crc = 0;  // the whole output's CRC-32, when there is no fault
};

// The threads that decode a setup program in pieces: as many as there are processors, at most 8
// (more gain little, and each holds a piece).
// processors is at least 1, as Platform::Processors and ProcessorCount give it.
unsigned DecodingThreads(unsigned processors);

// What decoding a piece tells of the stream and its index: next_bit is where the next piece
// begins (for the last piece, where it ended). A piece that does not end where the next begins
// faults the index, one that does not decode the stream.
PiecesFault JudgePiece(const PieceOutcome& outcome, std::uint64_t next_bit);

// Decodes stream, which decodes to size bytes, on at most threads threads. Every piece before a
// faulty one has been put; pieces after it may have been.
PiecesDecoding ExplodePieces(std::span<const std::uint8_t> stream, std::span<const PieceStart> pieces,
                             std::uint64_t size, unsigned threads, PieceSink& sink);

}  // namespace sfx::pk
