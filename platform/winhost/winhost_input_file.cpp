// Input files and scratch files of the packaging tool on Win32: opened for reading, refused
// unless they are files on a disk, and mapped read-only.
#include <windows.h>

#include <limits>
#include <utility>

#include "platform/exception.h"
#include "platform/host/changed_inputs.h"
#include "platform/host/input_file.h"
#include "platform/host/interrupt.h"
#include "platform/host_os.h"
#include "platform/win32/win32_platform.h"
#include "platform/winhost/winhost.h"

namespace sfx::host {

namespace {

using winhost::SystemText;
using winhost::Wide;

// Takes the error code as an argument, so a caller can fetch it right after the call that failed.
[[noreturn]] void Fail(const std::string& what, DWORD error) {
  throw Exception(what + ": " + SystemText(error));
}

// Joins the two halves of the file index into one number: high 1 and low 2 give 0x100000002. If
// the system gives no information, the identity is value-initialized.
FileIdentity IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// A read past the end of a file that shrank under its view (another program truncated it) is an
// in-page error, under Wine an access violation. When it falls in an input's view, the view gives
// way to zeroed memory at the same address and the read goes on; the failure is noted for the
// next check (changed_inputs.h). Any other fault goes on to the system as before.
LONG CALLBACK OnInPageError(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if ((record.ExceptionCode != EXCEPTION_IN_PAGE_ERROR &&
       record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION) ||
      record.NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const auto address = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
  if (!MappedPath(address)) return EXCEPTION_CONTINUE_SEARCH;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(reinterpret_cast<void*>(address), &region, sizeof region) == 0 ||
      region.Type != MEM_MAPPED)
    return EXCEPTION_CONTINUE_SEARCH;
  // The whole view, from its base to the end of its last region.
  void* base = region.AllocationBase;
  std::size_t size = 0;
  for (auto* at = static_cast<std::uint8_t*>(base);
       VirtualQuery(at, &region, sizeof region) != 0 && region.AllocationBase == base;
       at += region.RegionSize)
    size += region.RegionSize;
  if (!UnmapViewOfFile(base) || VirtualAlloc(base, size, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != base)
    return EXCEPTION_CONTINUE_SEARCH;
  NoteChangedInput(address);
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallInPageHandler() {
  static const PVOID handler = AddVectoredExceptionHandler(1, OnInPageError);
  (void)handler;
}

// A read-only view of size bytes at offset of the file mapping; null when the address space has
// no room for it.
const std::uint8_t* MapPart(HANDLE mapping, std::uint64_t offset, std::size_t size, const std::string& what) {
  InstallInPageHandler();
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                   static_cast<DWORD>(offset), size);
  if (view != nullptr) return static_cast<const std::uint8_t*>(view);
  const DWORD error = GetLastError();
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return nullptr;
  Fail(what, error);
}

// A read-only view of the whole file open as handle; null for an empty file.
const std::uint8_t* MapView(HANDLE handle, std::uint64_t size, const std::string& what) {
  if (size == 0) return nullptr;
  if (size > std::numeric_limits<std::size_t>::max()) InputFile::Windows::TooLarge(what, size);
  HandleOwner mapping(CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping.Get() == nullptr) Fail(what, GetLastError());
  const std::uint8_t* view = MapPart(mapping.Get(), 0, static_cast<std::size_t>(size), what);
  if (view == nullptr) InputFile::Windows::TooLarge(what, size);
  RegisterMapping(view, static_cast<std::size_t>(size), what);
  return view;
}

// A view that gave way to zeroed memory after an in-page error is freed as such.
void FreeView(const void* view) {
  if (!UnmapViewOfFile(view)) VirtualFree(const_cast<void*>(view), 0, MEM_RELEASE);
}

void ReleaseView(const void* view) {
  UnregisterMapping(view);
  FreeView(view);
}

// The compressed setup program on its way into the package: deleted by the system when its last
// handle closes, however the process ends.
class WinScratchFile final : public ScratchFile {
 public:
  explicit WinScratchFile(std::string folder) : folder_(std::move(folder)) {
    for (unsigned n = GetTickCount(); !file_.Get() || file_.Get() == INVALID_HANDLE_VALUE; ++n) {
      const std::string name =
          folder_ + "\\.sfxpack-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".tmp";
      file_.Reset(CreateFileW(Wide(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
      if (file_.Get() == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
        Fail(folder_, GetLastError());
    }
  }
  ~WinScratchFile() override {
    if (view_ != nullptr) ReleaseView(view_);
  }

  void Write(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      CheckInterrupted();
      DWORD done = 0;
      // WriteFile takes a 32-bit count, so one call gets at most 1 GiB: 2.5 GiB goes as 1, 1 and
      // 0.5. An interrupt is noticed between these pieces.
      const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
      if (!WriteFile(file_.Get(), bytes.data(), chunk, &done, nullptr) || done == 0)
        Fail("cannot write a scratch file in " + folder_, GetLastError());
      bytes = bytes.subspan(done);
      size_ += done;
    }
  }
  std::span<const std::uint8_t> Map() override {
    // The view is made once, at the size written so far, and later calls reuse it. All writes must
    // therefore come before the first Map.
    if (view_ == nullptr && size_ != 0) view_ = MapView(file_.Get(), size_, folder_);
    return {view_, size_};
  }
  // The view stays mapped until the destructor, whatever part is released.
  void Release(std::span<const std::uint8_t>) override {}

 private:
  std::string folder_;
  HandleOwner file_;
  const std::uint8_t* view_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

std::unique_ptr<ScratchFile> CreateScratchFile(const std::string& folder) {
  return std::make_unique<WinScratchFile>(folder);
}

bool IdentityOf(const std::string& path, FileIdentity& identity) {
  // Asking for attributes alone, with all sharing allowed, lets this work while others have the
  // file open. FILE_FLAG_BACKUP_SEMANTICS lets it open folders too, and a link is followed to its
  // target.
  HandleOwner handle(CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) return false;
  identity = IdentityOfHandle(handle.Get());
  return true;
}

InputFile::InputFile(std::string path, MappingLimits limits) : path_(std::move(path)) {
  const DWORD attributes = GetFileAttributesW(Wide(path_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw Exception(path_ + ": not a regular file");
  HandleOwner handle(CreateFileW(Wide(path_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.Get() == INVALID_HANDLE_VALUE) Fail(path_, GetLastError());
  Map(reinterpret_cast<std::intptr_t>(handle.Get()), limits);
}

InputFile::InputFile(std::string path, std::intptr_t handle) : path_(std::move(path)) { Map(handle, {}); }

void InputFile::Map(std::intptr_t value, const MappingLimits& limits) {
  const auto handle = reinterpret_cast<HANDLE>(value);
  // A pipe, a console or a device would block or have no size.
  if (GetFileType(handle) != FILE_TYPE_DISK) throw Exception(path_ + ": not a regular file");
  LARGE_INTEGER size;
  FILETIME written;
  if (!GetFileSizeEx(handle, &size) || !GetFileTime(handle, nullptr, nullptr, &written))
    Fail(path_, GetLastError());
  identity_ = IdentityOfHandle(handle);
  modified_ = static_cast<std::uint64_t>(written.dwHighDateTime) << 32 | written.dwLowDateTime;
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  if (size_ == 0) return;
  HandleOwner mapping(CreateFileMappingW(handle, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (mapping.Get() == nullptr) Fail(path_, GetLastError());
  // Past SIZE_MAX a view would silently cover only the size's low bits.
  if (size_ <= limits.whole && size_ <= std::numeric_limits<std::size_t>::max()) {
    data_ = MapPart(mapping.Get(), 0, static_cast<std::size_t>(size_), path_);
    if (data_ != nullptr) {
      RegisterMapping(data_, static_cast<std::size_t>(size_), path_);
      return;
    }
  }
  // The mapping object costs no address space; its views are mapped as they are needed. The
  // windows own a handle of their own to it.
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), mapping.Get(), GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    Fail(path_, GetLastError());
  windows_ = std::make_unique<Windows>(path_, reinterpret_cast<std::intptr_t>(own), size_, limits);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      identity_(other.identity_),
      modified_(other.modified_),
      windows_(std::move(other.windows_)) {}

InputFile::~InputFile() {
  if (data_ != nullptr) ReleaseView(data_);
}

bool InputFile::Holds(std::span<const std::uint8_t> bytes) const {
  if (windows_ != nullptr) return windows_->Holds(bytes);
  const auto begin = reinterpret_cast<std::uintptr_t>(data_);
  const auto at = reinterpret_cast<std::uintptr_t>(bytes.data());
  return data_ != nullptr && at >= begin && at - begin <= size_ && bytes.size() <= size_ - (at - begin);
}

// The system trims the pages of a mapped file as it needs; there is nothing to give back by hand.
void InputFile::Release(std::span<const std::uint8_t>) const {}

void InputFile::Windows::TooLarge(const std::string& path, std::uint64_t size) {
  throw Exception(path + ": " + std::to_string(size) + " bytes, more than sfxpack.exe can map at once");
}

std::uint64_t InputFile::Windows::Granularity() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwAllocationGranularity;
}

const std::uint8_t* InputFile::Windows::MapView(std::uint64_t offset, std::size_t size) const {
  return MapPart(reinterpret_cast<HANDLE>(handle_), offset, size, path_);
}

void InputFile::Windows::UnmapView(const View& view) const { FreeView(view.data); }

void InputFile::Windows::DropPages(std::span<const std::uint8_t>) const {}

void InputFile::Windows::Close() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

}  // namespace sfx::host
