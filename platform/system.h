// The narrow interface through which the portable logic reaches the operating system. The Win32
// values below are checked against <windows.h> where platform/win32 includes it.
//
// Every path and text crossing it is UTF-8 (WTF-8 where a system path holds a lone surrogate, see
// platform/unicode.h). platform/win32 implements it on the Win32 wide functions; platform/host
// implements the part that reading and extracting a package needs (resources from a PE file, POSIX
// files) so that the packaging tool can reuse the stub's own extraction code; tests use in-memory
// fakes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace sfx {

// Resource types by number (RT_RCDATA is 10) or by name ("FILES").
struct ResourceType {
  std::uint16_t id = 0;  // used when name is empty
  std::string_view name;
};
inline constexpr std::uint16_t kRtRcData = 10;

// A resource as the module holds it.
struct ResourceBytes {
  std::span<const std::uint8_t> bytes;  // the part that lies inside the module's image
  // False when the resource does not lie wholly inside the image: it runs past its end (bytes is
  // then what comes before the end) or begins outside it (bytes is then empty). Such a resource
  // is damaged.
  bool whole = true;
};

inline constexpr std::uint32_t kAttrReadOnly = 0x1;
inline constexpr std::uint32_t kAttrHidden = 0x2;
inline constexpr std::uint32_t kAttrSystem = 0x4;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrNormal = 0x80;
inline constexpr std::uint32_t kAttrReparsePoint = 0x400;

// Message box styles and answers; the low four bits of a style choose the buttons.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbTypeMask = 0xF;  // the buttons part of a style
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

inline constexpr std::uint32_t kWaitObject0 = 0;
inline constexpr std::uint32_t kErrorInvalidName = 123;

// The system's ANSI code page (CP_ACP), in which a package without a code page of its own is read.
inline constexpr unsigned kAnsiCodePage = 0;
inline constexpr std::uint32_t kSimpleBeep = 0xFFFFFFFF;

struct FindEntry {
  std::string name;  // at most 260 UTF-16 units
  std::uint32_t attributes = 0;
};

// An open directory search; the destructor closes it (exactly once).
class DirSearch {
 public:
  virtual ~DirSearch() = default;
  // The next entry, or false at the end of the listing.
  virtual bool Next(FindEntry& entry) noexcept = 0;
};

// A started process; the destructor closes its handle.
class Process {
 public:
  virtual ~Process() = default;
  // Waits without a time-out; returns the wait result (0 once the process has ended).
  virtual std::uint32_t Wait() noexcept = 0;
  // GetExitCodeProcess: the code the process ended with; empty on failure (LastError tells why).
  virtual std::optional<std::uint32_t> ExitCode() noexcept = 0;
  // Whether it runs in the job it was started for (false when it could not be put into it).
  virtual bool InJob() const noexcept = 0;
};

// A process of a job, as one look at the job found it running.
struct JobMember {
  std::uint32_t id = 0;
  std::string program;  // the full path of its program file, as the system reports it
};

// A job object: the processes put into it and every process they start, unless one breaks away.
// Closing it ends none of them.
class Job {
 public:
  virtual ~Job() = default;
  // The processes of the job still running; those that end meanwhile are left out.
  virtual std::vector<JobMember> Members() noexcept = 0;
  // Waits for the member's process to end; returns the wait result (0 also when it has gone).
  virtual std::uint32_t Wait(std::uint32_t id) noexcept = 0;
};

// The account a process runs under, as its token tells.
struct TokenFacts {
  bool elevated = false;  // an administrator's full token (or SYSTEM's)
  std::string user_sid;   // the account's SID as text ("S-1-5-21-...")
};

// A moment of the local time.
struct LocalTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

inline constexpr std::uint32_t kErrorCancelled = 1223;         // the user declined
inline constexpr std::uint32_t kErrorElevationRequired = 740;  // the program asks for elevation

// The window that shows how far a long extraction has come. It runs on a thread of its own, so
// that it repaints and takes a press of Cancel while the thread that opened it works; that thread
// alone calls these methods, as often as it likes: the window takes what it needs.
class ProgressWindow {
 public:
  // Closes the window.
  virtual ~ProgressWindow() = default;
  // The file being written, which the line above the bar names.
  virtual void SetFile(const std::string& name) noexcept = 0;
  // The bar stands at position of range; both at most 0x7FFFFFFF.
  virtual void SetPosition(std::uint32_t position, std::uint32_t range) noexcept = 0;
  // Whether the user has asked to stop: Cancel, Esc or the window's close button.
  virtual bool CancelRequested() noexcept = 0;
};

// Method names avoid the Win32 function names, which <windows.h> turns into macros. Every method
// but Exit raises nothing, as do those of the searches, processes, jobs and windows it hands out:
// a failure comes back as a value (LastError tells why) and becomes an exception in the portable
// code that called, so that a frame which only calls the platform needs no unwind code.
class Platform {
 public:
  virtual ~Platform() = default;

