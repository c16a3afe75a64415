// IN and OUT of compress and decompress, "-" standing for standard input or output, and the codec
// run between them on 64-bit sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compression/pkstream.h"
#include "platform/file.h"
#include "platform/host/input_file.h"
#include "platform/host_os.h"
#include "platform/stream.h"

namespace sfx::pack {

// IN is mapped (standard input read whole): a pipe has no size, and the codec reads it in small
// pieces, which in memory cost nothing.
struct Input {
  explicit Input(host::InputFile mapped) : file(std::move(mapped)) {}
  explicit Input(std::vector<std::uint8_t> read) : bytes(std::move(read)) {}
  std::span<const std::uint8_t> Bytes() const { return file ? file->Bytes() : std::span(bytes); }

  std::optional<host::InputFile> file;
  std::vector<std::uint8_t> bytes;
};
std::unique_ptr<Input> OpenInput(const std::string& name);

// OUT, written under a temporary name beside itself and put in place by Commit: a failure or an
// interrupt leaves whatever stood there unchanged. Standard output is written as it comes. The
// codec's small pieces are gathered into large writes.
class Output {
 public:
  // Refuses, as CheckOutputPath does, an OUT that is IN by any spelling or link.
  Output(const std::string& name, const Input& input);
  void Write(std::span<const std::uint8_t> bytes);
  void Commit();
  // After a failure: a file at OUT stays as it was, standard output gets what came so far.
  void Abandon();

 private:
  void Flush();

  std::string name_;
  std::unique_ptr<host::PendingFile> pending_;
  std::unique_ptr<File> standard_output_;
  std::vector<std::uint8_t> buffer_;
};

// An Output as the stream that the writer and the reader in pieces write to: writes only, each
// gathered, checked for an interrupt and failing as Output's do.
class OutputStream : public TStream {
 public:
  explicit OutputStream(Output& output) : output_(output) {}
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override;
  std::int32_t Seek(std::int32_t, SeekOrigin) override { return -1; }

 private:
  Output& output_;
};

// The codec between a whole input in memory and an Output, with positions and sizes of 64 bits
// (the streams of the stub stop at 2 GiB). An interrupt stops it at the next piece. It keeps no
// CRC: neither command reports one.
class StreamCodec : public TPKWARE {
 public:
  StreamCodec(std::span<const std::uint8_t> source, Output& destination)
      : source_(source), destination_(destination) {}

  unsigned ReadData(char* buf, unsigned& size) override;
  void WriteData(char* buf, unsigned& size) override;
  void Rewind() override { position_ = 0; }

 private:
  std::span<const std::uint8_t> source_;
  std::uint64_t position_ = 0;
  Output& destination_;
};

// Raises unless output may be written: nothing may stand there but a regular file (a device, FIFO
// or folder would be replaced by a file, or written through), and that file may be none of the
// inputs by any spelling or link, since writing the output destroys it. Each input is given with
// how a message names it ("the stub", "in/a.bin, one of the files to embed"); written names what is
// written ("the package", "the output").
struct NamedIdentity {
  host::FileIdentity identity;
  std::string description;
};
void CheckOutputPath(const std::string& output, std::span<const NamedIdentity> inputs,
                     const std::string& written);

}  // namespace sfx::pack
