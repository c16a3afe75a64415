// CRC-32 by folding: the bytes are taken as one polynomial over GF(2), first bit highest, and
// 128-bit pieces of it are moved forward by multiplying with x^n mod P, computed below. Bit i of a
// loaded piece is the coefficient of x^(127-i) (the reflected order of the CRC), so a carry-less
// product of two 64-bit halves comes out multiplied by an extra x, which the constants take back.
#include <cstring>

#include "compression/crc32_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace sfx::pk::detail {
namespace {

// The polynomial with bit n the coefficient of x^n, its x^32 term included.
constexpr std::uint64_t kPolynomial = [] {
  std::uint64_t p = std::uint64_t{1} << 32;
  for (int bit = 0; bit < 32; ++bit) {
    if ((kCrcPolynomial >> bit) & 1) p |= std::uint64_t{1} << (31 - bit);
  }
  return p;
}();

// x^n mod P as a 64-bit half in the reflected order: bit i holds the coefficient of x^(63-i).
constexpr std::uint64_t PowerModP(int n) {
  std::uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if ((r >> 32) & 1) r ^= kPolynomial;
  }
  std::uint64_t reflected = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if ((r >> bit) & 1) reflected |= std::uint64_t{1} << (63 - bit);
  }
  return reflected;
}

// Moving a piece A = A_hi x^64 + A_lo forward by d bits: A_hi (the low half in memory order) times
// x^(64+d-1) and A_lo times x^(d-1); the product's extra x makes up the -1.
struct Fold {
  std::uint64_t low_half;
  std::uint64_t high_half;
};
constexpr Fold FoldBy(int bits) { return {PowerModP(64 + bits - 1), PowerModP(bits - 1)}; }

constexpr int kLanes = 4;
constexpr std::size_t kPiece = 16;
constexpr Fold kFoldLanes = FoldBy(kLanes * 8 * kPiece);
constexpr Fold kFoldPiece = FoldBy(8 * kPiece);
// Below this the table steps are as fast.
constexpr std::size_t kShortest = 2 * kLanes * kPiece;

}  // namespace

#if defined(__x86_64__) || defined(__i386__)

bool HasCarrylessMultiply() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

namespace {

[[gnu::target("pclmul,sse2")]] inline __m128i Constants(const Fold& fold) {
  return _mm_set_epi64x(static_cast<long long>(fold.high_half), static_cast<long long>(fold.low_half));
}

[[gnu::target("pclmul,sse2")]] inline __m128i Advance(__m128i piece, __m128i constants, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(piece, constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(piece, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

[[gnu::target("pclmul,sse2")]] inline __m128i Load(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

}  // namespace

[[gnu::target("pclmul,sse2")]] std::uint32_t CrcCarryless(std::uint32_t crc, const std::uint8_t* bytes,
                                                          std::size_t count) {
  if (count < kShortest) return CrcSlicing(crc, bytes, count);
  // The register enters as the first 32 bits of the message, as in the table step.
  __m128i lane[kLanes];
  for (int i = 0; i < kLanes; ++i) lane[i] = Load(bytes + i * kPiece);
  lane[0] = _mm_xor_si128(lane[0], _mm_cvtsi32_si128(static_cast<int>(crc)));
  bytes += kLanes * kPiece;
  count -= kLanes * kPiece;

  const __m128i by_lanes = Constants(kFoldLanes);
  for (; count >= kLanes * kPiece; count -= kLanes * kPiece, bytes += kLanes * kPiece) {
    for (int i = 0; i < kLanes; ++i) lane[i] = Advance(lane[i], by_lanes, Load(bytes + i * kPiece));
  }
  const __m128i by_piece = Constants(kFoldPiece);
  __m128i folded = lane[0];
  for (int i = 1; i < kLanes; ++i) folded = Advance(folded, by_piece, lane[i]);
  for (; count >= kPiece; count -= kPiece, bytes += kPiece) folded = Advance(folded, by_piece, Load(bytes));

  // What is left is congruent to the whole message so far: its CRC from register 0 is the
  // register, and the table steps take that and the last few bytes.
  std::uint8_t rest[kPiece];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), folded);
  return CrcSlicing(CrcSlicing(0, rest, kPiece), bytes, count);
}

#else

bool HasCarrylessMultiply() { return false; }

std::uint32_t CrcCarryless(std::uint32_t crc, const std::uint8_t* bytes, std::size_t count) {
  return CrcSlicing(crc, bytes, count);
}

#endif

}  // namespace sfx::pk::detail
