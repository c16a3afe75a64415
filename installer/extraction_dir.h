// The private folder under the system's temporary folder that the embedded files are written to.
#pragma once

#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// The security descriptor (SDDL) of the extraction folder: protected, so that it inherits nothing
// from the temporary folder, and passed on to everything in it. Full access for SYSTEM and the
// Administrators group, and for the user's own account only when the token is not elevated: an
// elevated setup program must not load what a process of the user could have put there.
std::string ExtractionFolderSecurity(const TokenFacts& token);

// Temporary folder (GetTempPath2W where the system has it, else GetTempPathW) + "~" + the stub's
// file name, stored in values.ExtractionDir before anything is tested. A link of that name is refused; any
// other entry of that name, folder or file, is removed as RemoveDirTree removes entries, and "The extraction
// folder cannot be emptied: <path>", a line feed and the system error text are raised when that fails. Then
// the folder is made anew with ExtractionFolderSecurity; a failure there raises the bare system error text,
// and a token that cannot be read "The account of this process cannot be read: " and the system error text.
void MakeExtractionDir(Platform& platform, ProcessValues& values);

// An entry, folder or file, stands under path.
bool PathExists(Platform& platform, const std::string& path);

// Removes the folder and everything below it, depth first, in listing order. Links are removed
// themselves and never descended into. Raises "DeleteFile: ..." or "RemoveDir: ..." at the first
// entry that cannot go. An empty path beeps three times and removes nothing.
void RemoveDirTree(Platform& platform, const std::string& path);

}  // namespace sfx
