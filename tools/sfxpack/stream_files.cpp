#include "tools/sfxpack/stream_files.h"

#include <algorithm>
#include <string_view>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kStdio = "-";
constexpr std::int32_t kChunk = 1 << 20;  // reads and writes of this size

std::vector<std::uint8_t> ReadWhole(File& file, const std::string& name) {
  // Sized once from the file's length where it has one, so that nothing is copied on the way.
  const std::int64_t size = file.Seek(0, SeekOrigin::End);
  if (size < 0 || file.Seek(0, SeekOrigin::Begin) != 0) throw Exception(name + ": cannot read");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() * 2);  // it grew while being read
    const std::int32_t n = file.Read(bytes.data() + have,
                                     static_cast<std::int32_t>(std::min<std::size_t>(bytes.size() - have, kChunk)));
    if (n < 0) throw Exception(name + ": cannot read");
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return bytes;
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
