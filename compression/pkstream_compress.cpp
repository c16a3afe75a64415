// Compress lives apart from Decompress so that a program that only decompresses (the stub)
// does not link the writer.
#include <array>

#include "compression/implode.h"
#include "compression/operation_scope.h"
#include "compression/pkstream.h"

namespace sfx {

using detail::kCrcPreset;
using detail::ModeScope;

unsigned TPKWARE::Compress() { return Compress(pk::kBinary, 4096, pk::Level::Default); }

unsigned TPKWARE::Compress(unsigned literal_mode, unsigned dictionary_size, pk::Level level) {
  unsigned type = literal_mode;
  unsigned dsize = dictionary_size;
  const ModeScope scope(Mode, kCompressing);
  CRC = kCrcPreset;
  unsigned result;
  if (level != pk::Level::Default) {
    result = pk::implode(level, ReadCallback, WriteCallback, this, &type, &dsize);
  } else {
    std::array<char, pk::kImplodeWorkSize> work;
    result = pk::implode(ReadCallback, WriteCallback, work.data(), this, &type, &dsize);
  }
  CRC = ~CRC;
  return result;
}

}  // namespace sfx
