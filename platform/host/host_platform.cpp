// The packaging tool's platform on POSIX: the files and folders below the host folder, reached
// through descriptors of the folders on the way, each opened without following a symbolic link.
#include "platform/host/host_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>

#include "platform/exception.h"
#include "platform/host/descriptor.h"
#include "platform/host/interrupt.h"
#include "platform/host/spin_lock.h"

namespace sfx::host {

// Turns a Windows path into name parts with Locate, walks to the parent with Files::Folder, then
// acts on the last name relative to that folder's descriptor. CreateOutputFile writes under a
// temporary name and logs it as a change; destroying the returned file runs PutInPlace, which
// renames it and updates the log entry. MakeDirectory logs new folders in the same list. Keep
// drops that log and Undo plays it backwards, so the order of its entries matters. An output file
// refers back to the platform and to its log entry by index, so it must be destroyed before Keep,
// Undo or the platform's end.
const char kHostSeparator = '/';

namespace {

// O_NOFOLLOW guards just the last name of a path, which is why Folder opens one part at a time
// with these flags.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string ErrorString(int error) { return std::strerror(error); }

int Whence(SeekOrigin origin) {
  return origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
}

// renameat without replacing whatever has the new name; plain renameat where the file system
// cannot refuse to replace.
int RenameAt(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Other errors, such as EEXIST when the new name is taken, go back to the caller with errno
  // untouched.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return ::renameat(folder, from.c_str(), folder, to.c_str());
}

// Moves count bytes, retrying after a signal unless it asks to stop; error is the errno of a stop.
// A write with an offset goes there, leaving the descriptor's position alone.
std::int32_t Transfer(int fd, void* buffer, std::int32_t count, bool writing, int& error,
                      std::optional<std::uint64_t> offset = std::nullopt) {
  std::int32_t done = 0;
  error = 0;
  while (done < count) {
    char* at = static_cast<char*>(buffer) + done;
    const auto left = static_cast<std::size_t>(count - done);
    const ssize_t n =
        offset    ? ::pwrite(fd, at, left, static_cast<off_t>(*offset + static_cast<std::uint64_t>(done)))
        : writing ? ::write(fd, at, left)
                  : ::read(fd, at, left);
    if (n < 0 && errno == EINTR && InterruptSignal() == 0) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    done += static_cast<std::int32_t>(n);
  }
  if (writing && done < count && error == 0) error = InterruptSignal() != 0 ? EINTR : ENOSPC;
  return done;
}

// POSIX keeps no creation time; access and modification take the stored stamps.
bool SetDescriptorTimes(int fd, std::uint64_t access, std::uint64_t write) {
  const UnixTime a = FiletimeToUnix(access);
  const UnixTime w = FiletimeToUnix(write);
  // futimens expects access first and modification second. Working on the descriptor means the
  // stamps can be set while the file still has its temporary name; the later rename leaves the
  // modification time alone.
  const timespec times[2] = {{static_cast<time_t>(a.seconds), static_cast<long>(a.nanoseconds)},
                             {static_cast<time_t>(w.seconds), static_cast<long>(w.nanoseconds)}};
  return ::futimens(fd, times) == 0;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}

  std::int32_t Read(void* buffer, std::int32_t count) override {
    int error = 0;
    return Transfer(fd_.Get(), buffer, count, false, error);
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    int error = 0;
    return Transfer(fd_.Get(), const_cast<void*>(buffer), count, true, error);
  }
  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    int error = 0;
    return Transfer(fd_.Get(), const_cast<void*>(buffer), count, true, error, offset);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return ::lseek(fd_.Get(), static_cast<off_t>(offset), Whence(origin));
  }
  bool SetTimes(std::uint64_t, std::uint64_t access, std::uint64_t write) override {
    return SetDescriptorTimes(fd_.Get(), access, write);
  }

 private:
  Descriptor fd_;
};

// A listing of one host folder; the stub's code sees "." and ".." as FindFirstFileA reports them.
class HostSearch : public DirSearch {
 public:
  // Takes over the stream: the destructor closes it, and the descriptor under it with it.
  explicit HostSearch(DIR* dir) : dir_(dir) {}
  ~HostSearch() override { ::closedir(dir_); }

