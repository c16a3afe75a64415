#include "compression/pkstream.h"

#include <array>

#include "compression/crc32.h"
#include "compression/explode.h"

namespace sfx {
namespace {

// Puts Mode back to idle on every way out of an operation, a thrown stream failure included.
class ModeScope {
 public:
  ModeScope(std::uint8_t& mode, std::uint8_t running) : mode_(mode) { mode_ = running; }
  ~ModeScope() { mode_ = TPKWARE::kIdle; }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;

 private:
  std::uint8_t& mode_;
};

constexpr std::uint32_t kCrcPreset = 0xFFFFFFFFu;

std::uint32_t UpdateCrc(std::uint32_t crc, const char* bytes, unsigned count) {
  unsigned old = crc;
  return pk::crc32(bytes, &count, &old);
}

}  // namespace

unsigned TPKWARE::Compress() { return Compress(pk::kBinary, 4096, pk::Level::Default); }

unsigned TPKWARE::Compress(unsigned literal_mode, unsigned dictionary_size, pk::Level level) {
  unsigned type = literal_mode;
  unsigned dsize = dictionary_size;
  const ModeScope scope(Mode, kCompressing);
  CRC = kCrcPreset;
  unsigned result;
  if (level == pk::Level::Best) {
    result = pk::implode_best(ReadCallback, WriteCallback, this, &type, &dsize);
  } else {
    std::array<char, pk::kImplodeWorkSize> work;
    result = pk::implode(ReadCallback, WriteCallback, work.data(), this, &type, &dsize);
  }
  CRC = ~CRC;
  return result;
}

unsigned TPKWARE::Decompress() {
  std::array<char, pk::kExplodeWorkSize> work;
  const ModeScope scope(Mode, kDecompressing);
  CRC = kCrcPreset;
  const unsigned result = pk::explode(ReadCallback, WriteCallback, work.data(), this);
  CRC = ~CRC;
  return result;
}

unsigned ReadCallback(char* buffer, unsigned* size, void* param) {
  return static_cast<TPKWARE*>(param)->ReadData(buffer, *size);
}

void WriteCallback(char* buffer, unsigned* size, void* param) {
  static_cast<TPKWARE*>(param)->WriteData(buffer, *size);
}

unsigned TPKStream::ReadData(char* buf, unsigned& size) {
  const std::int32_t position = Source.Position();
  const std::int32_t end = Source.Size();
  if (position >= end) return 0;
  const std::int32_t remaining = end - position;
  const auto requested = static_cast<std::int32_t>(size);
  const std::int32_t count = remaining < requested ? remaining : requested;
  Source.ReadBuffer(buf, count);
  if (Mode == kCompressing) CRC = UpdateCrc(CRC, buf, static_cast<unsigned>(count));
  return static_cast<unsigned>(count);
}

void TPKStream::WriteData(char* buf, unsigned& size) {
  Destination.WriteBuffer(buf, static_cast<std::int32_t>(size));
  if (Mode == kDecompressing) CRC = UpdateCrc(CRC, buf, size);
}

void TPKStream::Rewind() { Source.SetPosition(0); }

}  // namespace sfx
