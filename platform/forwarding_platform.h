// A platform that passes every call on to another one: the base of those that change a few calls
// of the real platform and leave the rest alone.
#pragma once

#include "platform/system.h"

namespace sfx {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& next) : next_(next) {}

  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) override;
  std::vector<std::uint16_t> ResourceIds(ResourceType type) override;

  std::unique_ptr<File> CreateOutputFile(const std::string& path) override;
  std::unique_ptr<File> OpenAppendFile(const std::string& path) override;
  std::string TempPath() override;
  std::optional<std::string> TempPath2() override;
  std::string LongPath(const std::string& path) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override;
  bool MakeDirectory(const std::string& path) override;
  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) override;
  bool MoveEntry(const std::string& from, const std::string& to) override;
  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  std::string NameCaseKey(std::string_view name) override;
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) override;

  std::uint32_t LastError() override;
  std::string ErrorText(std::uint32_t code) override;

  std::unique_ptr<Job> MakeJob() override;
  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& command_line,
                                        const std::string& current_folder, Job* job) override;
  std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                         const std::string& folder) override;
  std::optional<TokenFacts> Token() override;
  std::uint32_t TakeNamedMutex(const std::string& name) override;

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void Beep(std::uint32_t type) override;
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) override;

  std::string ModulePath() override;
  std::string CommandLine() override;
  LocalTime Now() override;
  bool EqualIgnoreCase(std::string_view a, std::string_view b) override;
  std::uint32_t Milliseconds() override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 protected:
  Platform& Next() { return next_; }

 private:
  Platform& next_;
};

}  // namespace sfx
