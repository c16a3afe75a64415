#include "tools/sfxpack/stream_files.h"

#include <string_view>

#include "platform/host_os.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kStdio = "-";

}  // namespace

Input OpenInput(const std::string& name) {
  Input in;
  if (name == kStdio) {
    in.bytes = host::ReadStandardInput();
    in.stream = std::make_unique<TResourceStream>(in.bytes);
    return in;
  }
  in.stream = std::make_unique<TFileStream>(host::OpenForReading(name));
  return in;
}

std::unique_ptr<TFileStream> OpenOutput(const std::string& name) {
  return std::make_unique<TFileStream>(name == kStdio ? host::StandardOutput()
                                                      : host::CreateForWriting(name));
}

}  // namespace sfx::pack
