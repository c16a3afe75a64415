// IN and OUT of compress and decompress as streams, "-" standing for standard input or output.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/input_file.h"
#include "platform/stream.h"
#include "platform/write_buffer.h"

namespace sfx::pack {

// The name of standard input or output.
inline constexpr std::string_view kStdio = "-";

// IN is mapped (standard input read whole): the codec's adapter asks its source for position and
// size at every delivery, which in memory costs nothing, and a pipe has no size at all.
struct Input {
  explicit Input(host::InputFile mapped) : file(std::move(mapped)), stream(file->Bytes()) {}
  explicit Input(std::vector<std::uint8_t> read) : bytes(std::move(read)), stream(bytes) {}
  std::optional<host::InputFile> file;
  std::vector<std::uint8_t> bytes;
  TResourceStream stream;
};
std::unique_ptr<Input> OpenInput(const std::string& name);

// OUT gathers the codec's small pieces into large writes. Standard output is a duplicate, so
// that closing the stream leaves it open. Flush before the end; the destructor cannot report.
struct Output {
  explicit Output(std::unique_ptr<File> handle);
  TFileStream file;
  TWriteBuffer stream;
};
std::unique_ptr<Output> OpenOutput(const std::string& name);

}  // namespace sfx::pack
