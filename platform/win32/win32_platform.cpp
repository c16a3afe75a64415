#include "platform/win32/win32_platform.h"

#include <limits>

#include "platform/threads.h"
#include "platform/unicode.h"
#include "platform/win32/progress_window.h"
#include "platform/win32/stub_platform.h"

namespace sfx {

// The portable code uses its own copies of these Win32 values.
static_assert(kAttrReadOnly == FILE_ATTRIBUTE_READONLY);
static_assert(kAttrHidden == FILE_ATTRIBUTE_HIDDEN);
static_assert(kAttrSystem == FILE_ATTRIBUTE_SYSTEM);
static_assert(kAttrDirectory == FILE_ATTRIBUTE_DIRECTORY);
static_assert(kAttrNormal == FILE_ATTRIBUTE_NORMAL);
static_assert(kAttrReparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(kMbOk == MB_OK);
static_assert(kMbYesNo == MB_YESNO);
static_assert(kMbIconStop == MB_ICONSTOP);
static_assert(kMbTypeMask == MB_TYPEMASK);
static_assert(kIdOk == IDOK);
static_assert(kIdYes == IDYES);
static_assert(kIdNo == IDNO);
static_assert(kWaitObject0 == WAIT_OBJECT_0);
static_assert(kErrorInvalidName == ERROR_INVALID_NAME);
static_assert(kAnsiCodePage == CP_ACP);
// The wide calls take the UTF-16 of the portable code in place.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// A seek origin is passed on as the move method.
static_assert(static_cast<DWORD>(SeekOrigin::Begin) == FILE_BEGIN);
static_assert(static_cast<DWORD>(SeekOrigin::Current) == FILE_CURRENT);
static_assert(static_cast<DWORD>(SeekOrigin::End) == FILE_END);
// <windows.h> gives RT_RCDATA only as a pointer (MAKEINTRESOURCE(10)), which no constant
// expression can compare, and names no value for the simple beep (0xFFFFFFFF) at all.

namespace {

// Each owner below is allocated before its handle is acquired, so that no allocation failure can
// come between the acquisition and the owner.
class Win32File final : public File {
 public:
  bool Create(const std::u16string& path) {
    handle_.Reset(CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle_.Get() != INVALID_HANDLE_VALUE;
  }

  // Every write goes to the end, also when another process appends meanwhile.
  bool OpenForAppending(const std::u16string& path) {
    handle_.Reset(CreateFileW(W(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle_.Get() != INVALID_HANDLE_VALUE;
  }

  std::int32_t Read(void* buffer, std::int32_t count) override {
    DWORD done = 0;
    if (count <= 0 || !ReadFile(handle_.Get(), buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<std::int32_t>(done);
  }

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    DWORD done = 0;
    if (count <= 0 || !WriteFile(handle_.Get(), buffer, static_cast<DWORD>(count), &done, nullptr)) return 0;
    return static_cast<std::int32_t>(done);
  }

  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    return WriteAtOffset(handle_.Get(), offset, buffer, count);
  }

  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(handle_.Get(), distance, &position, static_cast<DWORD>(origin))) return -1;
    return position.QuadPart;
  }

  bool SetTimes(std::uint64_t creation, std::uint64_t access, std::uint64_t write) override {
    const FILETIME c = ToFileTime(creation);
    const FILETIME a = ToFileTime(access);
    const FILETIME w = ToFileTime(write);
    return SetFileTime(handle_.Get(), &c, &a, &w) != FALSE;
  }

 private:
  static FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
  }

  HandleOwner handle_;
};

class Win32DirSearch final : public DirSearch {
 public:
  Win32DirSearch() = default;
  ~Win32DirSearch() override {
    if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
  }
  Win32DirSearch(const Win32DirSearch&) = delete;
  Win32DirSearch& operator=(const Win32DirSearch&) = delete;

  bool Open(const std::u16string& pattern, FindEntry& first) {
    WIN32_FIND_DATAW data;
    handle_ = FindFirstFileW(W(pattern), &data);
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
  static void Fill(const WIN32_FIND_DATAW& data, FindEntry& entry) {
    entry.name = Narrow(data.cFileName);
    entry.attributes = data.dwFileAttributes;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A resource type is either a number or a NUL-terminated name (ASCII: "FILES").
class TypeName {
 public:
  explicit TypeName(const ResourceType& type) : name_(type.name.begin(), type.name.end()) {}
  LPCWSTR Get(const ResourceType& type) const {
    return type.name.empty() ? MAKEINTRESOURCEW(type.id) : W(name_);
  }

 private:
  std::u16string name_;
};

BOOL CALLBACK CollectResourceId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context) {
  // Named entries are no part of the package format.
  if (IS_INTRESOURCE(name)) {
    reinterpret_cast<std::vector<std::uint16_t>*>(context)->push_back(
        static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(name)));
  }
  return TRUE;
}

}  // namespace

std::optional<ResourceBytes> Win32Platform::Resource(ResourceType type, std::uint16_t id) noexcept {
  const TypeName type_name(type);
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type_name.Get(type));
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return std::nullopt;
  // A module's resources are mapped with its image: they stay in place until the process ends.
  // The loader takes a resource's place and size from the resource directory as they are, so a
  // damaged package can point them anywhere: outside the image they are not touched.
  const auto start = reinterpret_cast<std::uintptr_t>(LockResource(loaded));
  const DWORD size = SizeofResource(nullptr, found);
  if (start == 0) return size == 0 ? std::optional(ResourceBytes{}) : std::nullopt;
  const auto base = reinterpret_cast<std::uintptr_t>(image_);
  const std::uintptr_t end = base + ImageSize();
  ResourceBytes resource;
  if (start < base || start > end) {
    resource.whole = false;
  } else {
    resource.whole = size <= end - start;
    resource.bytes =
        std::span(reinterpret_cast<const std::uint8_t*>(start), resource.whole ? size : end - start);
  }
  return resource;
}

std::size_t Win32Platform::ImageSize() const {
  // The module's own headers, which the loader has checked before the process could start.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_);
  const auto* headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(image_) + dos->e_lfanew);
  return headers->OptionalHeader.SizeOfImage;
}

std::vector<std::uint16_t> Win32Platform::ResourceIds(ResourceType type) noexcept {
  const TypeName type_name(type);
  std::vector<std::uint16_t> ids;
  // No resource of the type at all is reported as a failure; an empty list says the same.
  EnumResourceNamesW(nullptr, type_name.Get(type), CollectResourceId, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

std::unique_ptr<File> Win32Platform::CreateOutputFile(const std::string& path) noexcept {
  auto file = std::make_unique<Win32File>();
  const auto wide = Wide(path);
  if (!wide || !file->Create(*wide)) return nullptr;
  return file;
}

std::unique_ptr<File> Win32Platform::OpenAppendFile(const std::string& path) noexcept {
  auto file = std::make_unique<Win32File>();
  const auto wide = Wide(path);
  if (!wide || !file->OpenForAppending(*wide)) return nullptr;
  return file;
}

std::string Win32Platform::TempPath() noexcept {
  return SystemText(MAX_PATH + 1, [](DWORD room, wchar_t* buffer) { return GetTempPathW(room, buffer); });
}

std::optional<std::string> Win32Platform::TempPath2() noexcept {
  // Windows 11 and recent updates of 10 only: looked up, not imported.
  const auto get =
      FindSystemFunction<DWORD(WINAPI*)(DWORD, LPWSTR)>(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W");
  if (get == nullptr) return std::nullopt;
  return SystemText(MAX_PATH + 1, [get](DWORD room, wchar_t* buffer) { return get(room, buffer); });
}

std::string Win32Platform::LongPath(const std::string& path) noexcept {
  const auto wide = Wide(path);
  if (!wide) return path;
  std::string long_path = SystemText(MAX_PATH + 1, [&wide](DWORD room, wchar_t* buffer) {
    return GetLongPathNameW(W(*wide), buffer, room);
  });
  return long_path.empty() ? path : long_path;
}

bool Win32Platform::MoveEntry(const std::string& from, const std::string& to) noexcept {
  const auto wide_from = Wide(from);
  const auto wide_to = Wide(to);
  return wide_from && wide_to && MoveFileExW(W(*wide_from), W(*wide_to), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

std::optional<std::uint64_t> Win32Platform::FreeSpace(const std::string& folder) noexcept {
  const auto wide = Wide(folder);
  ULARGE_INTEGER available;
  if (!wide || !GetDiskFreeSpaceExW(W(*wide), &available, nullptr, nullptr)) return std::nullopt;
  return available.QuadPart;
}

bool Win32Platform::MakeDirectory(const std::string& path) noexcept {
  const auto wide = Wide(path);
  return wide && CreateDirectoryW(W(*wide), nullptr) != FALSE;
}

std::unique_ptr<DirSearch> Win32Platform::FindFirst(const std::string& pattern, FindEntry& first) noexcept {
  auto search = std::make_unique<Win32DirSearch>();
  const auto wide = Wide(pattern);
  if (!wide || !search->Open(*wide, first)) return nullptr;
  return search;
}

bool Win32Platform::SetAttributes(const std::string& path, std::uint32_t attributes) noexcept {
  const auto wide = Wide(path);
  return wide && SetFileAttributesW(W(*wide), attributes) != FALSE;
}

bool Win32Platform::RemoveFile(const std::string& path) noexcept {
  const auto wide = Wide(path);
  return wide && DeleteFileW(W(*wide)) != FALSE;
}

bool Win32Platform::RemoveFolder(const std::string& path) noexcept {
  const auto wide = Wide(path);
  if (!wide) return false;
  // Wine's RemoveDirectoryW, given a link to a folder, removes the folder it points to (when
  // empty) and leaves the link. There a link is refused like any entry that cannot be removed, so
  // the removal stops and nothing outside the extraction folder is touched. Windows removes the
  // link itself.
  if (on_wine_) {
    const DWORD attributes = GetFileAttributesW(W(*wide));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  return RemoveDirectoryW(W(*wide)) != FALSE;
}

std::string Win32Platform::NameCaseKey(std::string_view name) noexcept {
  // The file system compares names in UTF-16, in capitals. Turning the capitals back into UTF-8
  // could not merge anything, but the key stays UTF-16: it is only compared.
  auto wide = Wide(name);
  if (!wide || wide->empty() || wide->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::string(name);
  const int length = static_cast<int>(wide->size());
  // File system casing, which LCMapStringW applies unless told to use linguistic rules; in place,
  // as case mapping allows.
  LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, W(*wide), length, W(*wide), length);
  return std::string(reinterpret_cast<const char*>(wide->data()), wide->size() * sizeof(char16_t));
}

std::optional<std::string> Win32Platform::TextFromCodePage(std::string_view bytes,
                                                           unsigned codepage) noexcept {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return std::nullopt;
  const int size = static_cast<int>(bytes.size());
  const int length = MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (length <= 0) return std::nullopt;
  std::u16string wide(static_cast<std::size_t>(length), u'\0');
  if (MultiByteToWideChar(codepage, MB_ERR_INVALID_CHARS, bytes.data(), size, W(wide), length) != length)
    return std::nullopt;
  return Utf8FromUtf16(wide);
}

std::uint32_t Win32Platform::LastError() noexcept { return GetLastError(); }

std::string Win32Platform::ErrorText(std::uint32_t code) noexcept {
  wchar_t buffer[256];
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, buffer, sizeof buffer / sizeof buffer[0], nullptr);
  return Narrow(buffer, length);
}

std::uint32_t Win32Platform::TakeNamedMutex(const std::string& name) noexcept {
  const auto wide = Wide(name);
  instance_guard_.Reset(wide ? CreateMutexW(nullptr, FALSE, W(*wide)) : nullptr);
  return WaitForSingleObject(instance_guard_.Get(), 0);
}

HMODULE Win32Platform::User32() {
  // The search for DLLs is restricted before this runs (RestrictDllSearch), and USER32 is a known
  // DLL besides: it comes from the system folder.
  if (user32_.Get() == nullptr) user32_.Reset(LoadLibraryW(L"user32.dll"));
  return user32_.Get();
}

template <typename Function>
SystemFunction<Function> Win32Platform::User32Function(const char* name) {
  return LoadedFunction<Function>(user32_, L"user32.dll", name);
}

int Win32Platform::ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept {
  // No box is reported as MessageBoxW reports a failure.
  const auto wide_text = Wide(text);
  const auto wide_caption = Wide(caption);
  const auto box = User32Function<decltype(&MessageBoxW)>("MessageBoxW");
  if (box == nullptr || !wide_text || !wide_caption) return 0;
  return box(nullptr, W(*wide_text), W(*wide_caption), style);
}

void Win32Platform::Beep(std::uint32_t type) noexcept {
  const auto beep = User32Function<decltype(&MessageBeep)>("MessageBeep");
  if (beep != nullptr) beep(type);
}

std::unique_ptr<ProgressWindow> Win32Platform::OpenProgressWindow(const std::string& caption) noexcept {
  // From the system folder, as USER32. COMCTL32 comes in the version the manifest asks for, whose
  // progress bar has the system's visual style.
  if (gdi32_.Get() == nullptr) gdi32_.Reset(LoadLibraryW(L"gdi32.dll"));
  if (comctl32_.Get() == nullptr) comctl32_.Reset(LoadLibraryW(L"comctl32.dll"));
  ProgressCalls calls;
  if (!FindProgressCalls(User32(), gdi32_.Get(), comctl32_.Get(), calls)) return nullptr;
  return StartProgressWindow(calls, caption);
}

std::string Win32Platform::ModulePath() noexcept {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD room = sizeof buffer / sizeof buffer[0];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, room);
  return Narrow(buffer, length < room ? length : room - 1);
}

std::string Win32Platform::CommandLine() noexcept {
  const wchar_t* line = GetCommandLineW();
  return line != nullptr ? Narrow(line) : std::string();
}

bool Win32Platform::EqualIgnoreCase(std::string_view a, std::string_view b) noexcept {
  const auto wide_a = Wide(a);
  const auto wide_b = Wide(b);
  if (!wide_a || !wide_b || wide_a->size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      wide_b->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, W(*wide_a), static_cast<int>(wide_a->size()),
                        W(*wide_b), static_cast<int>(wide_b->size())) == CSTR_EQUAL;
}

std::uint32_t Win32Platform::Milliseconds() noexcept { return GetTickCount(); }

unsigned Win32Platform::Processors() noexcept { return ProcessorCount(); }

LocalTime Win32Platform::Now() noexcept {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

void Win32Platform::Exit(std::uint32_t code) { ExitProcess(code); }

std::unique_ptr<Platform> MakeWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace sfx
