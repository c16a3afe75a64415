// The stream writer: turns bytes pulled through a ReadFn into a compressed stream pushed through a
// WriteFn.
//
// Input is gathered in blocks of 4096 bytes (each block asked for as 4096 less what it already
// holds, until it is full or a read returns 0; a read of 0 ends the input). Output goes out in
// pieces of exactly 2048 bytes, the two header bytes at the start of the first, then one last
// piece of 0 to 2048 bytes. An exception thrown by either procedure passes out unchanged.
//
// The writer stays inside narrower limits than the reader accepts, so that every reader takes its
// streams: lengths 2 to 516, length 2 only up to distance 256, distances 2 to dictionary size - 1,
// never reaching before the first input byte.
#pragma once

#include <cstddef>

#include "compression/pkware.h"

namespace sfx::pk {

// The writer's levels: Default through implode, Best through implode_best, every one through the
// implode that takes a level. Fast is a lazy parse, quicker and a little larger than Default.
enum class Level { Fast, Default, Best };

// Size of the work area that implode needs; it may start at any address.
inline constexpr std::size_t kImplodeWorkSize = 65536;

// kOk, or the result implode gives for these parameters without calling a procedure.
unsigned ImplodeParameters(unsigned type, unsigned dsize);

// Result: kOk, kBadDictionary (*dsize not 1024/2048/4096, tested first) or kBadMode (*type not
// kBinary/kText); with either error no procedure is called. type and dsize are only read.
unsigned implode(ReadFn read, WriteFn write, char* work_buf, void* param, unsigned* type, unsigned* dsize);

// Same contract, smaller output, slower; allocates its own (larger) state on the heap.
unsigned implode_best(ReadFn read, WriteFn write, void* param, unsigned* type, unsigned* dsize);

// Same contract at any level, its state on the heap.
unsigned implode(Level level, ReadFn read, WriteFn write, void* param, unsigned* type, unsigned* dsize);

}  // namespace sfx::pk
