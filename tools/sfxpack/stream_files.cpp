#include "tools/sfxpack/stream_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/exception.h"
#include "platform/host/host_platform.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kStdio = "-";

std::string ErrnoText() { return std::strerror(errno); }

}  // namespace

Input OpenInput(const std::string& name) {
  Input in;
  if (name == kStdio) {
    std::array<char, 65536> chunk;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Exception("standard input: " + ErrnoText());
      if (n == 0) break;
      in.bytes.insert(in.bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    in.stream = std::make_unique<TResourceStream>(in.bytes);
    return in;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(name + ": cannot open: " + ErrnoText());
  in.stream = std::make_unique<TFileStream>(host::MakePosixFile(fd));
  return in;
}

std::unique_ptr<TFileStream> OpenOutput(const std::string& name) {
  const int fd = name == kStdio ? ::dup(STDOUT_FILENO)
                                : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Exception(name + ": cannot create: " + ErrnoText());
  return std::make_unique<TFileStream>(host::MakePosixFile(fd));
}

}  // namespace sfx::pack
