// The packaging tool's platform on Win32: the stub's Windows paths below one extraction folder
// become paths below a host folder, opened with the wide-character functions. No folder on the way
// may be a link or junction; a file is written under a temporary name beside its own and moved over
// it when closed, and the run can be undone until Keep.
#include <windows.h>

#include <exception>
#include <mutex>

#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"
#include "platform/host/spin_lock.h"
#include "platform/win32/win32_platform.h"
#include "platform/winhost/winhost.h"

namespace sfx::host {

const char kHostSeparator = '\\';

namespace {

using winhost::SystemText;
using winhost::Utf8;
using winhost::Wide;

// Does not follow a link in the last part of the path: the attributes are those of the link
// itself, which IsLink depends on.
DWORD AttributesOf(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

// INVALID_FILE_ATTRIBUTES has every bit set, so without this test a missing path would pass for
// both a link and a folder.
bool Exists(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES; }
// Any reparse point counts, so junctions are caught as well as symbolic links.
bool IsLink(DWORD attributes) {
  return Exists(attributes) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
bool IsFolder(DWORD attributes) { return Exists(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

// Without MOVEFILE_REPLACE_EXISTING the move fails if the target exists, so it cannot overwrite a
// file by accident. PutInPlace and Undo clear the target first for this reason.
bool Move(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != FALSE;
}

// A listing of one host folder, as FindFirstFileA would give it.
class HostSearch final : public DirSearch {
 public:
  ~HostSearch() override {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }

  // If this fails, handle_ stays invalid and the destructor has nothing to close. Next may be
  // called only after it has succeeded.
  bool Open(const std::string& pattern, FindEntry& first) {
    WIN32_FIND_DATAW data;
    handle_ = FindFirstFileW(Wide(pattern).c_str(), &data);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    Fill(data, first);
    return true;
  }

  bool Next(FindEntry& entry) noexcept override {
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(handle_, &data)) return false;
    Fill(data, entry);
    return true;
  }

 private:
  // Reduces the host's attributes to folder or normal file; flags such as hidden or read-only are
  // not passed on.
  static void Fill(const WIN32_FIND_DATAW& data, FindEntry& entry) {
    entry.name = Utf8(data.cFileName);
    entry.attributes = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAttrDirectory : kAttrNormal;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The search of one exact path: its entry was the first, there is no next.
class SingleSearch final : public DirSearch {
 public:
  bool Next(FindEntry&) noexcept override { return false; }
};

// An output file: written under its temporary name, put in place when closed, unless it is closed
// while a failure unwinds, when it stays temporary for Undo.
class OutputFile final : public File {
 public:
  // failure_ refers to a string of the platform, and the two callbacks work on the platform too,
  // so the file must be destroyed before it.
  OutputFile(std::unique_ptr<File> file, std::string shown, std::string& failure,
             std::function<void(std::uint64_t)> written, std::function<void()> put)
      : file_(std::move(file)),
        shown_(std::move(shown)),
        failure_(failure),
        written_(std::move(written)),
        put_(std::move(put)),
        exceptions_(std::uncaught_exceptions()) {}

  ~OutputFile() override {
    // The temporary file is open without sharing, so it must be closed before put_ can rename it.
    file_.reset();
    // Compares with the count taken at construction, not with 0. A file made with none in flight
    // and closed by a throw sees 1 against 0 and is not put in place; one made and closed normally
    // inside a destructor during unwinding sees 1 against 1 and is.
    if (std::uncaught_exceptions() <= exceptions_) put_();
  }

  std::int32_t Read(void* buffer, std::int32_t count) override { return file_->Read(buffer, count); }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int32_t done = InterruptSignal() != 0 ? 0 : file_->Write(buffer, count);
    return Account(count, done);
  }
  // The parts go to the system side by side; what they tell the platform, one at a time.
  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    const std::int32_t done = InterruptSignal() != 0 ? 0 : file_->WriteAt(offset, buffer, count);
    const std::lock_guard lock(lock_);
    return Account(count, done);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return file_->Seek(offset, origin); }
  bool SetTimes(std::uint64_t creation, std::uint64_t access, std::uint64_t write) override {
    return file_->SetTimes(creation, access, write);
  }

 private:
  std::int32_t Account(std::int32_t count, std::int32_t done) {
    if (done < count)
      failure_ = "cannot write " + shown_ + ": " +
                 (InterruptSignal() != 0 ? std::string("interrupted") : SystemText(GetLastError()));
    written_(static_cast<std::uint64_t>(done));
    return done;
  }

  SpinLock lock_;
  std::unique_ptr<File> file_;
  std::string shown_;
  std::string& failure_;
  std::function<void(std::uint64_t)> written_;
  std::function<void()> put_;
  int exceptions_;
};

}  // namespace

struct HostPlatform::Files {
  explicit Files(HostPlatform& platform) : platform(platform) {}

  // One change of this run, for Undo; the paths are host paths.
  struct Change {
    enum Kind { kFolder, kTemporary, kFile } kind;
    std::string path;    // the folder made, the temporary file, or the file put in place
    std::string backup;  // kFile: where the file it replaced waits, if any
  };

  // The host path of parts, when every folder on the way is a real folder or missing; else empty
  // with reason set.
  std::optional<std::string> Path(std::span<const std::string> parts) {
    std::string path = platform.host_root_;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // For parts a, b, c this checks root\a and root\a\b, but neither the root nor the final c. A
      // missing folder passes, and the call that uses the path then fails. No parts at all gives
      // the root.
      if (i != 0 && IsLink(AttributesOf(path))) {
        reason = path + " is a link";
        return std::nullopt;
      }
      path = platform.Display(parts.first(i + 1));
    }
    return path;
  }

  // A temporary name beside path that nothing has.
  static std::string FreshName(const std::string& path) {
    const std::string folder = path.substr(0, path.find_last_of("\\/") + 1);
    for (;;) {
      std::string name = folder + TemporaryName();
      if (!Exists(AttributesOf(name))) return name;
    }
  }

  void PutInPlace(std::size_t index, const std::string& path) {
    Change& change = changes[index];
    auto fail = [&](DWORD error) {
      platform.failure_ = "cannot write " + path + ": " + SystemText(error);
      late_failure = platform.failure_;
    };
    std::string backup;
    const DWORD attributes = AttributesOf(path);
    if (IsFolder(attributes) && !IsLink(attributes)) return fail(ERROR_DIRECTORY);
    if (Exists(attributes)) {
      // Kept under a temporary name until Keep, so that Undo can put it back.
      backup = FreshName(path);
      if (!Move(path, backup)) return fail(GetLastError());
    }
    if (!Move(change.path, path)) {
      const DWORD error = GetLastError();
      if (!backup.empty()) Move(backup, path);
      return fail(error);
    }
    change.kind = Change::kFile;
    change.path = path;
    change.backup = backup;
  }

  HostPlatform& platform;
  std::string reason;
  std::string folder_failure;
  // The failure of a file put in place, which the stub's code never hears of: it stops the run
  // at the next file and is what Keep raises.
  std::string late_failure;
  std::vector<Change> changes;
  std::vector<std::string> made_roots;
  HandleOwner folder_lock;  // a mutex named by the folder's identity, while the run writes
};

HostPlatform::HostPlatform(std::vector<HostResource> resources, std::string windows_root,
                           std::string host_root, NameRule accept_name, TextDecoder decode_text)
    : resources_(std::move(resources)),
      windows_root_(std::move(windows_root)),
      host_root_(std::move(host_root)),
      accept_name_(std::move(accept_name)),
      decode_text_(std::move(decode_text)),
      files_(std::make_unique<Files>(*this)) {}

// After a successful Keep the lists are empty and this does nothing; otherwise the run is rolled
// back.
HostPlatform::~HostPlatform() { Undo(); }

bool HostPlatform::MakeRoot() {
  for (std::size_t end = host_root_.find_first_of("\\/", 1);;
       end = host_root_.find_first_of("\\/", end + 1)) {
    const std::string prefix = host_root_.substr(0, end);
    if (CreateDirectoryW(Wide(prefix).c_str(), nullptr)) {
      files_->made_roots.push_back(prefix);
    } else if (GetLastError() != ERROR_ALREADY_EXISTS && !IsFolder(AttributesOf(prefix))) {
      failure_ = "cannot make folder " + prefix + ": " + SystemText(GetLastError());
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (!IsFolder(AttributesOf(host_root_))) {
    failure_ = host_root_ + ": " + SystemText(ERROR_DIRECTORY);
    return false;
  }
  // A folder cannot be locked as a file can: the lock is a mutex named by the folder's volume and
  // file index, which every spelling of the folder shares and which goes with the process.
  HandleOwner folder(CreateFileW(Wide(host_root_).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (folder.Get() == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(folder.Get(), &info)) {
    failure_ = host_root_ + ": " + SystemText(GetLastError());
    return false;
  }
  const std::wstring name = L"Local\\sfxpack-folder-" + std::to_wstring(info.dwVolumeSerialNumber) + L"-" +
                            std::to_wstring(info.nFileIndexHigh) + L"-" + std::to_wstring(info.nFileIndexLow);
  files_->folder_lock.Reset(CreateMutexW(nullptr, FALSE, name.c_str()));
  if (files_->folder_lock.Get() == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
    failure_ = files_->folder_lock.Get() == nullptr ? host_root_ + ": " + SystemText(GetLastError())
                                                    : AnotherRunMessage();
    files_->folder_lock.Reset();
    files_->made_roots.clear();  // the other run may be writing into a folder this one made
    return false;
  }
  return true;
}

void HostPlatform::Keep() {
  if (!files_->late_failure.empty()) throw Exception(files_->late_failure);
  for (const Files::Change& change : files_->changes) {
    if (change.kind == Files::Change::kFile && !change.backup.empty())
      DeleteFileW(Wide(change.backup).c_str());
  }
  files_->changes.clear();
  files_->made_roots.clear();
}

void HostPlatform::Undo() {
  // Goes backwards, so that files are gone before the folders made for them. RemoveDirectoryW
  // fails on a folder that is not empty, so one that holds anything else stays.
  for (auto it = files_->changes.rbegin(); it != files_->changes.rend(); ++it) {
    switch (it->kind) {
      case Files::Change::kTemporary:
        DeleteFileW(Wide(it->path).c_str());
        break;
      case Files::Change::kFile:
        // The new file has to go first, because Move does not replace an existing target.
        DeleteFileW(Wide(it->path).c_str());
        if (!it->backup.empty()) Move(it->backup, it->path);
        break;
      case Files::Change::kFolder:
        RemoveDirectoryW(Wide(it->path).c_str());
        break;
    }
  }
  files_->changes.clear();
  // Innermost folder first, as an outer one is not empty until then.
  for (auto it = files_->made_roots.rbegin(); it != files_->made_roots.rend(); ++it)
    RemoveDirectoryW(Wide(*it).c_str());
  files_->made_roots.clear();
}

std::unique_ptr<File> HostPlatform::CreateOutputFile(const std::string& path) noexcept {
  if (!files_->late_failure.empty()) {
    Fail(ERROR_WRITE_FAULT);
    failure_ = files_->late_failure;
    return nullptr;
  }
  const auto parts = Locate(path);
  if (!parts || parts->empty()) {
    Fail(ERROR_ACCESS_DENIED);
    failure_ = "cannot create " + path + ": not a file name below " + host_root_;
    return nullptr;
  }
  const auto host = files_->Path(*parts);
  const std::string shown = Display(*parts);
  if (!host) {
    Fail(ERROR_ACCESS_DENIED);
    failure_ = files_->folder_failure.empty() ? "cannot create " + shown + ": " + files_->reason
                                              : files_->folder_failure;
    return nullptr;
  }
  if (IsFolder(AttributesOf(*host)) && !IsLink(AttributesOf(*host))) {
    Fail(ERROR_ACCESS_DENIED);
    failure_ = "cannot create " + shown + ": " + SystemText(ERROR_DIRECTORY);
    return nullptr;
  }
  const std::string temporary = Files::FreshName(*host);
  auto file = winhost::AdoptHandle(CreateFileW(Wide(temporary).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    Fail(static_cast<int>(error));
    failure_ = files_->folder_failure.empty() ? "cannot create " + shown + ": " + SystemText(error)
                                              : files_->folder_failure;
    return nullptr;
  }
  failure_.clear();
  files_->folder_failure.clear();
  files_->changes.push_back({Files::Change::kTemporary, temporary, {}});
  const std::size_t change = files_->changes.size() - 1;
  return std::make_unique<OutputFile>(
      std::move(file), shown, failure_, [this](std::uint64_t count) { Written(count); },
      [this, change, target = *host] { files_->PutInPlace(change, target); });
}

bool HostPlatform::MakeDirectory(const std::string& path) noexcept {
  const auto parts = Locate(path);
  if (!parts) return Fail(ERROR_ACCESS_DENIED);
  const auto host = files_->Path(*parts);
  if (!host) {
    files_->folder_failure = "cannot make folder " + Display(*parts) + ": " + files_->reason;
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (!CreateDirectoryW(Wide(*host).c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS)
      files_->folder_failure = "cannot make folder " + *host + ": " + SystemText(error);
    return Fail(static_cast<int>(error));
  }
  files_->changes.push_back({Files::Change::kFolder, *host, {}});
  return true;
}

std::unique_ptr<DirSearch> HostPlatform::FindFirst(const std::string& pattern, FindEntry& first) noexcept {
  for (const std::string_view wildcard : {"\\*.*", "\\*"}) {
    if (pattern.ends_with(wildcard)) {
      const auto parts = Locate(std::string_view(pattern).substr(0, pattern.size() - wildcard.size()));
      const auto host = parts ? files_->Path(*parts) : std::nullopt;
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
  const auto parts = Locate(pattern);
  const auto host = parts ? files_->Path(*parts) : std::nullopt;
  const DWORD attributes = host ? AttributesOf(*host) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    Fail(host ? static_cast<int>(GetLastError()) : ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const std::size_t cut = pattern.find_last_of("\\:");
  first.name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  first.attributes = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kAttrDirectory : kAttrNormal;
  return std::make_unique<SingleSearch>();
}

bool HostPlatform::SetAttributes(const std::string& path, std::uint32_t) noexcept {
  return Locate(path).has_value() || Fail(ERROR_ACCESS_DENIED);
}

bool HostPlatform::RemoveFile(const std::string& path) noexcept {
  const auto parts = Locate(path);
  const auto host = parts ? files_->Path(*parts) : std::nullopt;
  if (!host) return Fail(ERROR_ACCESS_DENIED);
  return DeleteFileW(Wide(*host).c_str()) != FALSE || Fail(static_cast<int>(GetLastError()));
}

bool HostPlatform::RemoveFolder(const std::string& path) noexcept {
  const auto parts = Locate(path);
  const auto host = parts && !parts->empty() ? files_->Path(*parts) : std::nullopt;
  if (!host) return Fail(ERROR_ACCESS_DENIED);
  return RemoveDirectoryW(Wide(*host).c_str()) != FALSE || Fail(static_cast<int>(GetLastError()));
}

std::string HostPlatform::ErrorText(std::uint32_t code) noexcept { return winhost::SystemText(code); }

bool HostPlatform::Refuse() { return Fail(ERROR_ACCESS_DENIED); }

}  // namespace sfx::host
