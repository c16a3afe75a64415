// Which stored names may be written below the extraction folder: none that could leave it, and
// none that Windows cannot write faithfully.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfx {

// The name as UTF-8 (a stored name decoded by its code page). False for an empty name, a name that
// begins with "\" or "/", a name holding ":", and a name with a part (split at "\" or "/") that is
// empty, that ends in a dot or a blank (Windows drops those, so "a." would be written as "a"), or
// that is a device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9, LPT0 to LPT9 and
// COM¹, COM², COM³, LPT¹, LPT², LPT³ in any ASCII letter case, alone or followed by blanks, dots
// or an extension ("nul.txt", "Aux .x"). Any other name is used as it is.
bool IsSafeEntryName(std::string_view name);

// "Invalid file name in package: <name>".
std::string InvalidEntryNameMessage(std::string_view name);

// Raises InvalidEntryNameMessage unless IsSafeEntryName.
void CheckEntryName(std::string_view name);

// The first two names of the list, in list order, that differ yet share their key (keys[i] is the
// key of names[i]): files that would overwrite each other. Names equal byte for byte are no such
// pair.
std::optional<std::pair<std::string, std::string>> FindKeyClash(std::span<const std::string> names,
                                                                std::span<const std::string> keys);

// Raises "Two files in the package have the same name: <first> and <second>" for such a pair.
void CheckNoKeyClash(std::span<const std::string> names, std::span<const std::string> keys);

// The same with the keys made by key, a callable taking a std::string_view and returning the text
// that two names share exactly when the file system takes them for one name.
template <typename CaseKey>
std::vector<std::string> CaseKeys(std::span<const std::string> names, const CaseKey& key) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(key(std::string_view(name)));
  return keys;
}

template <typename CaseKey>
std::optional<std::pair<std::string, std::string>> FindCaseClash(std::span<const std::string> names,
                                                                 const CaseKey& key) {
  return FindKeyClash(names, CaseKeys(names, key));
}

template <typename CaseKey>
void CheckNoCaseClash(std::span<const std::string> names, const CaseKey& key) {
  CheckNoKeyClash(names, CaseKeys(names, key));
}

// The name with "\\" between all its parts.
std::string WithBackslashes(std::string_view name);

// The first of names, in list order, whose key (keys[i] is the key of names[i]) is one of folders.
std::optional<std::string> FirstNameAmong(std::span<const std::string> names,
                                          std::span<const std::string> keys,
                                          std::vector<std::string> folders);

// The first name, in list order, that another name needs as a folder ("a" beside "a\\b.txt", also
// when the two differ in letter case or separator), keyed as CaseKeys does: that file would stand
// where the folder has to be made.
template <typename CaseKey>
std::optional<std::string> FindFileNeededAsFolder(std::span<const std::string> names, const CaseKey& key) {
  std::vector<std::string> keys;
  keys.reserve(names.size());
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    const std::string path = WithBackslashes(name);
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
      folders.push_back(key(std::string_view(path).substr(0, at)));
    keys.push_back(key(std::string_view(path)));
  }
  return FirstNameAmong(names, keys, std::move(folders));
}

}  // namespace sfx
