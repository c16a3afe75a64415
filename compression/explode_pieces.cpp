/*
 * Splits a compressed stream at the positions its index gives and decodes the pieces in parallel,
 * one batch after another. Workers write to separate work areas and fault slots, so they need no
 * lock here; the calling thread reads the slots once the batch has run. A piece reaches the sink
 * only after its end position and CRC-32 have matched the index, and Done follows only a batch
 * without faults. OrderedSink relies on that order: its buffer holds one batch, starting at the
 * offset the last Done gave.
 */
#include "compression/explode_pieces.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "platform/threads.h"

namespace sfx::pk {

namespace {

struct Batch {
  std::span<const std::uint8_t> stream;
  std::span<const PieceStart> pieces;
  std::uint64_t size;
  std::size_t first;
  PieceSink* sink;
  std::uint8_t** areas;  // one per thread
  PiecesFault* faults;   // one per piece of the batch

  std::uint64_t End(std::size_t i) const { return i + 1 < pieces.size() ? pieces[i + 1].offset : size; }

  static void Run(void* context, std::size_t index, unsigned thread) {
    const Batch& b = *static_cast<Batch*>(context);
    const std::size_t i = b.first + index;
    const PieceStart& piece = b.pieces[i];
    const auto length = static_cast<std::size_t>(b.End(i) - piece.offset);
    const bool last = i + 1 == b.pieces.size();
    // The thread's next piece overwrites this area, so the sink has to use or copy the bytes
    // before Put returns.
    std::uint8_t* area = b.areas[thread];
    const PieceOutcome outcome = explode_piece(b.stream, piece.bit, length, last, area);
    // No entry follows the last piece, so its own end is passed and the position comparison holds
    // trivially.
    b.faults[index] = JudgePiece(outcome, last ? outcome.bit : b.pieces[i + 1].bit);
    if (b.faults[index] != PiecesFault::kNone) return;
    const std::span<const std::uint8_t> bytes(area, length);
    if (Crc32Of(bytes) != piece.crc) {
      b.faults[index] = PiecesFault::kCrc;
    } else if (!b.sink->Put(piece.offset, bytes)) {
      b.faults[index] = PiecesFault::kSinkFailed;
    }
  }
};

}  // namespace

OrderedSink::OrderedSink(TStream& out, std::span<const PieceStart> pieces, std::uint64_t size,
                         unsigned threads)
    : out_(out) {
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i)
    largest = std::max(largest, (i + 1 < pieces.size() ? pieces[i + 1].offset : size) - pieces[i].offset);
  // Same clamp as in ExplodePieces, so the buffer holds a full batch: 3 threads and pieces of up
  // to 1000 bytes give 1000 * 4 * 3 = 12000. The inner max keeps the upper bound at 1 when there
  // are no pieces.
  const unsigned used =
      static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(pieces.size(), 1)));
  // The index is not checked here; offsets out of order would wrap to a huge difference, which the
  // cap bounds.
  capacity_ = static_cast<std::size_t>(std::min(largest, kMaxPieceBytes)) * kPiecesPerThread * used;
  buffer_.reset(new std::uint8_t[capacity_]);
}

bool OrderedSink::Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // The first test keeps the subtraction from wrapping. Concurrent calls only read start_, which
  // moves in Done, between batches.
  if (offset < start_ || offset - start_ + bytes.size() > capacity_) return false;
  std::memcpy(buffer_.get() + (offset - start_), bytes.data(), bytes.size());
  return true;
}

bool OrderedSink::Done(std::uint64_t done) {
  out_.WriteBuffer(buffer_.get(), static_cast<std::int32_t>(done - start_));
  start_ = done;
  return true;
}

unsigned DecodingThreads(unsigned processors) {
  constexpr unsigned kMostThreads = 8;
  return std::min(processors, kMostThreads);
}

PiecesFault JudgePiece(const PieceOutcome& outcome, std::uint64_t next_bit) {
  switch (outcome.end) {
    case PieceEnd::kComplete:
      return outcome.bit == next_bit ? PiecesFault::kNone : PiecesFault::kIndex;
    case PieceEnd::kOverrun:
    // The expected length came from the index, so a wrong length counts against the index, not the
    // stream.
    case PieceEnd::kEarlyEndMarker:
      return PiecesFault::kIndex;
    default:
      return PiecesFault::kStream;
  }
}

PiecesDecoding ExplodePieces(std::span<const std::uint8_t> stream, std::span<const PieceStart> pieces,
                             std::uint64_t size, unsigned threads, PieceSink& sink) {
  if (!PieceIndexFits(pieces, stream.size(), size)) return {PiecesFault::kIndex, 0};
  // The tables every thread reads, made here once.
  PrepareExplode();
  PrepareCrc32();
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, pieces.size()));
  std::uint64_t largest = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::uint64_t end = i + 1 < pieces.size() ? pieces[i + 1].offset : size;
    largest = std::max(largest, end - pieces[i].offset);
  }
  const std::size_t area_size = static_cast<std::size_t>(largest) + kPieceSlack;
  std::vector<std::unique_ptr<std::uint8_t[]>> owned(threads);
  std::vector<std::uint8_t*> areas(threads);
  for (unsigned t = 0; t < threads; ++t) {
    owned[t].reset(new std::uint8_t[area_size]);
    areas[t] = owned[t].get();
  }
  // With 2 threads, 10 pieces run as batches of 8 and 2.
  const std::size_t per_batch = sink.Batched() ? kPiecesPerThread * threads : pieces.size();
  std::vector<PiecesFault> faults(per_batch);
  for (std::size_t first = 0; first < pieces.size(); first += per_batch) {
    const std::size_t count = std::min(per_batch, pieces.size() - first);
    Batch batch{stream, pieces, size, first, &sink, areas.data(), faults.data()};
    RunParallel(count, threads, Batch::Run, &batch);
    // Scanned in piece order, so the earliest faulty piece decides the result, whichever thread
    // finished first.
    for (std::size_t j = 0; j < count; ++j) {
      if (faults[j] != PiecesFault::kNone) return {faults[j], 0};
    }
    if (!sink.Done(batch.End(first + count - 1))) return {PiecesFault::kSinkFailed, 0};
  }
  // Every piece had the CRC-32 its entry gives.
  return {PiecesFault::kNone, CombinedCrc(pieces, size)};
}

}  // namespace sfx::pk
