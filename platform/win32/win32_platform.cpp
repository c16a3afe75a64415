#include "platform/win32/win32_platform.h"

#include <limits>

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
  bool Create(const std::string& path) {
    handle_.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return handle_.Get() != INVALID_HANDLE_VALUE;
  }

  // Every write goes to the end, also when another process appends meanwhile.
  bool OpenForAppending(const std::string& path) {
    handle_.Reset(CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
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

  bool Open(const std::string& pattern, FindEntry& first) {
    WIN32_FIND_DATAA data;
    handle_ = FindFirstFileA(pattern.c_str(), &data);
    if (handle_ == INVALID_HANDLE_VALUE) return false;
    Fill(data, first);
    return true;
  }

  bool Next(FindEntry& entry) override {
    WIN32_FIND_DATAA data;
    if (!FindNextFileA(handle_, &data)) return false;
    Fill(data, entry);
    return true;
  }

 private:
  static void Fill(const WIN32_FIND_DATAA& data, FindEntry& entry) {
    entry.name = data.cFileName;
    entry.attributes = data.dwFileAttributes;
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// A resource type is either a number or a NUL-terminated name.
class TypeName {
 public:
  explicit TypeName(const ResourceType& type) : name_(type.name) {}
  LPCSTR Get(const ResourceType& type) const {
    return type.name.empty() ? MAKEINTRESOURCEA(type.id) : name_.c_str();
  }

 private:
  std::string name_;
};

BOOL CALLBACK CollectResourceId(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
  // Named entries are no part of the package format.
  if (IS_INTRESOURCE(name)) {
    reinterpret_cast<std::vector<std::uint16_t>*>(context)->push_back(
        static_cast<std::uint16_t>(reinterpret_cast<ULONG_PTR>(name)));
  }
  return TRUE;
}

}  // namespace

std::optional<std::span<const std::uint8_t>> Win32Platform::Resource(ResourceType type, std::uint16_t id) {
  const TypeName type_name(type);
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type_name.Get(type));
  if (found == nullptr) return std::nullopt;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (loaded == nullptr) return std::nullopt;
  // A module's resources are mapped with its image: they stay in place until the process ends.
  const void* bytes = LockResource(loaded);
  const DWORD size = SizeofResource(nullptr, found);
  if (bytes == nullptr && size != 0) return std::nullopt;
  return std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(bytes), size);
}

std::vector<std::uint16_t> Win32Platform::ResourceIds(ResourceType type) {
  const TypeName type_name(type);
  std::vector<std::uint16_t> ids;
  // No resource of the type at all is reported as a failure; an empty list says the same.
  EnumResourceNamesA(nullptr, type_name.Get(type), CollectResourceId, reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

std::unique_ptr<File> Win32Platform::CreateOutputFile(const std::string& path) {
  auto file = std::make_unique<Win32File>();
  if (!file->Create(path)) return nullptr;
  return file;
}

std::unique_ptr<File> Win32Platform::OpenAppendFile(const std::string& path) {
  auto file = std::make_unique<Win32File>();
  if (!file->OpenForAppending(path)) return nullptr;
  return file;
}

namespace {

// A temporary folder through GetTempPathW or GetTempPath2W, which take the same arguments.
std::string TempPathFrom(DWORD(WINAPI* get)(DWORD, LPWSTR)) {
  std::wstring path(MAX_PATH + 1, L'\0');
  DWORD length = get(static_cast<DWORD>(path.size()), path.data());
  if (length > path.size()) {
    // The result is the room needed, terminating NUL included.
    path.assign(length, L'\0');
    length = get(length, path.data());
  }
  path.resize(length <= path.size() ? length : 0);
  return Utf8(path);
}

}  // namespace

std::optional<std::string> Win32Platform::TempPath2() {
  // Windows 11 and recent updates of 10 only: looked up, not imported.
  const auto get = reinterpret_cast<DWORD(WINAPI*)(DWORD, LPWSTR)>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
  if (get == nullptr) return std::nullopt;
  return TempPathFrom(get);
}

std::string Win32Platform::LongPath(const std::string& path) {
  const std::wstring wide = Wide(path);
  const DWORD length = GetLongPathNameW(wide.c_str(), nullptr, 0);
  if (length == 0) return path;
  std::wstring long_path(length, L'\0');
  const DWORD written = GetLongPathNameW(wide.c_str(), long_path.data(), length);
  if (written == 0 || written >= length) return path;
  long_path.resize(written);
  return Utf8(long_path);
}

bool Win32Platform::MoveEntry(const std::string& from, const std::string& to) {
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), 0) != FALSE;
}

