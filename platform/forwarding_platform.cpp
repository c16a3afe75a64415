#include "platform/forwarding_platform.h"

#include <cstdlib>

namespace sfx {

std::optional<ResourceBytes> ForwardingPlatform::Resource(ResourceType type, std::uint16_t id) noexcept {
  return next_.Resource(type, id);
}

std::vector<std::uint16_t> ForwardingPlatform::ResourceIds(ResourceType type) noexcept {
  return next_.ResourceIds(type);
}

std::unique_ptr<File> ForwardingPlatform::CreateOutputFile(const std::string& path) noexcept {
  return next_.CreateOutputFile(path);
}

std::unique_ptr<File> ForwardingPlatform::OpenAppendFile(const std::string& path) noexcept {
  return next_.OpenAppendFile(path);
}

std::string ForwardingPlatform::TempPath() noexcept { return next_.TempPath(); }

std::optional<std::string> ForwardingPlatform::TempPath2() noexcept { return next_.TempPath2(); }

std::string ForwardingPlatform::LongPath(const std::string& path) noexcept { return next_.LongPath(path); }

std::optional<std::uint64_t> ForwardingPlatform::FreeSpace(const std::string& folder) noexcept {
  return next_.FreeSpace(folder);
}

bool ForwardingPlatform::MakeDirectory(const std::string& path) noexcept { return next_.MakeDirectory(path); }

bool ForwardingPlatform::MakeDirectoryWithSecurity(const std::string& path,
                                                   const std::string& sddl) noexcept {
  return next_.MakeDirectoryWithSecurity(path, sddl);
}

bool ForwardingPlatform::MoveEntry(const std::string& from, const std::string& to) noexcept {
  return next_.MoveEntry(from, to);
}

std::unique_ptr<DirSearch> ForwardingPlatform::FindFirst(const std::string& pattern,
                                                         FindEntry& first) noexcept {
  return next_.FindFirst(pattern, first);
}

bool ForwardingPlatform::SetAttributes(const std::string& path, std::uint32_t attributes) noexcept {
  return next_.SetAttributes(path, attributes);
}

bool ForwardingPlatform::RemoveFile(const std::string& path) noexcept { return next_.RemoveFile(path); }

bool ForwardingPlatform::RemoveFolder(const std::string& path) noexcept { return next_.RemoveFolder(path); }

std::string ForwardingPlatform::NameCaseKey(std::string_view name) noexcept {
  return next_.NameCaseKey(name);
}

std::optional<std::string> ForwardingPlatform::TextFromCodePage(std::string_view bytes,
                                                                unsigned codepage) noexcept {
  return next_.TextFromCodePage(bytes, codepage);
}

std::uint32_t ForwardingPlatform::LastError() noexcept { return next_.LastError(); }

std::string ForwardingPlatform::ErrorText(std::uint32_t code) noexcept { return next_.ErrorText(code); }

std::unique_ptr<Job> ForwardingPlatform::MakeJob() noexcept { return next_.MakeJob(); }

std::unique_ptr<Process> ForwardingPlatform::StartProcess(const std::string& application,
                                                          const std::string& command_line,
                                                          const std::string& current_folder,
                                                          Job* job) noexcept {
  return next_.StartProcess(application, command_line, current_folder, job);
}

std::unique_ptr<Process> ForwardingPlatform::StartElevated(const std::string& file,
                                                           const std::string& parameters,
                                                           const std::string& folder) noexcept {
  return next_.StartElevated(file, parameters, folder);
}

std::optional<TokenFacts> ForwardingPlatform::Token() noexcept { return next_.Token(); }

std::uint32_t ForwardingPlatform::TakeNamedMutex(const std::string& name) noexcept {
  return next_.TakeNamedMutex(name);
}

int ForwardingPlatform::ShowMessage(const std::string& text, const std::string& caption,
                                    unsigned style) noexcept {
  return next_.ShowMessage(text, caption, style);
}

void ForwardingPlatform::Beep(std::uint32_t type) noexcept { next_.Beep(type); }

std::unique_ptr<ProgressWindow> ForwardingPlatform::OpenProgressWindow(const std::string& caption) noexcept {
  return next_.OpenProgressWindow(caption);
}

std::string ForwardingPlatform::ModulePath() noexcept { return next_.ModulePath(); }

std::string ForwardingPlatform::CommandLine() noexcept { return next_.CommandLine(); }

LocalTime ForwardingPlatform::Now() noexcept { return next_.Now(); }

bool ForwardingPlatform::EqualIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return next_.EqualIgnoreCase(a, b);
}

std::uint32_t ForwardingPlatform::Milliseconds() noexcept { return next_.Milliseconds(); }
unsigned ForwardingPlatform::Processors() noexcept { return next_.Processors(); }

void ForwardingPlatform::Exit(std::uint32_t code) {
  next_.Exit(code);
  // Never reached: the compiler does not carry [[noreturn]] through a virtual call.
  std::abort();
}

}  // namespace sfx
