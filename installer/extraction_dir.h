// The private folder under the system's temporary folder that the embedded files are written to.
#pragma once

#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// Temporary folder + "~" + the stub's file name, stored in values.ExtractionDir before anything is
// tested. A link of that name is refused; any other entry of that name, folder or file, is removed
// as RemoveDirTree removes entries, and "The extraction folder cannot be emptied: <path>", a line
// feed and the system error text are raised when that fails. Then the folder is made anew; a
// failure there raises the bare system error text.
void MakeExtractionDir(Platform& platform, ProcessValues& values);

// An entry, folder or file, stands under path.
bool PathExists(Platform& platform, const std::string& path);

// Removes the folder and everything below it, depth first, in listing order. Links are removed
// themselves and never descended into. Raises "DeleteFile: ..." or "RemoveDir: ..." at the first
// entry that cannot go. An empty path beeps three times and removes nothing.
void RemoveDirTree(Platform& platform, const std::string& path);

}  // namespace sfx
