// Writes the input with the stream writer and reads it back with the reader and with the slow
// checker: the bytes must come back, and the stream must keep to the writer's limits. The first
// byte picks dictionary size, literal mode, level and the size of the reader's deliveries.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "compression/explode.h"
#include "compression/implode.h"
#include "tests/compression/implode_checker.h"

namespace {

struct Source {
  std::span<const std::uint8_t> data;
  std::size_t offset = 0;
  std::size_t piece = 0;  // the most one read hands over
  std::vector<std::uint8_t> out;
};

unsigned Read(char* buffer, unsigned* size, void* param) {
  auto& s = *static_cast<Source*>(param);
  const std::size_t n = std::min({std::size_t{*size}, s.piece, s.data.size() - s.offset});
  if (n != 0) std::memcpy(buffer, s.data.data() + s.offset, n);
  s.offset += n;
  return static_cast<unsigned>(n);
}

void Write(char* buffer, unsigned* size, void* param) {
  auto& s = *static_cast<Source*>(param);
  s.out.insert(s.out.end(), buffer, buffer + *size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t select = bytes[0];
  static constexpr unsigned kDicts[] = {1024, 2048, 4096, 4096};
  static constexpr std::size_t kPieces[] = {4096, 1, 777, 4095};
  unsigned dict = kDicts[select & 3];
  unsigned mode = (select >> 2) & 1;
  const bool best = ((select >> 3) & 1) != 0;
  const std::span<const std::uint8_t> data(bytes + 1, size - 1);

  Source source{data, 0, kPieces[(select >> 4) & 3], {}};
  unsigned result = 0;
  if (best) {
    result = sfx::pk::implode_best(Read, Write, &source, &mode, &dict);
  } else {
    std::vector<char> work(sfx::pk::kImplodeWorkSize);
    result = sfx::pk::implode(Read, Write, work.data(), &source, &mode, &dict);
  }
  if (result != 0) std::abort();

  const sfx::test::CheckedStream checked = sfx::test::CheckStream(source.out);
  if (!checked.error.empty() || checked.end_byte != source.out.size()) std::abort();
  if (!std::equal(checked.output.begin(), checked.output.end(), data.begin(), data.end())) std::abort();

  if (!data.empty()) {
    Source back{source.out, 0, 2048, {}};
    std::vector<char> work(sfx::pk::kExplodeWorkSize);
    if (sfx::pk::explode(Read, Write, work.data(), &back) != 0) std::abort();
    if (!std::equal(back.out.begin(), back.out.end(), data.begin(), data.end())) std::abort();
  }
  return 0;
}
