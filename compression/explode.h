// The stream reader: turns a compressed stream pulled through a ReadFn back into the bytes it
// stands for, pushed through a WriteFn.
//
// Every read asks for 2048 bytes. Output goes out in pieces of exactly 4096 bytes as soon as that
// many wait after a token, then one last piece of 0 to 4095 bytes when decoding stops (result
// kOk or kTruncated). A token is decoded only when at least 8 bits of the stream follow its last
// bit; the end marker needs only its own bits. Input is asked for only when a token needs bits
// that the pieces read so far do not hold, so nothing after the end marker's byte is read unless
// it came in the same piece.
//
// A match that reaches before the first byte produced ends decoding with kTruncated, after the
// last write of what the tokens before it produced. An exception thrown by either procedure passes
// out unchanged; the reader holds nothing that needs releasing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "compression/pkware.h"

namespace sfx::pk {

// Size of the work area that explode needs; it may start at any address. One input piece, the
// history, two output pieces, and room for what one step of decoding appends past them.
inline constexpr std::size_t kExplodeWorkSize = 2048 + 4096 + 2 * 4096 + 1024;

// Result: kOk, kShortInput (first read gave 4 bytes or fewer), kBadDictionary (byte 1 not 4, 5
// or 6), kBadMode (byte 0 not kBinary or kText), tested in that order and all three before any
// write; or kTruncated (input ended before the end marker, or a match reached before the start).
unsigned explode(ReadFn read, WriteFn write, char* work_buf, void* param);

// The two causes that the one result kTruncated stands for.
enum class Truncation : std::uint8_t { kNone, kInputEnded, kMatchBeforeStart };

// explode, telling as well what a kTruncated result stands for (kNone with every other result).
unsigned explode(ReadFn read, WriteFn write, char* work_buf, void* param, Truncation& truncation);

// ---------------------------------------------------------------------------------------------
// One piece of a stream, decoded on its own: a stretch of tokens that no match reaches out of,
// as the writer in pieces makes them (compression/pieces.h), so that pieces decode side by side.

// How decoding a piece ended.
enum class PieceEnd : std::uint8_t {
  kComplete,          // exactly its bytes, and for the last piece the end marker after them
  kOverrun,           // a match ran past the piece's last byte
  kNoEndMarker,       // the last piece's bytes are there, but no end marker follows them
  kMatchBeforeStart,  // a match reached before the piece's first byte
  kInputEnded,        // the stream ended first (or the header or the start is not a stream's)
  kEarlyEndMarker,    // the end marker came before the piece's last byte
};

struct PieceOutcome {
  PieceEnd end;
  std::uint64_t produced;  // bytes written
  std::uint64_t bit;       // where decoding stopped, counted from the first byte read
};

// Decodes one piece through the same procedures and work area as explode, and as explode does
// near the end of its input: read delivers the stream from the byte that holds the piece's first
// bit, which is bit skip of it; mode and k are the stream's header's. Decoding starts with an
// empty history and stops once size bytes are out, the last piece after the end marker that must
// follow them. Output goes out as explode's does; a match that runs past size is written whole.
// Calls may run side by side, each with its own work area, once PrepareExplode has run.
PieceOutcome explode_piece(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned mode, unsigned k,
                           unsigned skip, std::uint64_t size, bool last);

// Room that the in-memory explode_piece may use past a piece's last byte.
inline constexpr std::size_t kPieceSlack = 1024;

// The same for a stream in memory (the whole stream, header included), from bit on, into out,
// which holds size + kPieceSlack bytes; the bit in the outcome counts from the stream's first byte.
PieceOutcome explode_piece(std::span<const std::uint8_t> stream, std::uint64_t bit, std::size_t size,
                           bool last, std::uint8_t* out);

// Makes what every decoding shares, once, before several threads decode: the stub's build makes its
// tables at run time without guarded statics.
void PrepareExplode();

}  // namespace sfx::pk
