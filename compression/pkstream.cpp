/*
 * Decompress hands explode two plain callbacks and itself as param; each callback casts param back
 * and calls the virtual ReadData or WriteData. The stream hooks move the bytes and update CRC only
 * on the uncompressed side, which they tell from Mode. Mode and CRC must therefore be set before
 * explode makes its first call.
 */
#include "compression/pkstream.h"

#include <array>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "compression/operation_scope.h"

namespace sfx {
namespace {

using detail::kCrcPreset;
using detail::ModeScope;

std::uint32_t UpdateCrc(std::uint32_t crc, const char* bytes, unsigned count) {
  unsigned old = crc;
  return pk::crc32(bytes, &count, &old);
}

}  // namespace

unsigned TPKWARE::Decompress() {
  std::array<char, pk::kExplodeWorkSize> work;
  const ModeScope scope(Mode, kDecompressing);
  CRC = kCrcPreset;
  const unsigned result = pk::explode(ReadCallback, WriteCallback, work.data(), this, TruncatedBy);
  // The hooks chain the raw register from piece to piece, so the inversion belongs here, once,
  // after the last one.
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
  // With 5000 bytes left and 2048 requested, successive calls return 2048, 2048, 904 and then 0.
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