std::string Win32Platform::TempPath() { return TempPathFrom(GetTempPathW); }

bool Win32Platform::MakeDirectory(const std::string& path) {
  return CreateDirectoryA(path.c_str(), nullptr) != FALSE;
}

std::unique_ptr<DirSearch> Win32Platform::FindFirst(const std::string& pattern, FindEntry& first) {
  auto search = std::make_unique<Win32DirSearch>();
  if (!search->Open(pattern, first)) return nullptr;
  return search;
}

bool Win32Platform::SetAttributes(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) != FALSE;
}

bool Win32Platform::RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != FALSE; }

bool Win32Platform::RemoveFolder(const std::string& path) {
  // Wine's RemoveDirectoryA, given a link to a folder, removes the folder it points to (when
  // empty) and leaves the link. There a link is refused like any entry that cannot be removed, so
  // the removal stops and nothing outside the extraction folder is touched. Windows removes the
  // link itself.
  if (on_wine_) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  return RemoveDirectoryA(path.c_str()) != FALSE;
}

std::string Win32Platform::NameCaseKey(std::string_view name) {
  // The file system compares names in UTF-16, made from the system's code page, in capitals: the
  // code page's accented letters fold as ASCII ones do. Turning the capitals back into the code
  // page could merge letters it lacks, so the key stays UTF-16.
  if (name.empty() || name.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::string(name);
  const int size = static_cast<int>(name.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (length <= 0) return std::string(name);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), length);
  // File system casing, which LCMapStringW applies unless told to use linguistic rules; in place,
  // as case mapping allows.
  LCMapStringW(LOCALE_USER_DEFAULT, LCMAP_UPPERCASE, wide.data(), length, wide.data(), length);
  return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

std::uint32_t Win32Platform::LastError() { return GetLastError(); }

std::string Win32Platform::ErrorText(std::uint32_t code) {
  char buffer[256];
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

std::uint32_t Win32Platform::TakeNamedMutex(const std::string& name) {
  instance_guard_.Reset(CreateMutexA(nullptr, FALSE, name.c_str()));
  return WaitForSingleObject(instance_guard_.Get(), 0);
}

template <typename Function>
Function Win32Platform::User32Function(const char* name) {
  return LoadedFunction<Function>(user32_, L"user32.dll", name);
}

int Win32Platform::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  // No box is reported as MessageBoxA reports a failure.
  const auto box = User32Function<decltype(&MessageBoxA)>("MessageBoxA");
  return box != nullptr ? box(nullptr, text.c_str(), caption.c_str(), style) : 0;
}

void Win32Platform::Beep(std::uint32_t type) {
  const auto beep = User32Function<decltype(&MessageBeep)>("MessageBeep");
  if (beep != nullptr) beep(type);
}

std::string Win32Platform::ModulePath() {
  char buffer[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return std::string(buffer, length < sizeof buffer ? length : sizeof buffer - 1);
}

std::string Win32Platform::CommandLine() {
  const char* line = GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

bool Win32Platform::EqualIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      b.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()), b.data(),
                        static_cast<int>(b.size())) == CSTR_EQUAL;
}

LocalTime Win32Platform::Now() {
  SYSTEMTIME time;
  GetLocalTime(&time);
  return {time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds};
}

void Win32Platform::Exit(std::uint32_t code) { ExitProcess(code); }

std::unique_ptr<Platform> MakeWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace sfx
