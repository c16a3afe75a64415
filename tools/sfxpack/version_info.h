// The version resource (RT_VERSION): VS_VERSIONINFO with its fixed part (VS_FIXEDFILEINFO), one
// StringFileInfo table for U.S. English in the Unicode code page and the matching VarFileInfo
// translation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sfx::pack {

// A version of up to four numbers, each 0 to 65535, as typed ("2.1") and as the fixed part holds it.
struct VersionNumber {
  std::array<std::uint16_t, 4> parts{};
  std::string text;

  std::uint32_t High() const { return static_cast<std::uint32_t>(parts[0]) << 16 | parts[1]; }
  std::uint32_t Low() const { return static_cast<std::uint32_t>(parts[2]) << 16 | parts[3]; }
};

// Raises "<what>: ..." unless text is one to four decimal numbers from 0 to 65535 joined by dots;
// missing parts are 0.
VersionNumber ParseVersion(std::string_view text, std::string_view what);

// The language and code page of the one string table: U.S. English, Unicode (UTF-16).
inline constexpr std::uint16_t kVersionLanguage = 0x0409;
inline constexpr std::uint16_t kVersionCodePage = 1200;

struct VersionInfo {
  VersionNumber file_version;
  VersionNumber product_version;
  // Names and values in UTF-8, written in this order.
  std::vector<std::pair<std::string, std::string>> strings;
};

// The VS_VERSIONINFO resource. Raises for a name that is empty, given twice or not UTF-8, a text
// that is not UTF-8 or holds a NUL, or a resource beyond the 64 KiB its 16-bit lengths can count.
std::vector<std::uint8_t> VersionInfoBytes(const VersionInfo& info);

// UTF-8 as UTF-16; raises "<what>: not valid UTF-8".
std::u16string Utf8ToUtf16(std::string_view utf8, std::string_view what);

}  // namespace sfx::pack
