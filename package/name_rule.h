// Which stored names may be written below the extraction folder: none that could leave it, and
// none that Windows cannot write faithfully.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace sfx {

// False for an empty name, a name that begins with "\" or "/", a name holding ":", and a name with
// a part (split at "\" or "/") that is empty, that ends in a dot or a blank (Windows drops those,
// so "a." would be written as "a"), or that is a device name: CON, PRN, AUX, NUL, COM1 to COM9 or
// LPT1 to LPT9 in any letter case, alone or followed by blanks, dots or an extension ("nul.txt",
// "Aux .x"). Any other name is used byte for byte.
bool IsSafeEntryName(std::string_view name);

// "Invalid file name in package: <name>".
std::string InvalidEntryNameMessage(std::string_view name);

// Raises InvalidEntryNameMessage unless IsSafeEntryName.
void CheckEntryName(std::string_view name);

// A text that two names share exactly when the file system takes them for one name.
using CaseKey = std::function<std::string(std::string_view)>;

// The first two names of the list, in list order, that differ yet share their key: files that
// would overwrite each other. Names equal byte for byte are no such pair.
std::optional<std::pair<std::string, std::string>> FindCaseClash(std::span<const std::string> names,
                                                                 const CaseKey& key);

// Raises "Two files in the package have the same name: <first> and <second>" for such a pair.
void CheckNoCaseClash(std::span<const std::string> names, const CaseKey& key);

}  // namespace sfx
