// What the packaging tool needs of the system it runs on, beyond the stub's platform: its own
// files, its arguments and standard streams, and code-page conversion. platform/host implements it
// on POSIX and iconv, platform/winhost on the Win32 wide-character functions. Paths and texts are
// UTF-8 on every system.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace sfx::host {

// A path given as UTF-8, and the UTF-8 of a path.
inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::string GenericUtf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// The program's arguments after its name, as UTF-8.
std::vector<std::string> ProgramArguments(int argc, char** argv);
// Makes standard input and output carry bytes unchanged (no line-end translation).
void UseBinaryStandardStreams();
bool StandardErrorIsTerminal();
// The running program's own path, if the system tells it.
std::optional<std::string> ProgramPath();

// Raise an Exception "<path>: <what>: <system text>" on failure.
std::unique_ptr<File> OpenForReading(const std::string& path);
std::unique_ptr<File> StandardOutput();
std::vector<std::uint8_t> ReadStandardInput();
// A new file written under a temporary name beside path: Commit renames it over path, and without
// Commit it is removed, so that a failure never leaves half a file. Everything raises
// "cannot write <path>: <system text>" on failure.
class PendingFile {
 public:
  virtual ~PendingFile() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  // Writes over bytes already written.
  virtual void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual void Commit() = 0;
};
std::unique_ptr<PendingFile> CreatePendingFile(const std::string& path);

// A file with no name in folder for data on its way elsewhere, which vanishes however the process
// ends: written once through Write, then read back through Map, whose pages Release may drop.
// Raises "<folder>: <system text>".
class ScratchFile {
 public:
  virtual ~ScratchFile() = default;
  virtual void Write(std::span<const std::uint8_t> bytes) = 0;
  virtual std::span<const std::uint8_t> Map() = 0;
  virtual void Release(std::span<const std::uint8_t> part) = 0;
};
std::unique_ptr<ScratchFile> CreateScratchFile(const std::string& folder);

// Code pages by number, as Windows names them.
bool CodePageKnown(unsigned codepage);
// True when every character of the code page is one byte (no lead bytes).
bool CodePageIsSingleByte(unsigned codepage);
// Valid UTF-8 text in the code page, up to the first character the code page lacks; converted
// tells how many bytes of utf8 were converted (all of them, or up to that character).
std::string EncodeCodePage(unsigned codepage, std::string_view utf8, std::size_t& converted);
// Text in the code page as UTF-8; a byte the code page does not define becomes U+FFFD.
std::string DecodeCodePage(unsigned codepage, std::string_view bytes);
// A character's simple upper case as Unicode maps it, whatever the process's locale.
char32_t UnicodeUpper(char32_t c);

}  // namespace sfx::host
