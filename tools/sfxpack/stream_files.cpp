#include "tools/sfxpack/stream_files.h"

#include <string_view>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

namespace {

constexpr std::int32_t kChunk = 1 << 20;  // writes of this size

}  // namespace

std::unique_ptr<Input> OpenInput(const std::string& name) {
  if (name == kStdio) return std::make_unique<Input>(host::ReadStandardInput());
  return std::make_unique<Input>(host::InputFile(name));
}

Output::Output(std::unique_ptr<File> handle) : file(std::move(handle)), stream(file, kChunk) {}

std::unique_ptr<Output> OpenOutput(const std::string& name) {
  return std::make_unique<Output>(name == kStdio ? host::StandardOutput() : host::CreateForWriting(name));
}

}  // namespace sfx::pack
