// The adapter between the codec's procedure interface and the system's streams.
//
// TPKWARE drives implode and explode with two plain callbacks that dispatch to its virtual hooks,
// and keeps a CRC-32 of the uncompressed bytes that pass: those read while compressing, those
// written while decompressing. TPKStream supplies the hooks from a source and a destination
// stream that it borrows.
#pragma once

#include <cstdint>

#include "compression/explode.h"
#include "compression/implode.h"
#include "platform/stream.h"

namespace sfx {

class TPKWARE {
 public:
  static constexpr std::uint8_t kIdle = 0;
  static constexpr std::uint8_t kCompressing = 1;
  static constexpr std::uint8_t kDecompressing = 2;

  TPKWARE() = default;
  virtual ~TPKWARE() = default;
  TPKWARE(const TPKWARE&) = delete;
  TPKWARE& operator=(const TPKWARE&) = delete;

  // Fills at most size bytes of buf and returns how many; 0 ends the input. size is not changed.
  virtual unsigned ReadData(char* buf, unsigned& size) = 0;
  // Takes all size bytes of buf. size is not changed.
  virtual void WriteData(char* buf, unsigned& size) = 0;
  virtual void Rewind() = 0;

  // Binary literals, 4096-byte dictionary, as the stub's payloads are written.
  unsigned Compress();
  unsigned Compress(unsigned literal_mode, unsigned dictionary_size, pk::Level level);
  // Returns explode's result unchanged; results other than 0 are not failures here. What a
  // kTruncated result stands for is left in TruncatedBy.
  unsigned Decompress();

  // kIdle except while an operation runs, whichever way it ends.
  std::uint8_t Mode = kIdle;
  // The running register during an operation; after one that returned, the CRC-32 of its
  // uncompressed bytes. After a failure it keeps the uncomplemented register.
  std::uint32_t CRC = 0;
  // After Decompress returned: why a kTruncated result came; kNone with every other result.
  pk::Truncation TruncatedBy = pk::Truncation::kNone;
};

// The codec's procedures; param is always the TPKWARE that started the operation.
unsigned ReadCallback(char* buffer, unsigned* size, void* param);
void WriteCallback(char* buffer, unsigned* size, void* param);

class TPKStream : public TPKWARE {
 public:
  // Borrows both streams: the input runs from Source's current position to its end, the output
  // goes to Destination's current position on. Neither is checked, rewound or closed.
  TPKStream(TStream& Source, TStream& Destination) : Source(Source), Destination(Destination) {}

  unsigned ReadData(char* buf, unsigned& size) override;
  void WriteData(char* buf, unsigned& size) override;
  void Rewind() override;

  TStream& Source;
  TStream& Destination;
};

}  // namespace sfx