  bool Next(FindEntry& entry) noexcept override {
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
  bool Next(FindEntry&) noexcept override { return false; }
};

}  // namespace

struct HostPlatform::Files {
  explicit Files(HostPlatform& platform) : platform(platform) {}

  // One change of this run, for Undo.
  struct Change {
    // An output file starts as kTemporary and becomes kFile in PutInPlace; the kind tells Undo
    // whether to delete a temporary name, take back a placed file or remove a folder.
    enum Kind { kFolder, kTemporary, kFile } kind;
    Parts folder;        // where, below the root
    std::string name;    // the folder made, the temporary file, or the file put in place
    std::string backup;  // kFile: the temporary name of the file it replaced, if any
  };

  // Opened on first use and then held, so later walks start from the same folder even if its path
  // is renamed. The root may itself be a link, since O_NOFOLLOW is left out here; links are
  // refused just below it. A failed open is tried again at the next call.
  int Root() {
    if (!root.Valid()) {
      root = Descriptor(::open(platform.host_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!root.Valid()) {
        platform.last_error_ = static_cast<std::uint32_t>(errno);
        reason = platform.host_root_ + ": " + ErrorString(errno);
        return -1;
      }
    }
    return root.Get();
  }

  // The folder of the first parts below the root, borrowed; -1 with reason set. Each file of a
  // folder, and each folder made below the last, starts from where the last walk ended: a walk
  // costs the parts it adds, not the whole path again.
  int Folder(std::span<const std::string> parts) {
    if (parts.empty()) return Root();
    // The kept folder helps when its parts are a prefix of the wanted ones. With a/b kept, a/b/c
    // opens just c, while a/d starts again from the root.
    const bool from_cursor = cursor.Valid() && cursor_parts.size() <= parts.size() &&
                             std::equal(cursor_parts.begin(), cursor_parts.end(), parts.begin());
    // The result belongs to cursor: it stays open until another walk succeeds or Forget runs, and
    // callers must not close it.
    if (from_cursor && cursor_parts.size() == parts.size()) return cursor.Get();
    std::size_t i = from_cursor ? cursor_parts.size() : 0;
    int at = from_cursor ? cursor.Get() : Root();
    if (at < 0) return -1;
    Descriptor step;
    for (; i < parts.size(); ++i) {
      Descriptor next(::openat(at, parts[i].c_str(), kFolderFlags));
      if (!next.Valid()) {
        const int error = errno;
        platform.last_error_ = static_cast<std::uint32_t>(error);
        struct stat st {};
        // Either errno can come from a link or from a plain file, so the entry itself is examined
        // to word the reason.
        if ((error == ELOOP || error == ENOTDIR) &&
            ::fstatat(at, parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          reason = platform.Display(parts.first(i + 1)) +
                   (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder");
        } else {
          reason = ErrorString(error);
        }
        return -1;
      }
      // The previous folder is closed by this assignment, after the next one has been opened from
      // it.
      step = std::move(next);
      at = step.Get();
    }
    // Replaced once the whole walk has succeeded; a failed walk leaves the earlier cursor and its
    // parts matching each other.
    cursor = std::move(step);
    cursor_parts.assign(parts.begin(), parts.end());
    return cursor.Get();
  }

  // Needed when the kept folder may have been removed: its descriptor would still be open, and a
  // new folder of the same name would be missed.
  void Forget() {
    cursor = Descriptor();
    cursor_parts.clear();
  }

  // A temporary name that nothing in folder has.
  static std::string FreshName(int folder) {
    for (;;) {
      std::string name = TemporaryName();
      struct stat st {};
      if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return name;
    }
  }

  void Record(const std::string& action, std::span<const std::string> parts, const std::string& why) {
    platform.failure_ = action + " " + platform.Display(parts) + ": " + why;
  }

  // Puts the temporary file of change index in place of its name.
  void PutInPlace(std::size_t index, const std::string& name) {
    Change& change = changes[index];
    Parts parts = change.folder;
    parts.push_back(name);
    const int folder = Folder(change.folder);
    auto fail = [&](const std::string& why) {
      Record("cannot write", parts, why);
      late_failure = platform.failure_;
    };
    if (folder < 0) return fail(reason);
    std::string backup;
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) return fail(ErrorString(EISDIR));
      // Kept under a temporary name until Keep, so that Undo can put it back.
      backup = FreshName(folder);
      if (RenameAt(folder, name, backup) != 0) return fail(ErrorString(errno));
    }
    if (RenameAt(folder, change.name, name) != 0) {
      const int error = errno;
      if (!backup.empty()) RenameAt(folder, backup, name);
      return fail(ErrorString(error));
    }
    change.kind = Change::kFile;
    change.name = name;
    change.backup = backup;
  }

  HostPlatform& platform;
  Descriptor root;
  Parts cursor_parts;  // the last folder reached, kept open for the next file in it
  Descriptor cursor;
  std::string reason;          // why the last walk failed
  std::string folder_failure;  // the last folder that could not be made, told with the file
  // The failure of a file put in place, which the stub's code never hears of: it stops the run
  // at the next file and is what Keep raises.
  std::string late_failure;
  std::vector<Change> changes;
  // Folders made by MakeRoot, outermost first; Undo removes them from the other end. They are full
  // paths, since they can lie above the root descriptor.
  std::vector<std::string> made_roots;
};

namespace {

// An output file: written under its temporary name, put in place when closed, unless it is closed
// while a failure unwinds, when it stays temporary for Undo.
class OutputFile : public File {
 public:
  using PutInPlace = std::function<void(bool closed, int error)>;
  // Keeps a reference to the platform's failure text, so a failed write shows in Failure at once.
  OutputFile(Descriptor fd, std::string shown, std::string& failure,
             std::function<void(std::uint64_t)> written, PutInPlace put)
      : fd_(std::move(fd)),
        shown_(std::move(shown)),
        failure_(failure),
        written_(std::move(written)),
        put_(std::move(put)),
        exceptions_(std::uncaught_exceptions()) {}

