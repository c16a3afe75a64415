#include "platform/host/host_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sfx::host {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  std::int32_t Read(void* buffer, std::int32_t count) override {
    std::int32_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::read(fd_, static_cast<char*>(buffer) + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::int32_t>(n);
    }
    return done;
  }

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    std::int32_t done = 0;
    while (done < count) {
      const ssize_t n =
          ::write(fd_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::int32_t>(n);
    }
    return done;
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    return ::lseek(fd_, static_cast<off_t>(offset), whence);
  }

  // POSIX keeps no creation time; access and modification take the stored stamps.
  bool SetTimes(std::uint64_t, std::uint64_t access, std::uint64_t write) override {
    const UnixTime a = FiletimeToUnix(access);
    const UnixTime w = FiletimeToUnix(write);
    const timespec times[2] = {{static_cast<time_t>(a.seconds), static_cast<long>(a.nanoseconds)},
                               {static_cast<time_t>(w.seconds), static_cast<long>(w.nanoseconds)}};
    return ::futimens(fd_, times) == 0;
  }

 private:
  int fd_;
};

// A listing of one host folder; the stub's code sees "." and ".." as FindFirstFileA reports them.
class HostSearch : public DirSearch {
 public:
  explicit HostSearch(DIR* dir) : dir_(dir) {}
  ~HostSearch() override { ::closedir(dir_); }

  bool Next(FindEntry& entry) override {
    while (const dirent* d = ::readdir(dir_)) {
      entry.name = d->d_name;
      struct stat st {};
      entry.attributes =
          ::fstatat(::dirfd(dir_), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
              ? kAttrDirectory
              : kAttrNormal;
      return true;
    }
    return false;
  }

 private:
  DIR* dir_;
};

// The search of one exact path: its entry was the first, there is no next.
class SingleSearch : public DirSearch {
 public:
  bool Next(FindEntry&) override { return false; }
};

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd) { return std::make_unique<PosixFile>(fd); }

std::optional<std::string> HostPlatform::HostPath(std::string_view windows_path) const {
  if (windows_path == windows_root_) return host_root_;
  if (windows_path.size() <= windows_root_.size() + 1 || !windows_path.starts_with(windows_root_) ||
      windows_path[windows_root_.size()] != '\\')
    return std::nullopt;
  std::string_view rest = windows_path.substr(windows_root_.size() + 1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);  // a folder as TPath names it
  if (!accept_name_ || !accept_name_(rest)) return std::nullopt;

  std::string path = host_root_;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && !IsSeparator(rest[i])) continue;
    const std::string_view part = rest.substr(start, i - start);
    const std::string name = convert_name_ ? convert_name_(part) : std::string(part);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return std::nullopt;
    // Every folder on the way must be a real folder (or missing), never a link that leads away.
    struct stat st {};
    if (start != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return std::nullopt;
    path += '/';
    path += name;
    start = i + 1;
  }
  return path;
}

bool HostPlatform::Fail(int error) {
  last_error_ = static_cast<std::uint32_t>(error);
  return false;
}

std::unique_ptr<File> HostPlatform::CreateOutputFile(const std::string& path) {
  const auto host = HostPath(path);
  if (!host || *host == host_root_) {
    Fail(EACCES);
    return nullptr;
  }
  const int fd = ::open(host->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    Fail(errno);
    return nullptr;
  }
  return MakePosixFile(fd);
}

bool HostPlatform::MakeDirectory(const std::string& path) {
  const auto host = HostPath(path);
  if (!host) return Fail(EACCES);
  return ::mkdir(host->c_str(), 0755) == 0 || Fail(errno);
}

std::unique_ptr<DirSearch> HostPlatform::FindFirst(const std::string& pattern, FindEntry& first) {
  for (const std::string_view wildcard : {"\\*.*", "\\*"}) {
    if (pattern.ends_with(wildcard)) {
      const auto host = HostPath(std::string_view(pattern).substr(0, pattern.size() - wildcard.size()));
      DIR* dir = host ? ::opendir(host->c_str()) : nullptr;
      if (dir == nullptr) {
        Fail(host ? errno : EACCES);
        return nullptr;
      }
      auto search = std::make_unique<HostSearch>(dir);
      if (!search->Next(first)) return nullptr;
      return search;
    }
  }
  const auto host = HostPath(pattern);
  struct stat st {};
  if (!host || ::lstat(host->c_str(), &st) != 0) {
    Fail(host ? errno : ENOENT);
    return nullptr;
  }
  const std::size_t cut = pattern.find_last_of("\\:");
  first.name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  first.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
  return std::make_unique<SingleSearch>();
}

bool HostPlatform::SetAttributes(const std::string& path, std::uint32_t) {
  return HostPath(path).has_value() || Fail(EACCES);
}

bool HostPlatform::RemoveFile(const std::string& path) {
  const auto host = HostPath(path);
  if (!host) return Fail(EACCES);
  return ::unlink(host->c_str()) == 0 || Fail(errno);
}

bool HostPlatform::RemoveFolder(const std::string& path) {
  const auto host = HostPath(path);
  if (!host || *host == host_root_) return Fail(EACCES);
  return ::rmdir(host->c_str()) == 0 || Fail(errno);
}

std::string HostPlatform::ErrorText(std::uint32_t code) { return std::strerror(static_cast<int>(code)); }

std::unique_ptr<Process> HostPlatform::StartProcess(const std::string&, const std::string&,
                                                    const std::string&) {
  Fail(EPERM);
  return nullptr;
}

}  // namespace sfx::host
