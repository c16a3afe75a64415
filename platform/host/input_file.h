// A file that a command reads: opened without blocking, refused unless it is a regular file, and
// mapped rather than read, so that a package or an input of any size costs only the pages in use.
// platform/host implements it on POSIX, platform/winhost on Win32.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sfx::host {

// Which file a path leads to, whatever its spelling and links.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what path leads to now, following links; false when nothing is there.
bool IdentityOf(const std::string& path, FileIdentity& identity);

class InputFile {
 public:
  // Raises "<path>: <the system's reason>" when it cannot be opened or mapped and
  // "<path>: not a regular file" for a folder, a FIFO, a device or a socket; path is named as given.
  explicit InputFile(std::string path);
  // The regular file already open as handle (a descriptor or a HANDLE, which stays the caller's),
  // named path in messages.
  InputFile(std::string path, std::intptr_t handle);
  ~InputFile();
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& Path() const { return path_; }
  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }
  const FileIdentity& Identity() const { return identity_; }
  // The last modification, as a FILETIME.
  std::uint64_t ModifiedFiletime() const { return modified_; }

  // Drops the pages of the mapping that lie wholly inside part (all of it by default) from the
  // process's memory, where the system can; they are read from the file again if touched again.
  // Parts outside the mapping are ignored.
  void Release(std::span<const std::uint8_t> part) const;
  void Release() const { Release(Bytes()); }
  // True when bytes lie inside the mapping.
  bool Holds(std::span<const std::uint8_t> bytes) const;

 private:
  // Maps the regular file open as handle; raises as the constructor.
  void Map(std::intptr_t handle);

  std::string path_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  FileIdentity identity_;
  std::uint64_t modified_ = 0;
};

}  // namespace sfx::host
