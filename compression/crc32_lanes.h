// The ways crc32 computes its update, each giving the same register as the one-table definition
// in crc32.h: eight bytes per step through eight tables everywhere, and folding with carry-less
// multiplication on x86 processors that have it. crc32 picks one at run time; tests call each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "compression/crc32.h"

namespace sfx::pk::detail {

// Slices()[k][b]: the register change of byte b followed by k zero bytes; Slices()[0] is
// kCrcTable. Filled on first use rather than stored, which keeps 8 KiB out of the stub's file.
using CrcSlices = std::array<std::array<std::uint32_t, 256>, 8>;
const CrcSlices& Slices();

std::uint32_t CrcSlicing(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

// Whether CrcCarryless may run here: an x86 processor with PCLMULQDQ and SSE2.
bool HasCarrylessMultiply();

// Needs HasCarrylessMultiply(); any count and alignment.
std::uint32_t CrcCarryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count);

}  // namespace sfx::pk::detail
