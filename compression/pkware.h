// The call shapes of the compression library: implode writes a compressed stream, explode reads
// one, both pulling input and pushing output through caller-supplied procedures.
#pragma once

#include <cstddef>

namespace sfx::pk {

// Input procedure: fill at most *size bytes of buffer, return how many; 0 ends the input.
using ReadFn = unsigned (*)(char* buffer, unsigned* size, void* param);
// Output procedure: take all *size bytes of buffer.
using WriteFn = void (*)(char* buffer, unsigned* size, void* param);

inline constexpr unsigned kBinary = 0;  // literal mode: literals as 8 bits
inline constexpr unsigned kText = 1;    // literal mode: literals through the literal code table

// Result codes.
inline constexpr unsigned kOk = 0;
inline constexpr unsigned kBadDictionary = 1;  // implode: size not 1024/2048/4096; explode: code not 4/5/6
inline constexpr unsigned kBadMode = 2;        // literal mode not 0 or 1
inline constexpr unsigned kShortInput = 3;     // explode: first read gave 4 bytes or fewer
inline constexpr unsigned kTruncated = 4;      // explode: input ended before the end marker, or a
                                               // match reached before the start of the output

}  // namespace sfx::pk
