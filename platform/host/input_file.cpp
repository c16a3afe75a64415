#include "platform/host/input_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "platform/exception.h"
#include "platform/host/changed_inputs.h"
#include "platform/host/descriptor.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"
#include "platform/host_os.h"

namespace sfx::host {

namespace {

[[noreturn]] void Fail(const std::string& path, int error) {
  throw Exception(path + ": " + std::strerror(error));
}

std::uintptr_t PageSize() {
  static const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

// A read past the end of a file that shrank under its mapping: the page becomes a page of zeros
// and the read goes on, the failure noted for the next check (changed_inputs.h). Any other bus
// error keeps its default action.
struct BusErrors {
  static inline std::uintptr_t page_size = 0;

  static void OnBusError(int, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (info->si_code == BUS_ADRERR && page_size != 0) {
      void* page = reinterpret_cast<void*>(address / page_size * page_size);
      if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        NoteChangedInput(address);
        return;
      }
    }
    ::signal(SIGBUS, SIG_DFL);  // the read faults again and ends the process as before
  }

  static void Install() {
    static std::once_flag once;
    std::call_once(once, [] {
      page_size = PageSize();
      struct sigaction action {};
      action.sa_sigaction = OnBusError;
      action.sa_flags = SA_SIGINFO | SA_NODEFER;
      sigemptyset(&action.sa_mask);
      ::sigaction(SIGBUS, &action, nullptr);
    });
  }
};

// The compressed setup program on its way into the package: a file with no name, which vanishes
// with its descriptor however the process ends, mapped once written.
class PosixScratchFile final : public ScratchFile {
 public:
  explicit PosixScratchFile(std::string folder) : folder_(std::move(folder)) {
    fd_ = Descriptor(::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_.Valid()) return;
    // Not every file system makes nameless files: then a named one, unlinked at once.
    std::string name = folder_ + "/.sfxpack-XXXXXX";
    fd_ = Descriptor(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd_.Valid()) Fail(folder_, errno);
    ::unlink(name.c_str());
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      CheckInterrupted();
      const ssize_t n = ::write(fd_.Get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail("cannot write a scratch file in " + folder_, n == 0 ? ENOSPC : errno);
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }
  std::span<const std::uint8_t> Map() override {
    if (!mapped_) {
      mapped_ = std::make_unique<InputFile>("a scratch file in " + folder_, fd_.Get());
      fd_.Reset();
    }
    return mapped_->Bytes();
  }
  void Release(std::span<const std::uint8_t> part) override {
    if (mapped_) mapped_->Release(part);
  }

 private:
  std::string folder_;
  Descriptor fd_;
  std::unique_ptr<InputFile> mapped_;
};

}  // namespace

std::unique_ptr<ScratchFile> CreateScratchFile(const std::string& folder) {
  return std::make_unique<PosixScratchFile>(folder);
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

InputFile::InputFile(std::string path, MappingLimits limits) : path_(std::move(path)) {
  // O_NONBLOCK: opening a FIFO without a writer would wait forever; it is refused below anyway.
  Descriptor fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid()) {
    // A socket cannot be opened at all; say what it is rather than why the open failed.
    const int error = errno;
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw Exception(path_ + ": not a regular file");
    Fail(path_, error);
  }
  Map(fd.Get(), limits);
}

InputFile::InputFile(std::string path, std::intptr_t handle) : path_(std::move(path)) { Map(handle, {}); }

void InputFile::Map(std::intptr_t handle, const MappingLimits& limits) {
  const int fd = static_cast<int>(handle);
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail(path_, errno);
  if (!S_ISREG(st.st_mode)) throw Exception(path_ + ": not a regular file");
  identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  modified_ = UnixToFiletime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  size_ = static_cast<std::uint64_t>(st.st_size);
  if (size_ == 0) return;
  BusErrors::Install();
  if (size_ <= limits.whole && size_ <= std::numeric_limits<std::size_t>::max()) {
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size_), PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      data_ = static_cast<const std::uint8_t*>(map);
      RegisterMapping(data_, static_cast<std::size_t>(size_), path_);
      return;
    }
    if (errno != ENOMEM) Fail(path_, errno);
  }
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) Fail(path_, errno);
  windows_ = std::make_unique<Windows>(path_, copy, size_, limits);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(other.identity_),
      modified_(other.modified_),
      windows_(std::move(other.windows_)) {}

InputFile::~InputFile() {
  if (data_ == nullptr) return;
  UnregisterMapping(data_);
  ::munmap(const_cast<std::uint8_t*>(data_), static_cast<std::size_t>(size_));
}

bool InputFile::Holds(std::span<const std::uint8_t> bytes) const {
  if (windows_ != nullptr) return windows_->Holds(bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  return data_ != nullptr && at >= begin && at - begin <= size_ && bytes.size() <= size_ - (at - begin);
}

namespace {

// The mapping is private and never written, so the pages come back unchanged from the file.
void DropWholePages(std::span<const std::uint8_t> part) {
  const std::uintptr_t page = PageSize();
  const auto begin = (reinterpret_cast<std::uintptr_t>(part.data()) + page - 1) / page * page;
  const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(part.data() + part.size()) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace

void InputFile::Release(std::span<const std::uint8_t> part) const {
  if (windows_ != nullptr) return windows_->Release(part);
  if (Holds(part)) DropWholePages(part);
}

void InputFile::Windows::TooLarge(const std::string& path, std::uint64_t size) {
  throw Exception(path + ": " + std::to_string(size) + " bytes, more than sfxpack can map at once");
}

std::uint64_t InputFile::Windows::Granularity() { return PageSize(); }

const std::uint8_t* InputFile::Windows::MapView(std::uint64_t offset, std::size_t size) const {
  void* map =
      ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, static_cast<int>(handle_), static_cast<off_t>(offset));
  if (map != MAP_FAILED) return static_cast<const std::uint8_t*>(map);
  if (errno == ENOMEM) return nullptr;
  Fail(path_, errno);
}

void InputFile::Windows::UnmapView(const View& view) const {
  ::munmap(const_cast<std::uint8_t*>(view.data), view.size);
}

void InputFile::Windows::DropPages(std::span<const std::uint8_t> bytes) const { DropWholePages(bytes); }

void InputFile::Windows::Close() { ::close(static_cast<int>(handle_)); }

}  // namespace sfx::host
