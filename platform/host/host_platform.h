// The platform of the packaging tool: the stub's resources come from a PE file held by the caller,
// and the stub's Windows paths below one extraction folder become paths below a host folder. It
// never starts a process and never shows anything, so the stub's own extraction code can run on
// the host to show what a package would write.
//
// Nothing is written outside the host folder, and no folder on the way may be a link. A file is
// written under a temporary name in its folder and renamed over its own name when it is closed:
// a file, hard link or symbolic link that stood there is replaced, never written through. Until
// Keep, the run can be undone: the files and folders it made go, the files it replaced come back.
// The files and folders are kept by host_platform.cpp on POSIX (through descriptors of the folders
// on the way, each opened without following a link) and by platform/winhost on Win32.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace sfx::host {

// One resource of the package file, its bytes held by the caller.
struct HostResource {
  std::uint16_t type_id = 0;  // used when type_name is empty
  std::string type_name;      // compared with the name asked for in capitals, as the loader does
  std::uint16_t id = 0;
  std::span<const std::uint8_t> bytes;
  // When set, reads the bytes instead (from a file read in windows): they stay valid while the
  // resource is in use, as long as no more than a few others are read meanwhile. A failure's
  // message becomes Failure, and the resource is not found.
  std::function<std::span<const std::uint8_t>()> read;
};

// Raised by Exit: the host has no process to end.
struct ExitRequested {
  std::uint32_t code = 0;
};

// Tells whether a path below the extraction folder, as stored in the package, may be written.
using NameRule = std::function<bool(std::string_view)>;

// Turns one stored name part (in the package's code page) into a host file name part.
using NameConverter = std::function<std::string(std::string_view)>;

// Platform::TextFromCodePage for the tool: the bytes of a stored text in a code page as UTF-8, or
// empty optional when they are not valid there.
using TextDecoder = std::function<std::optional<std::string>(std::string_view bytes, unsigned codepage)>;

// The host file name parts of a stored name (its parts split at "\" or "/", each converted);
// empty optional when a part converts to nothing, ".", "..", or something with "/", "\", ":" or
// a NUL in it.
std::optional<std::vector<std::string>> HostParts(std::string_view stored, const NameConverter& convert);

class HostPlatform : public Platform {
 public:
  // windows_root is the extraction folder as the stub's code sees it (no trailing backslash, no
  // backslash or colon inside); host_root the folder it stands for, named as the user gave it.
  // Without a name rule nothing below the root is mapped. The stub's code hands on the paths it
  // made from names decoded by decode_text, in UTF-8 like the host's own; without a decoder,
  // stored texts are taken as UTF-8 already.
  HostPlatform(std::vector<HostResource> resources, std::string windows_root, std::string host_root,
               NameRule accept_name, TextDecoder decode_text = {});
  // Undoes the run unless Keep was called.
  ~HostPlatform() override;

  // The host path for a Windows path at or below the root, as messages name it; empty optional
  // when the path lies elsewhere, the name rule refuses it, or a part could leave the root. Looks
  // at no file.
  std::optional<std::string> HostPath(std::string_view windows_path) const;

  // Creates the host folder and the missing folders above it; Undo removes them again. Then
  // locks the folder until the platform goes: another run into the same folder (by any spelling)
  // fails here at once with "another sfxpack is writing to DIR", rather than mixing its files and
  // temporary names with this run's. False, with the reason in Failure, when any of it fails.
  bool MakeRoot();
  // Ends the run keeping what it wrote, and removes the files it replaced. Raises the failure of
  // a file that could not be closed or put in place.
  void Keep();
  // Removes every file and folder the run made and puts back every file it replaced.
  void Undo();
  // The last failure of a file operation in the user's terms, such as
  // "cannot write out/setup.exe: No space left on device"; empty when none failed.
  const std::string& Failure() const { return failure_; }
  // Called after every few megabytes written, so that the owner of the resources' bytes can drop
  // the pages already copied.
  void OnProgress(std::function<void()> progress) { progress_ = std::move(progress); }

