// The smallest stream that this writer can make of a file, within its limits (lengths 2 to 516,
// length 2 only up to distance 256, distances 2 to dictionary size - 1, binary mode).
//
// Every token has a fixed cost in bits, so the cheapest cover of the input is a shortest path
// over all tokens. For each position every distance is tried by brute force; for each length the
// nearest distance is the cheapest, since a distance's code never gets shorter farther back. Slow
// (seconds per 100 KB) and independent of the writer's match finder, so it shows how close the
// writer comes to the bound.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "compression/codes.h"

namespace {

constexpr int kMaxLength = 516;

std::uint64_t SmallestStream(const std::vector<unsigned char>& data, int dictionary_bits) {
  const int dictionary = 64 << dictionary_bits;
  int length_bits[kMaxLength + 1] = {};
  for (const auto& symbol : sfx::codes::kLength) {
    for (int extra = 0; extra < (1 << symbol.extra_bits); ++extra) {
      const int length = symbol.base + extra;
      if (length <= kMaxLength) length_bits[length] = symbol.bits + symbol.extra_bits;
    }
  }
  const std::size_t n = data.size();
  std::vector<std::uint64_t> cost(n + 1, std::numeric_limits<std::uint64_t>::max());
  cost[0] = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t here = cost[i];
    cost[i + 1] = std::min(cost[i + 1], here + 9);  // flag and 8 literal bits
    const int limit = static_cast<int>(std::min<std::size_t>(kMaxLength, n - i));
    int covered = 1;  // lengths up to this already have a nearer distance
    for (int distance = 2; distance < dictionary && static_cast<std::size_t>(distance) <= i; ++distance) {
      const unsigned char* p = &data[i];
      int length = 0;
      while (length < limit && p[length] == p[length - distance]) ++length;
      for (int l = covered + 1; l <= length; ++l) {
        if (l == 2 && distance > 256) continue;
        const int low_bits = l == 2 ? 2 : dictionary_bits;
        const int h = (distance - 1) >> low_bits;
        const std::uint64_t bits = 1 + length_bits[l] + sfx::codes::kDistanceBits[h] + low_bits;
        cost[i + l] = std::min(cost[i + l], here + bits);
      }
      if (length > covered && (length >= 3 || distance <= 256)) covered = length;
      if (covered >= limit) break;
    }
  }
  const std::uint64_t bits = cost[n] + 16;  // the end marker
  return 2 + (bits + 7) / 8;                // header, then whole bytes
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: size_bound [--dict 1024|2048|4096] FILE...\n"
                 "Prints the smallest binary-mode stream of each FILE within the writer's limits\n"
                 "(lengths 2 to 516, length 2 only up to distance 256, distances 2 to dictionary\n"
                 "size - 1), not the smallest that the whole format allows.\n");
    return 2;
  }
  int dictionary_bits = 6;
  int first = 1;
  if (std::string(argv[1]) == "--dict" && argc > 3) {
    dictionary_bits = std::atoi(argv[2]) == 1024 ? 4 : std::atoi(argv[2]) == 2048 ? 5 : 6;
    first = 3;
  }
  std::uint64_t total = 0;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
    const std::uint64_t size = SmallestStream(data, dictionary_bits);
    total += size;
    std::printf("%10llu  %s\n", static_cast<unsigned long long>(size), argv[i]);
  }
  std::printf("%10llu  total\n", static_cast<unsigned long long>(total));
  return 0;
}
