#include "installer/quiet_platform.h"

#include <cstdlib>

namespace sfx {

std::optional<ResourceBytes> QuietPlatform::Resource(ResourceType type, std::uint16_t id) {
  return real_.Resource(type, id);
}

std::vector<std::uint16_t> QuietPlatform::ResourceIds(ResourceType type) { return real_.ResourceIds(type); }

std::unique_ptr<File> QuietPlatform::CreateOutputFile(const std::string& path) {
  return real_.CreateOutputFile(path);
}

std::string QuietPlatform::TempPath() { return real_.TempPath(); }

bool QuietPlatform::MakeDirectory(const std::string& path) { return real_.MakeDirectory(path); }

std::unique_ptr<DirSearch> QuietPlatform::FindFirst(const std::string& pattern, FindEntry& first) {
  return real_.FindFirst(pattern, first);
}

std::optional<std::uint64_t> QuietPlatform::FreeSpace(const std::string& folder) {
  return real_.FreeSpace(folder);
}

bool QuietPlatform::SetAttributes(const std::string& path, std::uint32_t attributes) {
  return real_.SetAttributes(path, attributes);
}

bool QuietPlatform::RemoveFile(const std::string& path) { return real_.RemoveFile(path); }

bool QuietPlatform::RemoveFolder(const std::string& path) { return real_.RemoveFolder(path); }

std::string QuietPlatform::NameCaseKey(std::string_view name) { return real_.NameCaseKey(name); }
std::optional<std::string> QuietPlatform::TextFromCodePage(std::string_view bytes, unsigned codepage) {
  return real_.TextFromCodePage(bytes, codepage);
}

std::uint32_t QuietPlatform::LastError() { return real_.LastError(); }

std::string QuietPlatform::ErrorText(std::uint32_t code) { return real_.ErrorText(code); }

std::unique_ptr<Process> QuietPlatform::StartProcess(const std::string& application,
                                                     const std::string& command_line,
                                                     const std::string& current_folder) {
  return real_.StartProcess(application, command_line, current_folder);
}

std::uint32_t QuietPlatform::TakeNamedMutex(const std::string& name) { return real_.TakeNamedMutex(name); }

int QuietPlatform::ShowMessage(const std::string&, const std::string&, unsigned style) {
  return (style & kMbTypeMask) == kMbYesNo ? kIdYes : kIdOk;
}

void QuietPlatform::Beep(std::uint32_t type) { real_.Beep(type); }

std::unique_ptr<ProgressWindow> QuietPlatform::OpenProgressWindow(const std::string& caption) {
  return real_.OpenProgressWindow(caption);
}

std::string QuietPlatform::ModulePath() { return real_.ModulePath(); }

std::string QuietPlatform::CommandLine() { return real_.CommandLine(); }

bool QuietPlatform::EqualIgnoreCase(std::string_view a, std::string_view b) {
  return real_.EqualIgnoreCase(a, b);
}

std::uint32_t QuietPlatform::Milliseconds() { return real_.Milliseconds(); }

void QuietPlatform::Exit(std::uint32_t code) {
  real_.Exit(code);
  // Never reached: the compiler does not carry [[noreturn]] through a virtual call.
  std::abort();
}

}  // namespace sfx
