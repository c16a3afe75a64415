// What would make extracting a package fail or lose a file, found without writing anything: list
// reports it, and extract refuses the package before it writes, so that list finds a package
// clean exactly when extract into an empty folder succeeds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/package_reader.h"

namespace sfx::pack {

// Windows refuses a path of MAX_PATH (260) characters or more, its NUL counted; the shortest
// extraction folder the stub can have, "C:\~a\" (a stub named "a", the temporary folder C:\),
// takes 6 of them. A longer name can be written on no Windows system.
inline constexpr std::size_t kMaxNameLength = 260 - 1 - 6;
// The longest file name part that host file systems take, in bytes.
inline constexpr std::size_t kMaxHostPartLength = 255;

// The code page the stub reads the package's names and texts with: its content table's, or,
// for a package without a readable one, fallback (the stub takes the system's ANSI code page).
// Raises when the table names a code page this tool cannot read.
CodePage CodePageOf(const Package& package, const CodePage& fallback);

// The package's own problems (package.problems) and those of its names, sizes and paths, in
// UTF-8. Does not decompress the setup program: extract finds a damaged one while writing it, and
// list checks it apart.
std::vector<std::string> CheckPackage(const Package& package, const CodePage& codepage);

// Why Windows cannot write a stored name (in the package's code page) as it is, besides what the
// shared name rule refuses: a length past MAX_PATH, a "/" (a separator to Windows, for which the
// stub makes no folder), or a character that no Windows file name may hold (a control character,
// < > " | ? *; the stub's folder lookup takes * and ? for wildcards). Empty when there is none;
// otherwise it reads on from "the name NAME".
std::string WindowsNameProblem(std::string_view name);

// The stored name of one entry in UTF-8, shortened for a message when it is very long.
std::string NameForMessage(const PackageEntry& entry, const CodePage& codepage);

}  // namespace sfx::pack