  ~OutputFile() override {
    // Compared with the count at construction, not with zero: a file created and finished while
    // some other exception is already unwinding is still put in place.
    const bool unwinding = std::uncaught_exceptions() > exceptions_;
    // Closed before the rename because some file systems report a lost write just at close; such a
    // file must not replace a good one.
    const bool closed = fd_.Reset() == 0;
    if (!unwinding) put_(closed, errno);
  }

  std::int32_t Read(void* buffer, std::int32_t count) override {
    int error = 0;
    return Transfer(fd_.Get(), buffer, count, false, error);
  }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    int error = 0;
    const std::int32_t done = Transfer(fd_.Get(), const_cast<void*>(buffer), count, true, error);
    return Account(done, error);
  }
  // The parts go to the system side by side; what they tell the platform, one at a time.
  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    int error = 0;
    const std::int32_t done = Transfer(fd_.Get(), const_cast<void*>(buffer), count, true, error, offset);
    const std::lock_guard lock(lock_);
    return Account(done, error);
  }
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    return ::lseek(fd_.Get(), static_cast<off_t>(offset), Whence(origin));
  }
  bool SetTimes(std::uint64_t, std::uint64_t access, std::uint64_t write) override {
    return SetDescriptorTimes(fd_.Get(), access, write);
  }

 private:
  std::int32_t Account(std::int32_t done, int error) {
    if (error != 0)
      failure_ = "cannot write " + shown_ + ": " +
                 (error == EINTR ? std::string("interrupted") : ErrorString(error));
    written_(static_cast<std::uint64_t>(done));
    return done;
  }

  SpinLock lock_;
  Descriptor fd_;
  std::string shown_;
  std::string& failure_;
  std::function<void(std::uint64_t)> written_;
  PutInPlace put_;
  int exceptions_;
};

}  // namespace

std::unique_ptr<File> MakePosixFile(int fd) { return std::make_unique<PosixFile>(fd); }

HostPlatform::HostPlatform(std::vector<HostResource> resources, std::string windows_root,
                           std::string host_root, NameRule accept_name, TextDecoder decode_text)
    : resources_(std::move(resources)),
      windows_root_(std::move(windows_root)),
      host_root_(std::move(host_root)),
      accept_name_(std::move(accept_name)),
      decode_text_(std::move(decode_text)),
      files_(std::make_unique<Files>(*this)) {}

