/*
 * Reads a whole regular file into memory, with an optional size limit, and passes atomic writes on
 * to the host layer with the path as UTF-8.
 */
#include "tools/sfxpack/host_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadFile(const fs::path& path, std::uint64_t max_size,
                                   std::string_view limit_name) {
  const std::string name = host::Utf8Of(path);
  // Opened at the end, so that tellg below gives the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Exception(name + ": " + std::strerror(errno));
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw Exception(name + ": not a regular file");
  const std::streamoff size = in.tellg();
  if (size < 0) throw Exception(name + ": cannot tell its size");
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(size) > max_size)
    throw Exception(name + ": larger than " + std::string(limit_name));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // Back to the start, since the stream was opened at its end; an empty file then reads zero bytes
  // and succeeds.
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Exception(name + ": read error");
  return bytes;
}

void WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes) {
  host::WriteFileAtomically(host::Utf8Of(path), bytes);
}

}  // namespace sfx::pack
