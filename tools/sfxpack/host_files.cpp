#include "tools/sfxpack/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

#include "platform/exception.h"

namespace sfx::pack {

namespace {

namespace fs = std::filesystem;

// A new file under a temporary name beside its final one: removed unless committed, which
// renames it into place.
class TempFile {
 public:
  explicit TempFile(const fs::path& path)
      : path_(path.string()), temp_(path_ + ".XXXXXX"), fd_(::mkstemp(temp_.data())) {
    if (fd_ < 0) throw Exception(path_ + ": " + std::strerror(errno));
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::span<const std::uint8_t> bytes) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd_, 0777 & ~mask) != 0) Fail();
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail();
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }

  void Commit() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) Fail();
    committed_ = true;
  }

 private:
  [[noreturn]] void Fail() const { throw Exception(path_ + ": " + std::strerror(errno == 0 ? EIO : errno)); }

  std::string path_;
  std::string temp_;
  int fd_;
  bool committed_ = false;
};

}  // namespace

std::vector<std::uint8_t> ReadFile(const fs::path& path, std::uint64_t max_size,
                                   std::string_view limit_name) {
  const std::string name = path.string();
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Exception(name + ": " + std::strerror(errno));
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw Exception(name + ": not a regular file");
  const std::streamoff size = in.tellg();
  if (size < 0) throw Exception(name + ": cannot tell its size");
  if (static_cast<std::uint64_t>(size) > max_size)
    throw Exception(name + ": larger than " + std::string(limit_name));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Exception(name + ": read error");
  return bytes;
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
  TempFile file(path);
  file.Write(bytes);
  file.Commit();
}

}  // namespace sfx::pack
