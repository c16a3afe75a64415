#include "platform/winhost/winhost.h"

#include "platform/win32/win32_platform.h"

namespace sfx::winhost {

namespace {

class HandleFile final : public File {
 public:
  explicit HandleFile(HANDLE handle) : handle_(handle) {}

  // One ReadFile may give fewer bytes than asked, as on a pipe, so it is repeated until count is
  // reached. An error and the end of the file both end the loop, so a short total does not tell
  // them apart.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    std::int32_t total = 0;
    while (total < count) {
      DWORD done = 0;
      if (!ReadFile(handle_.Get(), static_cast<char*>(buffer) + total, static_cast<DWORD>(count - total),
                    &done, nullptr) ||
          done == 0)
        break;
      total += static_cast<std::int32_t>(done);
    }
    return total;
  }

  std::int32_t Write(const void* buffer, std::int32_t count) override {
    std::int32_t total = 0;
    while (total < count) {
      DWORD done = 0;
      if (!WriteFile(handle_.Get(), static_cast<const char*>(buffer) + total,
                     static_cast<DWORD>(count - total), &done, nullptr) ||
          done == 0)
        break;
      total += static_cast<std::int32_t>(done);
    }
    return total;
  }

  std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
    std::int32_t total = 0;
    while (total < count) {
      const std::int32_t done = WriteAtOffset(handle_.Get(), offset + static_cast<std::uint64_t>(total),
                                              static_cast<const char*>(buffer) + total, count - total);
      if (done == 0) break;
      total += done;
    }
    return total;
  }

  // The cast relies on SeekOrigin having the values of FILE_BEGIN, FILE_CURRENT and FILE_END.
  // Returns the new position from the start of the file, or -1 on failure.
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
  // Splits the 64-bit value into halves: 0x0123456789ABCDEF gives low 0x89ABCDEF and high
  // 0x01234567.
  static FILETIME ToFileTime(std::uint64_t value) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
  }

  HandleOwner handle_;
};

}  // namespace

std::wstring Wide(std::string_view utf8) {
  // The conversion call fails on a length of 0, so empty text is answered here.
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string SystemText(DWORD code) {
  wchar_t buffer[512];
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  std::string text = n == 0 ? "error " + std::to_string(code) : Utf8(std::wstring_view(buffer, n));
  // Without the cast, UTF-8 bytes from 0x80 up could count as negative and be cut off as if they
  // were blanks.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

std::unique_ptr<File> AdoptHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
  try {
    return std::make_unique<HandleFile>(handle);
  } catch (...) {
    // No HandleFile took the handle, so it is closed here before the exception goes on.
    CloseHandle(handle);
    throw;
  }
}

}  // namespace sfx::winhost
