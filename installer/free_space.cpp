#include "installer/free_space.h"

#include <limits>

#include "package/path.h"
#include "package/resources.h"
#include "platform/exception.h"

namespace sfx {

namespace {

constexpr std::uint64_t kMegabyte = 1 << 20;

}  // namespace

std::string FreeSpaceMessage(const std::string& path, std::uint64_t needed, std::uint64_t free) {
  return "Not enough free space in " + path + ": " +
         DecimalText(needed / kMegabyte + (needed % kMegabyte != 0)) + " MB needed, " +
         DecimalText(free / kMegabyte) + " MB free";
}

void CheckFreeSpace(Platform& platform, const ProcessValues& values) {
  if (!values.Table) return;
  std::uint64_t needed = 0;
  for (const TableEntry& entry : values.Table->entries) {
    // The table's sizes are bounded (FindTableMisfit), but a sum must not wrap whatever they are.
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    needed = entry.size > kMost - needed ? kMost : needed + entry.size;
  }
  const std::string temp = platform.TempPath();
  if (temp.empty()) return;
  const std::optional<std::uint64_t> free = platform.FreeSpace(temp);
  if (free && *free < needed) throw Exception(FreeSpaceMessage(FileDirectory(temp), needed, *free));
}

}  // namespace sfx
