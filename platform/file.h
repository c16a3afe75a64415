// An open file, closed when the object goes. Implemented over Win32 handles and over POSIX
// descriptors; tests use in-memory versions.
#pragma once

#include <cstdint>

namespace sfx {

enum class SeekOrigin { Begin, Current, End };

class File {
 public:
  virtual ~File() = default;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Return how many bytes moved (fewer, or 0, on failure or at the end).
  virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
  virtual std::int32_t Write(const void* buffer, std::int32_t count) = 0;
  // Writes at offset, leaving the position where it is; several threads may write parts of one
  // file at once this way.
  virtual std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) = 0;
  // Returns the new position, or -1 (the position unchanged) when the system refuses it, as it
  // refuses one before the start.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  // Creation, last access and last write time, each a FILETIME. Returns false on failure.
  virtual bool SetTimes(std::uint64_t creation, std::uint64_t access, std::uint64_t write) = 0;
};

}  // namespace sfx
