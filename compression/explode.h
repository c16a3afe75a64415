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

}  // namespace sfx::pk
