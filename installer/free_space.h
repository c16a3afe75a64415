// Enough room first: a package that says how large its files are is not begun on a volume that
// cannot hold them.
#pragma once

#include <cstdint>
#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// "Not enough free space in PATH: N MB needed, M MB free", N rounded up and M down (1 MB is
// 1,048,576 bytes).
std::string FreeSpaceMessage(const std::string& path, std::uint64_t needed, std::uint64_t free);

// With a content table: raises FreeSpaceMessage, PATH the temporary folder, when its volume has
// fewer bytes free for this user than the table's files add up to. Nothing is checked without a
// table, without a temporary folder, or when the system cannot tell the free space.
void CheckFreeSpace(Platform& platform, const ProcessValues& values);

}  // namespace sfx