HostPlatform::~HostPlatform() { Undo(); }

bool HostPlatform::MakeRoot() {
  for (std::size_t end = host_root_.find('/', 1);; end = host_root_.find('/', end + 1)) {
    const std::string prefix = host_root_.substr(0, end);
    if (::mkdir(prefix.c_str(), 0755) == 0) {
      files_->made_roots.push_back(prefix);
    } else if (errno != EEXIST) {
      failure_ = "cannot make folder " + prefix + ": " + ErrorString(errno);
      return false;
    }
    if (end == std::string::npos) break;
  }
  if (files_->Root() < 0) {
    failure_ = files_->reason;
    return false;
  }
  // Held with the folder's descriptor until the run ends: a second run fails at once.
  if (::flock(files_->Root(), LOCK_EX | LOCK_NB) != 0) {
    failure_ = errno == EWOULDBLOCK ? AnotherRunMessage() : host_root_ + ": " + ErrorString(errno);
    // The other run may be writing into a folder this one made: it stays.
    files_->made_roots.clear();
    return false;
  }
  return true;
}

void HostPlatform::Keep() {
  if (!files_->late_failure.empty()) throw Exception(files_->late_failure);
  for (const Files::Change& change : files_->changes) {
    if (change.kind != Files::Change::kFile || change.backup.empty()) continue;
    const int folder = files_->Folder(change.folder);
    if (folder >= 0) ::unlinkat(folder, change.backup.c_str(), 0);
  }
  files_->changes.clear();
  files_->made_roots.clear();
}

void HostPlatform::Undo() {
  Files& files = *files_;
  // Newest first, so that files go before the folders that hold them and inner folders before
  // outer ones; removing a folder works just when it is empty.
  for (auto it = files.changes.rbegin(); it != files.changes.rend(); ++it) {
    const int folder = files.Folder(it->folder);
    // A change whose folder can no longer be reached is passed over, and the others are still
    // undone.
    if (folder < 0) continue;
    switch (it->kind) {
      case Files::Change::kTemporary:
        ::unlinkat(folder, it->name.c_str(), 0);
        break;
      case Files::Change::kFile:
        ::unlinkat(folder, it->name.c_str(), 0);
        // The new file is deleted first because RenameAt refuses to replace an existing name where
        // the file system supports that.
        if (!it->backup.empty()) RenameAt(folder, it->backup, it->name);
        break;
      case Files::Change::kFolder:
        ::unlinkat(folder, it->name.c_str(), AT_REMOVEDIR);
        break;
    }
  }
  files.changes.clear();
  files.Forget();
  // rmdir refuses a folder that is not empty, so one holding anything else stays.
  for (auto it = files.made_roots.rbegin(); it != files.made_roots.rend(); ++it) ::rmdir(it->c_str());
  files.made_roots.clear();
}

std::unique_ptr<File> HostPlatform::CreateOutputFile(const std::string& path) noexcept {
  if (!files_->late_failure.empty()) {
    Fail(EIO);
    failure_ = files_->late_failure;
    return nullptr;
  }
  const auto parts = Locate(path);
  if (!parts || parts->empty()) {
    Fail(EACCES);
    failure_ = "cannot create " + path + ": not a file name below " + host_root_;
    return nullptr;
  }
  const std::span<const std::string> all(*parts);
  const int folder = files_->Folder(all.first(all.size() - 1));
  if (folder < 0) {
    if (files_->folder_failure.empty()) {
      files_->Record("cannot create", all, files_->reason);
    } else {
      failure_ = files_->folder_failure;
    }
    return nullptr;
  }
  const std::string& name = parts->back();
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
    Fail(EISDIR);
    files_->Record("cannot create", all, ErrorString(EISDIR));
    return nullptr;
  }
  std::string temporary;
  Descriptor fd;
  do {
    temporary = Files::FreshName(folder);
    fd = Descriptor(
        ::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  } while (!fd.Valid() && errno == EEXIST);
  if (!fd.Valid()) {
    Fail(errno);
    files_->Record("cannot create", all, ErrorString(errno));
    return nullptr;
  }
  failure_.clear();
  files_->folder_failure.clear();
  files_->changes.push_back({Files::Change::kTemporary, Parts(all.begin(), all.end() - 1), temporary, {}});
  const std::size_t change = files_->changes.size() - 1;
  const std::string shown = Display(all);
  return std::make_unique<OutputFile>(
      std::move(fd), shown, failure_, [this](std::uint64_t count) { Written(count); },
      [this, change, name, shown](bool closed, int error) {
        if (closed) return files_->PutInPlace(change, name);
        failure_ = "cannot write " + shown + ": " + ErrorString(error);
        files_->late_failure = failure_;
      });
}

