// Whole files of the host: read at once, and written so that a failure never leaves half a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

namespace sfx::pack {

// The bytes of a regular file. Raises "<path>: <why>" when it cannot be read, and
// "<path>: larger than <limit_name>" when it holds more than max_size bytes.
std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path,
                                   std::uint64_t max_size = std::numeric_limits<std::uint64_t>::max(),
                                   std::string_view limit_name = {});

// Writes a new file under a temporary name beside path and renames it into place; on a failure
// the temporary file is removed and whatever stood at path is left as it was.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace sfx::pack
