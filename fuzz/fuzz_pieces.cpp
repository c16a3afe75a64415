// The reader in pieces over arbitrary files with a piece index after the stream: never reads or
// writes outside its buffers, and whatever it accepts is exactly what the serial reader decodes,
// with the CRC-32 of those bytes; one thread and several agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "compression/explode_pieces.h"
#include "compression/pieces.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Larger outputs would only make the runs slow.
constexpr std::uint64_t kLargestOutput = 8u << 20;

class Sink : public sfx::pk::PieceSink {
 public:
  explicit Sink(std::size_t size) : bytes(size), put(size, 0) {}
  bool Put(std::uint64_t offset, std::span<const std::uint8_t> piece) override {
    Check(offset <= bytes.size() && piece.size() <= bytes.size() - offset);
    std::memcpy(bytes.data() + offset, piece.data(), piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) Check(put[offset + i]++ == 0);  // once each
    return true;
  }
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> put;
};

struct Serial {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::vector<std::uint8_t> output;
};

unsigned Read(char* buffer, unsigned* size, void* param) {
  auto& s = *static_cast<Serial*>(param);
  std::size_t n = s.input.size() - s.offset;
  if (n > *size) n = *size;
  if (n != 0) std::memcpy(buffer, s.input.data() + s.offset, n);
  s.offset += n;
  return static_cast<unsigned>(n);
}

void Write(char* buffer, unsigned* size, void* param) {
  auto& out = static_cast<Serial*>(param)->output;
  out.insert(out.end(), buffer, buffer + *size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const sfx::pk::SplitStream split = sfx::pk::SplitPieceTrailer({data, size});
  if (!split.has_trailer || split.size > kLargestOutput) return 0;
  sfx::pk::PiecesDecoding decodings[2];
  std::vector<std::uint8_t> outputs[2];
  const unsigned threads[2] = {1, 3};
  for (int run = 0; run < 2; ++run) {
    Sink sink(static_cast<std::size_t>(split.size));
    decodings[run] = sfx::pk::ExplodePieces(split.stream, split.pieces, split.size, threads[run], sink);
    outputs[run] = std::move(sink.bytes);
    if (decodings[run].fault == sfx::pk::PiecesFault::kNone) {
      for (std::uint8_t p : sink.put) Check(p == 1);
    }
  }
  Check(decodings[0].fault == decodings[1].fault);
  if (decodings[0].fault != sfx::pk::PiecesFault::kNone) return 0;
  Check(outputs[0] == outputs[1]);
  Check(decodings[0].crc == decodings[1].crc);
  Check(decodings[0].crc == sfx::pk::Crc32Of(outputs[0]));
  Serial serial{split.stream, 0, {}};
  std::vector<char> work(sfx::pk::kExplodeWorkSize);
  Check(sfx::pk::explode(Read, Write, work.data(), &serial) == sfx::pk::kOk);
  Check(serial.output == outputs[0]);
  return 0;
}