bool HostPlatform::MakeDirectory(const std::string& path) noexcept {
  const auto parts = Locate(path);
  if (!parts) return Fail(EACCES);
  if (parts->empty()) return Fail(EEXIST);
  const std::span<const std::string> all(*parts);
  const int folder = files_->Folder(all.first(all.size() - 1));
  if (folder < 0) {
    files_->folder_failure = "cannot make folder " + Display(all) + ": " + files_->reason;
    return false;
  }
  if (::mkdirat(folder, parts->back().c_str(), 0755) != 0) {
    const int error = errno;
    if (error != EEXIST)
      files_->folder_failure = "cannot make folder " + Display(all) + ": " + ErrorString(error);
    return Fail(error);
  }
  files_->changes.push_back({Files::Change::kFolder, Parts(all.begin(), all.end() - 1), parts->back(), {}});
  return true;
}

std::unique_ptr<DirSearch> HostPlatform::FindFirst(const std::string& pattern, FindEntry& first) noexcept {
  for (const std::string_view wildcard : {"\\*.*", "\\*"}) {
    if (!pattern.ends_with(wildcard)) continue;
    const auto parts = Locate(std::string_view(pattern).substr(0, pattern.size() - wildcard.size()));
    if (!parts) {
      Fail(EACCES);
      return nullptr;
    }
    const int folder = files_->Folder(*parts);
    const int fd = folder < 0 ? -1 : ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (dir == nullptr) {
      if (fd >= 0) ::close(fd);
      Fail(errno);
      return nullptr;
    }
    auto search = std::make_unique<HostSearch>(dir);
    if (!search->Next(first)) return nullptr;
    return search;
  }
  const auto parts = Locate(pattern);
  if (!parts) {
    Fail(ENOENT);
    return nullptr;
  }
  struct stat st {};
  const std::span<const std::string> all(*parts);
  const int folder = files_->Folder(all.empty() ? all : all.first(all.size() - 1));
  const bool found =
      folder >= 0 && (all.empty() ? ::fstat(folder, &st) == 0
                                  : ::fstatat(folder, all.back().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
  if (!found) {
    Fail(errno);
    return nullptr;
  }
  const std::size_t cut = pattern.find_last_of("\\:");
  first.name = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  first.attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrNormal;
  return std::make_unique<SingleSearch>();
}

bool HostPlatform::SetAttributes(const std::string& path, std::uint32_t) noexcept {
  return Locate(path).has_value() || Fail(EACCES);
}

bool HostPlatform::RemoveFile(const std::string& path) noexcept {
  const auto parts = Locate(path);
  if (!parts || parts->empty()) return Fail(EACCES);
  const std::span<const std::string> all(*parts);
  const int folder = files_->Folder(all.first(all.size() - 1));
  return (folder >= 0 && ::unlinkat(folder, all.back().c_str(), 0) == 0) || Fail(errno);
}

bool HostPlatform::RemoveFolder(const std::string& path) noexcept {
  const auto parts = Locate(path);
  if (!parts || parts->empty()) return Fail(EACCES);
  const std::span<const std::string> all(*parts);
  const int folder = files_->Folder(all.first(all.size() - 1));
  const bool removed = folder >= 0 && ::unlinkat(folder, all.back().c_str(), AT_REMOVEDIR) == 0;
  const int error = errno;
  files_->Forget();  // the folder kept open may be the one just removed
  return removed || Fail(error);
}

std::string HostPlatform::ErrorText(std::uint32_t code) noexcept {
  return ErrorString(static_cast<int>(code));
}

bool HostPlatform::Refuse() { return Fail(EPERM); }

}  // namespace sfx::host
