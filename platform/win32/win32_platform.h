// Platform on the Win32 wide functions, for the stub running on Windows: the UTF-8 of the portable
// code becomes UTF-16 here and nowhere else.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/system.h"
#include "platform/unicode.h"
#include "platform/win32/system_function.h"

namespace sfx {

// Closes a kernel handle once, when the owner goes.
class HandleOwner {
 public:
  HandleOwner() = default;
  explicit HandleOwner(HANDLE handle) : handle_(handle) {}
  ~HandleOwner() { Reset(); }
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;

  HANDLE Get() const { return handle_; }
  void Reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// Frees a module that was loaded by name, once, when the owner goes.
class ModuleOwner {
 public:
  ModuleOwner() = default;
  ~ModuleOwner() { Reset(); }
  ModuleOwner(const ModuleOwner&) = delete;
  ModuleOwner& operator=(const ModuleOwner&) = delete;

  HMODULE Get() const { return module_; }
  void Reset(HMODULE module = nullptr) {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = module;
  }

 private:
  HMODULE module_ = nullptr;
};

class Win32Platform final : public Platform {
 public:
  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) noexcept override;
  std::vector<std::uint16_t> ResourceIds(ResourceType type) noexcept override;

  std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept override;
  std::unique_ptr<File> OpenAppendFile(const std::string& path) noexcept override;
  std::string TempPath() noexcept override;
  std::optional<std::string> TempPath2() noexcept override;
  std::string LongPath(const std::string& path) noexcept override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) noexcept override;
  bool MakeDirectory(const std::string& path) noexcept override;
  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept override;
  bool MoveEntry(const std::string& from, const std::string& to) noexcept override;
  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) noexcept override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) noexcept override;
  bool RemoveFile(const std::string& path) noexcept override;
  bool RemoveFolder(const std::string& path) noexcept override;
  std::string NameCaseKey(std::string_view name) noexcept override;
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) noexcept override;

  std::uint32_t LastError() noexcept override;
  std::string ErrorText(std::uint32_t code) noexcept override;

  std::unique_ptr<Job> MakeJob() noexcept override;
  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& command_line,
                                        const std::string& current_folder, Job* job) noexcept override;
  std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                         const std::string& folder) noexcept override;
  std::optional<TokenFacts> Token() noexcept override;
  std::uint32_t TakeNamedMutex(const std::string& name) noexcept override;

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override;
  void Beep(std::uint32_t type) noexcept override;
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept override;

  std::string ModulePath() noexcept override;
  std::string CommandLine() noexcept override;
  LocalTime Now() noexcept override;
  bool EqualIgnoreCase(std::string_view a, std::string_view b) noexcept override;
  std::uint32_t Milliseconds() noexcept override;
  unsigned Processors() noexcept override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 private:
  // A function of a system DLL that the stub loads from the system folder when it first needs it
  // rather than importing it; null when the DLL or function is missing.
  template <typename Function>
  static SystemFunction<Function> LoadedFunction(ModuleOwner& module, const wchar_t* dll, const char* name);
  // A function of USER32, null when USER32 cannot be loaded. It is loaded only for the first box
  // or beep, not imported: under Wine a process that imports it starts some 40 ms later, and most
  // runs show no box at all.
  template <typename Function>
  SystemFunction<Function> User32Function(const char* name);
  // USER32, loaded on the first call; null when it cannot be loaded.
  HMODULE User32();

  // The mapped image's length, from its headers.
  std::size_t ImageSize() const;

  // The running module, whose image holds its resources.
  const HMODULE image_ = GetModuleHandleW(nullptr);
  // Wine's ntdll exports its version; Windows' does not.
  const bool on_wine_ = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  // Held, never released, until the process ends: the process ends through ExitProcess, so this
  // owner's destructor does not run before then.
  HandleOwner instance_guard_;
  ModuleOwner user32_;
  // The security functions, for the extraction folder's descriptor; only needed when it is made.
  ModuleOwner advapi32_;
  // ShellExecuteExW, only needed when a setup program asks for elevation.
  ModuleOwner shell32_;
  // Loaded for the progress window, like USER32, on the thread that opens it.
  ModuleOwner gdi32_;
  ModuleOwner comctl32_;
};

}  // namespace sfx

namespace sfx {

template <typename Function>
SystemFunction<Function> Win32Platform::LoadedFunction(ModuleOwner& module, const wchar_t* dll,
                                                       const char* name) {
  // The search for DLLs is restricted before this runs (RestrictDllSearch): the DLL comes from the
  // system folder.
  if (module.Get() == nullptr) module.Reset(LoadLibraryW(dll));
  return FindSystemFunction<Function>(module.Get(), name);
}

// A path or text for a wide call. Every path the portable code makes is UTF-8 (from the system, or
// from names decoded from the package), so a failure means a broken invariant; it is reported as
// an invalid name.
inline std::optional<std::u16string> Wide(std::string_view text) {
  auto utf16 = Utf16FromUtf8(text);
  if (!utf16) SetLastError(ERROR_INVALID_NAME);
  return utf16;
}

// A write of count (at least 0) bytes at an offset of a handle opened for synchronous use: the offset goes in
// the OVERLAPPED structure, which leaves the handle's own position to the thread that uses it.
inline std::int32_t WriteAtOffset(HANDLE handle, std::uint64_t offset, const void* buffer,
                                  std::int32_t count) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD done = 0;
  if (!WriteFile(handle, buffer, static_cast<DWORD>(count), &done, &at)) return 0;
  return static_cast<std::int32_t>(done);
}

// The UTF-16 of the portable code as the wide calls take it: the same units under another name.
inline LPCWSTR W(const std::u16string& text) { return reinterpret_cast<LPCWSTR>(text.c_str()); }
inline LPWSTR W(std::u16string& text) { return reinterpret_cast<LPWSTR>(text.data()); }

inline std::string Narrow(const wchar_t* text, std::size_t length) {
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

inline std::string Narrow(const wchar_t* text) {
  return Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

// The text of a call that fills a buffer of wide characters and returns the length, or the room it
// needs when the buffer is too small.
template <typename Call>
std::string SystemText(std::size_t room, const Call& call) {
  std::u16string buffer(room, u'\0');
  DWORD length = call(static_cast<DWORD>(buffer.size()), W(buffer));
  if (length > buffer.size()) {
    // The result is the room needed, terminating NUL included.
    buffer = std::u16string(length, u'\0');
    length = call(length, W(buffer));
  }
  return Utf8FromUtf16(std::u16string_view(buffer.data(), length <= buffer.size() ? length : 0));
}

}  // namespace sfx
