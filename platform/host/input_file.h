// A file that a command reads: opened without blocking, refused unless it is a regular file, and
// mapped rather than read, so that a package or an input of any size costs only the pages in use.
// A file that the address space cannot hold in one piece (a package of gigabytes in the 32-bit
// sfxpack.exe) is mapped in windows instead: parts of it, as they are asked for.
// platform/host implements it on POSIX, platform/winhost on Win32, input_windows.cpp the windows.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/host/spin_lock.h"

namespace sfx::host {

// Which file a path leads to, whatever its spelling and links.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what path leads to now, following links; false when nothing is there.
bool IdentityOf(const std::string& path, FileIdentity& identity);

// When a file is read in windows, and how much of it stays mapped.
struct MappingLimits {
  // A larger file is read in windows; so is one that cannot be mapped in one piece.
  std::uint64_t whole = std::numeric_limits<std::uint64_t>::max();
  // The windows mapped last are kept while together they hold at most this many bytes.
  std::uint64_t kept = 256 << 20;
  // A window holds at least this many bytes (where the file has them), so that the small parts a
  // reader asks for one after another (a package's headers and tables) share one.
  std::uint64_t window = 16 << 20;
};

class InputFile {
 public:
  // Raises "<path>: <the system's reason>" when it cannot be opened or mapped and
  // "<path>: not a regular file" for a folder, a FIFO, a device or a socket; path is named as given.
  explicit InputFile(std::string path, MappingLimits limits = {});
  // The regular file already open as handle (a descriptor or a HANDLE, which stays the caller's),
  // named path in messages.
  InputFile(std::string path, std::intptr_t handle);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  std::uint64_t Size() const { return size_; }
  // Whether the file is mapped in one piece.
  bool Whole() const { return windows_ == nullptr; }
  // The whole file; raises "<path>: <size> bytes, more than <program> can map at once" for one
  // read in windows.
  std::span<const std::uint8_t> Bytes() const;
  // The bytes [offset, offset + size), which must lie in the file. For a file read in windows, a
  // window mapped for them, or one already mapped that holds them: they stay mapped until windows
  // of more than MappingLimits::kept bytes have been asked for after them, so use them before
  // asking for much more. Raises as Bytes when the part cannot be mapped even alone.
  std::span<const std::uint8_t> Part(std::uint64_t offset, std::uint64_t size) const;
  const FileIdentity& Identity() const { return identity_; }
  // The last modification, as a FILETIME.
  std::uint64_t ModifiedFiletime() const { return modified_; }

  // Drops the pages of the mapping that lie wholly inside part (all of it by default) from the
  // process's memory, where the system can; they are read from the file again if touched again.
  // Parts outside the mapping are ignored.
  void Release(std::span<const std::uint8_t> part) const;
  void Release() const;
  // True when bytes lie inside the mapping (of a file read in windows: inside one window).
  bool Holds(std::span<const std::uint8_t> bytes) const;

  class Windows;

 private:
  // Maps the regular file open as handle (a copy of it, for a file read in windows); raises as the
  // constructor.
  void Map(std::intptr_t handle, const MappingLimits& limits);
  [[noreturn]] void FailTooLarge(std::uint64_t size) const;

  std::string path_;
  const std::uint8_t* data_ = nullptr;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
  std::uint64_t modified_ = 0;
  std::unique_ptr<Windows> windows_;
};

// The mapped windows of a file read in windows; the platforms map and unmap them.
class InputFile::Windows {
 public:
  // handle is the platform's own (a descriptor, or a file mapping's HANDLE), closed by Close.
  Windows(std::string path, std::intptr_t handle, std::uint64_t size, const MappingLimits& limits);
  ~Windows();
  Windows(const Windows&) = delete;
  Windows& operator=(const Windows&) = delete;

  std::span<const std::uint8_t> Part(std::uint64_t offset, std::uint64_t size);
  bool Holds(std::span<const std::uint8_t> bytes) const;
  // Every window's part of bytes, or every window's bytes.
  void Release(std::span<const std::uint8_t> bytes) const;
  void Release() const;

  // Raises "<path>: <size> bytes, more than <this program> can map at once".
  [[noreturn]] static void TooLarge(const std::string& path, std::uint64_t size);

 private:
  struct View {
    std::uint64_t offset = 0;
    std::size_t size = 0;
    const std::uint8_t* data = nullptr;
  };
  // Platform parts: the view of [offset, offset + size), offset a multiple of Granularity(), or
  // null when the address space has no room for it (any other failure raises); and their undoing.
  const std::uint8_t* MapView(std::uint64_t offset, std::size_t size) const;
  void UnmapView(const View& view) const;
  void DropPages(std::span<const std::uint8_t> bytes) const;
  static std::uint64_t Granularity();
  void Close();
  void Unmap(std::size_t index);

  std::string path_;
  std::intptr_t handle_;
  std::uint64_t size_;
  std::uint64_t kept_;
  std::uint64_t window_;
  std::vector<View> views_;  // the one asked for last at the back
  std::uint64_t mapped_ = 0;
  mutable SpinLock lock_;
};

}  // namespace sfx::host
