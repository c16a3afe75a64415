// explode over arbitrary bytes: never reads or writes outside its buffers, keeps its piece
// contract, and gives the same result and output however the input is cut into deliveries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "compression/explode.h"

namespace {

// State of one explode run, reached by Read and Write through param; the two end flags let each
// callback reject calls that come too late.
struct Run {
  Run(std::span<const std::uint8_t> in, std::size_t later) : input(in), later_delivery(later) {}

  std::span<const std::uint8_t> input;
  std::size_t later_delivery;
  std::size_t offset = 0;
  std::size_t reads = 0;
  bool input_ended = false;
  bool last_written = false;
  std::size_t writes = 0;
  std::vector<std::uint8_t> output;
};

void Check(bool ok) {
  // Aborts in every build, unlike assert, so the fuzzer sees a broken contract as a crash.
  if (!ok) std::abort();
}

unsigned Read(char* buffer, unsigned* size, void* param) {
  auto& run = *static_cast<Run*>(param);
  Check(*size == 2048);
  Check(!run.input_ended && !run.last_written);  // nothing is asked for after the end
  // The first delivery stays large for every cut: explode rejects a first read of 4 bytes or
  // fewer, so a smaller one would change the result for the same input.
  const std::size_t limit = run.reads++ == 0 ? 2048 : run.later_delivery;
  std::size_t n = run.input.size() - run.offset;
  if (n > limit) n = limit;
  // Empty input may have a null data pointer, which memcpy must not get even for zero bytes.
  if (n != 0) std::memcpy(buffer, run.input.data() + run.offset, n);
  run.offset += n;
  run.input_ended = n == 0;
  return static_cast<unsigned>(n);
}

void Write(char* buffer, unsigned* size, void* param) {
  auto& run = *static_cast<Run*>(param);
  Check(!run.last_written);
  Check(*size <= 4096);
  if (*size < 4096) run.last_written = true;  // only the last piece may be short
  ++run.writes;
  run.output.insert(run.output.end(), buffer, buffer + *size);
}

Run Explode(std::span<const std::uint8_t> input, std::size_t later_delivery, unsigned& result) {
  Run run(input, later_delivery);
  std::vector<char> work(sfx::pk::kExplodeWorkSize);
  result = sfx::pk::explode(Read, Write, work.data(), &run);
  Check(result <= 4);
  if (result == 0 || result == 4) {
    Check(run.last_written || run.output.size() % 4096 == 0);
    // Output of 10000 bytes takes three writes: 4096, 4096 and 1808. Output of 8192 also takes
    // three, the last one empty.
    Check(run.writes == run.output.size() / 4096 + 1);
  } else {
    // Results 1 to 3 must come before any output.
    Check(run.writes == 0);
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  unsigned whole_result = 0;
  const Run whole = Explode(input, 2048, whole_result);
  // Seven does not divide 2048, so its deliveries end at shifting places in the input.
  for (std::size_t delivery : {std::size_t{1}, std::size_t{7}}) {
    unsigned result = 0;
    const Run cut = Explode(input, delivery, result);
    Check(result == whole_result);
    Check(cut.output == whole.output);
  }
  return 0;
}
