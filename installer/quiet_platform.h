// The platform of an unattended run ("/q", "/passive"): no one is there to answer a message box.
#pragma once

#include "platform/system.h"

namespace sfx {

// Passes every call on to the real platform except ShowMessage, which shows nothing and answers as
// a user who wants the installation would: Yes to a question, OK to any other box.
class QuietPlatform final : public Platform {
 public:
  explicit QuietPlatform(Platform& real) : real_(real) {}

  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) override;
  std::vector<std::uint16_t> ResourceIds(ResourceType type) override;

  std::unique_ptr<File> CreateOutputFile(const std::string& path) override;
  std::string TempPath() override;
  std::optional<std::uint64_t> FreeSpace(const std::string& folder) override;
  bool MakeDirectory(const std::string& path) override;
  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) override;
  bool RemoveFile(const std::string& path) override;
  bool RemoveFolder(const std::string& path) override;
  std::string NameCaseKey(std::string_view name) override;
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) override;

  std::uint32_t LastError() override;
  std::string ErrorText(std::uint32_t code) override;

  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& command_line,
                                        const std::string& current_folder) override;
  std::uint32_t TakeNamedMutex(const std::string& name) override;

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) override;
  void Beep(std::uint32_t type) override;
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) override;

  std::string ModulePath() override;
  std::string CommandLine() override;
  bool EqualIgnoreCase(std::string_view a, std::string_view b) override;
  std::uint32_t Milliseconds() override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 private:
  Platform& real_;
};

}  // namespace sfx