  // Whole: the package reader has checked that every resource lies inside the file.
  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) noexcept override;
  std::vector<std::uint16_t> ResourceIds(ResourceType type) noexcept override;

  std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept override;
  std::unique_ptr<File> OpenAppendFile(const std::string& path) noexcept override;
  std::string TempPath() noexcept override;
  std::optional<std::string> TempPath2() noexcept override;
  std::string LongPath(const std::string& path) noexcept override;
  // Not asked: extract checks no free space.
  std::optional<std::uint64_t> FreeSpace(const std::string&) noexcept override { return std::nullopt; }
  bool MakeDirectory(const std::string& path) noexcept override;
  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept override;
  bool MoveEntry(const std::string& from, const std::string& to) noexcept override;
  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) noexcept override;
  bool SetAttributes(const std::string& path, std::uint32_t attributes) noexcept override;
  bool RemoveFile(const std::string& path) noexcept override;
  bool RemoveFolder(const std::string& path) noexcept override;
  // ASCII letters in capitals: the host's own folders tell letter case apart, so this only keeps
  // the stub's checks meaningful when its code runs here.
  std::string NameCaseKey(std::string_view name) noexcept override;
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) noexcept override;

  std::uint32_t LastError() noexcept override { return last_error_; }
  std::string ErrorText(std::uint32_t code) noexcept override;

  // Never: the host starts nothing and makes nothing outside the files of a package.
  std::unique_ptr<Job> MakeJob() noexcept override;
  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& command_line,
                                        const std::string& current_folder, Job* job) noexcept override;
  std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                         const std::string& folder) noexcept override;
  std::optional<TokenFacts> Token() noexcept override;
  std::uint32_t TakeNamedMutex(const std::string& name) noexcept override;

  // Collected instead of shown; a question is answered Yes.
  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override;
  void Beep(std::uint32_t type) noexcept override;
  // None: the tool reports on its terminal.
  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept override;
  const std::vector<std::string>& Messages() const { return messages_; }

  std::string ModulePath() noexcept override;
  std::string CommandLine() noexcept override;
  LocalTime Now() noexcept override;
  bool EqualIgnoreCase(std::string_view a, std::string_view b) noexcept override;
  std::uint32_t Milliseconds() noexcept override;
  unsigned Processors() noexcept override;
  [[noreturn]] void Exit(std::uint32_t code) override;

 private:
  using Parts = std::vector<std::string>;
  // The files and folders of this run, as each system keeps them.
  struct Files;

  std::optional<Parts> Locate(std::string_view windows_path) const;
  // The host path of parts below the root, as messages name it.
  std::string Display(std::span<const std::string> parts) const;
  bool Fail(int error);
  // Fails with the system's "not permitted" error.
  bool Refuse();
  std::string AnotherRunMessage() const;
  void Written(std::uint64_t count);
  const HostResource* Find(ResourceType type, std::uint16_t id) const;

  std::vector<HostResource> resources_;
  std::string windows_root_;
  std::string host_root_;
  NameRule accept_name_;
  TextDecoder decode_text_;
  std::uint32_t last_error_ = 0;
  std::vector<std::string> messages_;
  std::string failure_;
  std::function<void()> progress_;
  std::uint64_t written_ = 0;
  std::unique_ptr<Files> files_;
};

// The name under which a run writes a file before putting it in place, or keeps a file it replaced
// until Keep: ".sfx-" and random letters, so that no stored name can aim at it.
std::string TemporaryName();
// Whether a file name has the form TemporaryName gives.
bool IsTemporaryName(std::string_view name);

// The host's separator between the parts of a path, as messages show it.
extern const char kHostSeparator;

// A POSIX file descriptor as a File; the descriptor is closed with the object.
std::unique_ptr<File> MakePosixFile(int fd);

// FILETIME (100 ns since 1601) to and from POSIX seconds and nanoseconds since 1970.
inline constexpr std::int64_t kFiletimeUnixEpoch = 116444736000000000;
struct UnixTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};
UnixTime FiletimeToUnix(std::uint64_t filetime);
std::uint64_t UnixToFiletime(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace sfx::host