  // --- the running module's resources ---
  // The bytes of a resource, read in place; empty optional if it cannot be found or loaded.
  // Only what lies inside the module's own mapped image (from its base over the SizeOfImage of
  // its headers) is handed out; nothing beyond is touched. The bytes stay valid as long as the
  // platform object.
  virtual std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) noexcept = 0;
  // The numeric identifiers of one resource type, in ascending order.
  virtual std::vector<std::uint16_t> ResourceIds(ResourceType type) noexcept = 0;

  // --- files and folders ---
  // Created for exclusive reading and writing, replacing any file of that name; null on failure.
  virtual std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept = 0;
  // A file opened for appending, made when missing, which others may read meanwhile; null on
  // failure.
  virtual std::unique_ptr<File> OpenAppendFile(const std::string& path) noexcept = 0;
  // The system's temporary folder as GetTempPathW reports it (with its trailing backslash);
  // empty when the system reports none.
  virtual std::string TempPath() noexcept = 0;
  // The same from GetTempPath2W, which gives SYSTEM a folder only administrators may enter; empty
  // optional when the system lacks the call.
  virtual std::optional<std::string> TempPath2() noexcept = 0;
  // GetLongPathNameW: the path with every short (8.3) name in its long form; the path as given
  // when that fails.
  virtual std::string LongPath(const std::string& path) noexcept = 0;
  // GetDiskFreeSpaceExW: the bytes free to this user on the volume that holds folder; empty when
  // the system cannot tell.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& folder) noexcept = 0;
  // CreateDirectoryW, SetFileAttributesW, DeleteFileW, RemoveDirectoryW: false on failure.
  virtual bool MakeDirectory(const std::string& path) noexcept = 0;
  // CreateDirectoryW with the security descriptor written in SDDL; false on failure.
  virtual bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept = 0;
  // MoveFileExW, replacing what stands at to: false on failure.
  virtual bool MoveEntry(const std::string& from, const std::string& to) noexcept = 0;
  // FindFirstFileW: the first entry and the open search, or null (no entry, or no listing).
  virtual std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) noexcept = 0;
  virtual bool SetAttributes(const std::string& path, std::uint32_t attributes) noexcept = 0;
  virtual bool RemoveFile(const std::string& path) noexcept = 0;
  virtual bool RemoveFolder(const std::string& path) noexcept = 0;
  // A text that two file names share exactly when the file system takes them for one name, letter
  // case aside. Only compared, never shown.
  virtual std::string NameCaseKey(std::string_view name) noexcept = 0;

  // --- texts stored in a package ---
  // Bytes of a name or text in a Windows code page (kAnsiCodePage, or a number such as 1252 or
  // 65001) as UTF-8; empty optional when they are not valid text in that code page
  // (MultiByteToWideChar with MB_ERR_INVALID_CHARS) or the code page is unknown.
  virtual std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) noexcept = 0;

  // --- errors ---
  virtual std::uint32_t LastError() noexcept = 0;
  // The system's message text for an error code, untrimmed (see SysErrorMessage).
  virtual std::string ErrorText(std::uint32_t code) noexcept = 0;

  // --- processes ---
  // A new job object whose processes may break away; null when none can be made.
  virtual std::unique_ptr<Job> MakeJob() noexcept = 0;
  // CreateProcessW with the program given explicitly; null on failure (LastError tells why). With
  // a job the process is started suspended, put into the job and then resumed, so that whatever it
  // starts is in the job too; one that cannot be put into it runs outside (see Process::InJob).
  virtual std::unique_ptr<Process> StartProcess(const std::string& application,
                                                const std::string& command_line,
                                                const std::string& current_folder, Job* job) noexcept = 0;
  // ShellExecuteExW with SEE_MASK_NOCLOSEPROCESS and the default verb, which asks for elevation
  // when the program's manifest wants it: file, parameters and folder as given; null on failure
  // (LastError tells why: kErrorCancelled when the user declined).
  virtual std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                                 const std::string& folder) noexcept = 0;
  // The token of this process; empty optional when it cannot be read (LastError tells why).
  virtual std::optional<TokenFacts> Token() noexcept = 0;
  // CreateMutexW (not owned) under name, then a wait of 0; the handle is kept for the life of the
  // process. Returns the wait result.
  virtual std::uint32_t TakeNamedMutex(const std::string& name) noexcept = 0;

  // --- user interface ---
  virtual int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept = 0;
  virtual void Beep(std::uint32_t type) noexcept = 0;
  // Shows the progress window with caption as its title, centred on the monitor that holds the
  // cursor; null when the system can show none.
  virtual std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept = 0;

  // --- the process ---
  virtual std::string ModulePath() noexcept = 0;  // GetModuleFileNameW, at most 260 UTF-16 units
  virtual std::string CommandLine() noexcept = 0;
  virtual LocalTime Now() noexcept = 0;  // GetLocalTime
  // CompareStringW under the user's default locale with NORM_IGNORECASE: true on equality.
  virtual bool EqualIgnoreCase(std::string_view a, std::string_view b) noexcept = 0;
  // Milliseconds from a fixed moment (GetTickCount); only differences count, and they wrap.
  virtual std::uint32_t Milliseconds() noexcept = 0;
  // The processors this process may run on, at least 1.
  virtual unsigned Processors() noexcept = 0;
  [[noreturn]] virtual void Exit(std::uint32_t code) = 0;
};

// A number in decimal, with leading zeros up to min_digits. std::to_string would bring its 200-byte
// table of digit pairs into the stub.
std::string DecimalText(std::uint64_t value, int min_digits = 1);

// The system error text: ErrorText with every trailing character of code 32 or less and every
// trailing full stop removed.
std::string SysErrorMessage(Platform& platform, std::uint32_t code);

}  // namespace sfx
