#include "tools/sfxpack/stream_files.h"

#include <string_view>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kStdio = "-";
constexpr std::int32_t kChunk = 1 << 20;  // reads and writes of this size

std::vector<std::uint8_t> ReadWhole(File& file, const std::string& name) {
  std::vector<std::uint8_t> bytes;
  for (;;) {
    const std::size_t have = bytes.size();
    bytes.resize(have + kChunk);
    const std::int32_t n = file.Read(bytes.data() + have, kChunk);
    if (n < 0) throw Exception(name + ": cannot read");
    bytes.resize(have + static_cast<std::size_t>(n));
    if (n == 0) return bytes;
  }
}

}  // namespace

std::unique_ptr<Input> OpenInput(const std::string& name) {
  if (name == kStdio) return std::make_unique<Input>(host::ReadStandardInput());
  const std::unique_ptr<File> file = host::OpenForReading(name);
  return std::make_unique<Input>(ReadWhole(*file, name));
}

Output::Output(std::unique_ptr<File> handle) : file(std::move(handle)), stream(file, kChunk) {}

std::unique_ptr<Output> OpenOutput(const std::string& name) {
  return std::make_unique<Output>(name == kStdio ? host::StandardOutput() : host::CreateForWriting(name));
}

}  // namespace sfx::pack
