// A platform that passes every call on to another one: the base of those that change a few calls
// of the real platform and leave the rest alone.
#pragma once

#include "platform/system.h"

namespace sfx {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& next) : next_(next) {}

  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) noexcept override;
  std::vector<std::uint16_t> ResourceIds(ResourceType type) noexcept override;

  std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept override;
  std::unique_ptr<File> OpenAppendFile(const std::string& path) noexcept override;
  std::string TempPath() noexcept override;
  std::optional<std::string> TempPath2() noexcept override;
  std::string LongPath(const std::string& path) noexcept override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) noexcept override;
  bool MakeDirectory(const std::string& path) noexcept override;
  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept override;
  bool MoveEntry(const std::string& from, const std::string& to) noexcept override;
  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) noexcept override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) noexcept override;
  bool RemoveFile(const std::string& path) noexcept override;
  bool RemoveFolder(const std::string& path) noexcept override;
  std::string NameCaseKey(std::string_view name) noexcept override;
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) noexcept override;

  std::uint32_t LastError() noexcept override;
  std::string ErrorText(std::uint32_t code) noexcept override;

  std::unique_ptr<Job> MakeJob() noexcept override;
  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& command_line,
                                        const std::string& current_folder, Job* job) noexcept override;
  std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                         const std::string& folder) noexcept override;
  std::optional<TokenFacts> Token() noexcept override;
  std::uint32_t TakeNamedMutex(const std::string& name) noexcept override;

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override;
  void Beep(std::uint32_t type) noexcept override;
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept override;

  std::string ModulePath() noexcept override;
  std::string CommandLine() noexcept override;
  LocalTime Now() noexcept override;
  bool EqualIgnoreCase(std::string_view a, std::string_view b) noexcept override;
  std::uint32_t Milliseconds() noexcept override;
  unsigned Processors() noexcept override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 protected:
  Platform& Next() { return next_; }

 private:
  Platform& next_;
};

}  // namespace sfx
