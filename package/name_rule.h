// Which stored names may be written below the extraction folder: none that could leave it.
#pragma once

#include <string>
#include <string_view>

namespace sfx {

// False for an empty name, a name that begins with "\" or "/", a name holding ":", and a name with
// a part (split at "\" or "/") that is empty or made only of dots and blanks. Any other name is
// used byte for byte.
bool IsSafeEntryName(std::string_view name);

// "Invalid file name in package: <name>".
std::string InvalidEntryNameMessage(std::string_view name);

// Raises InvalidEntryNameMessage unless IsSafeEntryName.
void CheckEntryName(std::string_view name);

}  // namespace sfx
