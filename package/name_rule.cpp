#include "package/name_rule.h"

#include "platform/exception.h"

namespace sfx {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "", ".", "..", ". ." and the like all resolve to this folder or a parent on Windows.
bool IsSafeComponent(std::string_view part) { return part.find_first_not_of(". ") != std::string_view::npos; }

}  // namespace

bool IsSafeEntryName(std::string_view name) {
  if (name.empty() || IsSeparator(name.front())) return false;
  if (name.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || IsSeparator(name[i])) {
      if (!IsSafeComponent(name.substr(start, i - start))) return false;
      start = i + 1;
    }
  }
  return true;
}

std::string InvalidEntryNameMessage(std::string_view name) {
  return "Invalid file name in package: " + std::string(name);
}

void CheckEntryName(std::string_view name) {
  if (!IsSafeEntryName(name)) throw Exception(InvalidEntryNameMessage(name));
}

}  // namespace sfx
