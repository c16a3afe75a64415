// The packaging tool's platform on Win32: the stub's Windows paths below one extraction folder
// become paths below a host folder, opened with the wide-character functions.
#include <windows.h>

#include "platform/host/host_platform.h"
#include "platform/winhost/winhost.h"

namespace sfx::host {

namespace {

using winhost::Utf8;
using winhost::Wide;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsLink(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A listing of one host folder, as FindFirstFileA would give it.
class HostSearch final : public DirSearch {
 public:
  ~HostSearch() override {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }

  bool Open(const std::string& pattern, FindEntry& first) {
    WIN32_FIND_DATAW data;
    handle_ = FindFirstFileW(Wide(pattern).c_str(), &data);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    Fill(data, first);
    return true;
  }

  bool Next(FindEntry& entry) override {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(handle_, &data)) return false;
    Fill(data, entry);
    return true;
  }

 private:
  static void Fill(const WIN32_FIND_DATAW& data, FindEntry& entry) {
    entry.name = Utf8(data.cFileName);
    entry.attributes = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAttrDirectory : kAttrNormal;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The search of one exact path: its entry was the first, there is no next.
class SingleSearch final : public DirSearch {
 public:
  bool Next(FindEntry&) override { return false; }
};

}  // namespace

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
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos)
      return std::nullopt;
    // Every folder on the way must be a real folder (or missing), never a link or junction.
    if (start != 0 && IsLink(path)) return std::nullopt;
    path += '\\';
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
  if (!host || *host == host_root_ || IsLink(*host)) {
    Fail(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  auto file = winhost::AdoptHandle(CreateFileW(Wide(*host).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) Fail(static_cast<int>(GetLastError()));
  return file;
}

bool HostPlatform::MakeDirectory(const std::string& path) {
  const auto host = HostPath(path);
  if (!host) return Fail(ERROR_ACCESS_DENIED);
  return CreateDirectoryW(Wide(*host).c_str(), nullptr) != FALSE || Fail(static_cast<int>(GetLastError()));
}

std::unique_ptr<DirSearch> HostPlatform::FindFirst(const std::string& pattern, FindEntry& first) {
  for (const std::string_view wildcard : {"\\*.*", "\\*"}) {
    if (pattern.ends_with(wildcard)) {
      const auto host = HostPath(std::string_view(pattern).substr(0, pattern.size() - wildcard.size()));
      if (!host) {
        Fail(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      auto search = std::make_unique<HostSearch>();
      if (!search->Open(*host + "\\*", first)) {
        Fail(static_cast<int>(GetLastError()));
        return nullptr;
      }
      return search;
    }
  }
  const auto host = HostPath(pattern);
  const DWORD attributes = host ? GetFileAttributesW(Wide(*host).c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Fail(host ? static_cast<int>(GetLastError()) : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const std::size_t cut = pattern.find_last_of("\\:");
  first.name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  first.attributes = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAttrDirectory : kAttrNormal;
  return std::make_unique<SingleSearch>();
}

bool HostPlatform::SetAttributes(const std::string& path, std::uint32_t) {
  return HostPath(path).has_value() || Fail(ERROR_ACCESS_DENIED);
}

bool HostPlatform::RemoveFile(const std::string& path) {
  const auto host = HostPath(path);
  if (!host) return Fail(ERROR_ACCESS_DENIED);
  return DeleteFileW(Wide(*host).c_str()) != FALSE || Fail(static_cast<int>(GetLastError()));
}

bool HostPlatform::RemoveFolder(const std::string& path) {
  const auto host = HostPath(path);
  if (!host || *host == host_root_) return Fail(ERROR_ACCESS_DENIED);
  return RemoveDirectoryW(Wide(*host).c_str()) != FALSE || Fail(static_cast<int>(GetLastError()));
}

std::string HostPlatform::ErrorText(std::uint32_t code) { return winhost::SystemText(code); }

std::unique_ptr<Process> HostPlatform::StartProcess(const std::string&, const std::string&,
                                                    const std::string&) {
  Fail(ERROR_ACCESS_DENIED);
  return nullptr;
}

}  // namespace sfx::host
