#include "package/name_rule.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/exception.h"

namespace sfx {

namespace {

constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
// Followed by one digit: 0 to 9, or superscript one, two or three (U+00B9, U+00B2, U+00B3), which
// Windows opens as the same devices.
constexpr std::array<std::string_view, 2> kNumberedDevices = {"COM", "LPT"};
constexpr std::array<std::string_view, 13> kDeviceDigits = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualsAsciiUpper(std::string_view text, std::string_view upper) {
  return std::equal(text.begin(), text.end(), upper.begin(), upper.end(),
                    [](char a, char b) { return AsciiUpper(a) == b; });
}

// The system opens the device whatever follows its name after a dot or blanks.
bool IsDeviceName(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const auto is = [](std::string_view text) {
    return [text](std::string_view device) { return EqualsAsciiUpper(text, device); };
  };
  if (std::any_of(kDevices.begin(), kDevices.end(), is(base))) return true;
  if (base.size() < 4) return false;
  const std::string_view digit = base.substr(3);
  return std::any_of(kNumberedDevices.begin(), kNumberedDevices.end(), is(base.substr(0, 3))) &&
         std::find(kDeviceDigits.begin(), kDeviceDigits.end(), digit) != kDeviceDigits.end();
}

// A part that ends in a dot or a blank, "..", ". ." and the like among them, is written under
// another name or resolves to this folder or a parent.
bool IsSafeComponent(std::string_view part) {
  return !part.empty() && part.back() != '.' && part.back() != ' ' && !IsDeviceName(part);
}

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

std::optional<std::pair<std::string, std::string>> FindKeyClash(std::span<const std::string> names,
                                                                std::span<const std::string> keys) {
  // The positions in order of key, and of position among equal keys: each run of one key starts
  // with its first spelling. A sorted list rather than a tree keeps the stub small.
  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A heap sort: of the library's sorts the one with the least code.
  const auto before = [keys](std::size_t a, std::size_t b) {
    const int compared = keys[a].compare(keys[b]);
    return compared != 0 ? compared < 0 : a < b;
  };
  std::make_heap(order.begin(), order.end(), before);
  std::sort_heap(order.begin(), order.end(), before);
  // In each run, the first position whose name differs from the first spelling; the earliest of
  // those over all runs is the first clash in list order.
  std::optional<std::pair<std::size_t, std::size_t>> first_clash;
  for (std::size_t run = 0; run < order.size();) {
    const std::size_t spelling = order[run];
    std::size_t next = run + 1;
    bool clashed = false;
    for (; next < order.size() && keys[order[next]] == keys[spelling]; ++next) {
      const std::size_t at = order[next];
      if (!clashed && names[at] != names[spelling]) {
        clashed = true;
        if (!first_clash || at < first_clash->second) first_clash = std::pair(spelling, at);
      }
    }
    run = next;
  }
  if (!first_clash) return std::nullopt;
  return std::pair(names[first_clash->first], names[first_clash->second]);
}

std::string WithBackslashes(std::string_view name) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> FirstNameAmong(std::span<const std::string> names,
                                          std::span<const std::string> keys,
                                          std::vector<std::string> folders) {
  // A heap sort, as above, then a binary search for each key.
  std::make_heap(folders.begin(), folders.end());
  std::sort_heap(folders.begin(), folders.end());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (std::binary_search(folders.begin(), folders.end(), keys[i])) return names[i];
  }
  return std::nullopt;
}

void CheckNoKeyClash(std::span<const std::string> names, std::span<const std::string> keys) {
  if (const auto clash = FindKeyClash(names, keys))
    throw Exception("Two files in the package have the same name: " + clash->first + " and " + clash->second);
}

}  // namespace sfx
