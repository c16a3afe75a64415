// The Win32 calls of starting the setup program (a job, elevation) and of the extraction folder's
// security.
// <windows.h> first: the other two build on it.
#include "platform/win32/win32_platform.h"

#include <sddl.h>
#include <shellapi.h>

namespace sfx {

static_assert(kErrorCancelled == ERROR_CANCELLED);
// MinGW's headers name no ERROR_ELEVATION_REQUIRED (740).

namespace {

class Win32Process final : public Process {
 public:
  explicit Win32Process(bool in_job = false) : in_job_(in_job) {}
  void Adopt(HANDLE handle) { handle_.Reset(handle); }
  std::uint32_t Wait() noexcept override { return WaitForSingleObject(handle_.Get(), INFINITE); }
  std::optional<std::uint32_t> ExitCode() noexcept override {
    DWORD code = 0;
    if (!GetExitCodeProcess(handle_.Get(), &code)) return std::nullopt;
    return code;
  }
  bool InJob() const noexcept override { return in_job_; }
  void SetInJob(bool in_job) { in_job_ = in_job; }
  HANDLE Handle() const { return handle_.Get(); }

 private:
  HandleOwner handle_;
  bool in_job_;
};

class Win32Job final : public Job {
 public:
  bool Make() {
    handle_.Reset(CreateJobObjectW(nullptr, nullptr));
    if (handle_.Get() == nullptr) return false;
    // A process may leave the job if it asks to; closing the job ends nothing (no kill on close).
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    SetInformationJobObject(handle_.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return true;
  }

  HANDLE Get() const { return handle_.Get(); }

  std::vector<JobMember> Members() noexcept override {
    // The list's header is two DWORDs, which two of its entries cover. A job with more processes
    // than the list holds is reported by its first ones.
    ULONG_PTR list[2 + 256];
    const auto ids = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(list);
    std::vector<JobMember> members;
    if (!QueryInformationJobObject(handle_.Get(), JobObjectBasicProcessIdList, ids, sizeof list, nullptr) &&
        GetLastError() != ERROR_MORE_DATA) {
      return members;
    }
    std::u16string path(32768, u'\0');
    for (DWORD i = 0; i < ids->NumberOfProcessIdsInList; ++i) {
      const auto id = static_cast<DWORD>(ids->ProcessIdList[i]);
      const HandleOwner process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id));
      DWORD length = static_cast<DWORD>(path.size());
      // One that has ended since the list was made cannot be opened, or names no program.
      if (process.Get() == nullptr || !QueryFullProcessImageNameW(process.Get(), 0, W(path), &length))
        continue;
      members.push_back({id, Narrow(W(path), length)});
    }
    return members;
  }

  std::uint32_t Wait(std::uint32_t id) noexcept override {
    const HandleOwner process(OpenProcess(SYNCHRONIZE, FALSE, id));
    // A process that cannot be opened has ended (or its number now names another's).
    if (process.Get() == nullptr) return WAIT_OBJECT_0;
    return WaitForSingleObject(process.Get(), INFINITE);
  }

 private:
  HandleOwner handle_;
};

}  // namespace

std::unique_ptr<Job> Win32Platform::MakeJob() noexcept {
  auto job = std::make_unique<Win32Job>();
  if (!job->Make()) return nullptr;
  return job;
}

std::unique_ptr<Process> Win32Platform::StartProcess(const std::string& application,
                                                     const std::string& command_line,
                                                     const std::string& current_folder, Job* job) noexcept {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const auto wide_application = Wide(application);
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  auto line = Wide(command_line);
  const auto folder = Wide(current_folder);
  auto process = std::make_unique<Win32Process>();
  // Suspended until it is in the job, so that nothing it starts can be outside.
  const DWORD flags = job != nullptr ? CREATE_SUSPENDED : 0;
  if (!wide_application || !line || !folder ||
      !CreateProcessW(W(*wide_application), W(*line), nullptr, nullptr, FALSE, flags, nullptr, W(*folder),
                      &startup, &info)) {
    return nullptr;
  }
  process->Adopt(info.hProcess);
  const HandleOwner thread(info.hThread);
  if (job == nullptr) return process;
  // A stub already in a job that allows no other (before Windows 8) cannot add it to a job of its
  // own: it then runs outside, waited for alone.
  process->SetInJob(AssignProcessToJobObject(static_cast<Win32Job*>(job)->Get(), info.hProcess) != FALSE);
  if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    // It has not run a single instruction: ending it loses nothing, and it would never run.
    const DWORD error = GetLastError();
    TerminateProcess(info.hProcess, error);
    SetLastError(error);
    return nullptr;
  }
  return process;
}

std::unique_ptr<Process> Win32Platform::StartElevated(const std::string& file, const std::string& parameters,
                                                      const std::string& folder) noexcept {
  const auto execute =
      LoadedFunction<decltype(&ShellExecuteExW)>(shell32_, L"shell32.dll", "ShellExecuteExW");
  if (execute == nullptr) return nullptr;
  const auto wide_file = Wide(file);
  const auto wide_parameters = Wide(parameters);
  const auto wide_folder = Wide(folder);
  if (!wide_file || !wide_parameters || !wide_folder) return nullptr;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = W(*wide_file);
  info.lpParameters = W(*wide_parameters);
  info.lpDirectory = W(*wide_folder);
  info.nShow = SW_SHOWNORMAL;
  auto process = std::make_unique<Win32Process>();
  if (!execute(&info)) return nullptr;
  if (info.hProcess == nullptr) {
    // Started, but without a process to wait for: the run cannot tell when it ends.
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  process->Adopt(info.hProcess);
  return process;
}

namespace {

// Frees what the security functions allocate with LocalAlloc.
class LocalOwner {
 public:
  LocalOwner() = default;
  ~LocalOwner() {
    if (memory_ != nullptr) LocalFree(memory_);
  }
  LocalOwner(const LocalOwner&) = delete;
  LocalOwner& operator=(const LocalOwner&) = delete;
  template <typename T>
  T** Receive() {
    return reinterpret_cast<T**>(&memory_);
  }
  void* Get() const { return memory_; }

 private:
  void* memory_ = nullptr;
};

}  // namespace

std::optional<TokenFacts> Win32Platform::Token() noexcept {
  const auto open =
      LoadedFunction<decltype(&OpenProcessToken)>(advapi32_, L"advapi32.dll", "OpenProcessToken");
  const auto query =
      LoadedFunction<decltype(&GetTokenInformation)>(advapi32_, L"advapi32.dll", "GetTokenInformation");
  const auto sid_text =
      LoadedFunction<decltype(&ConvertSidToStringSidW)>(advapi32_, L"advapi32.dll", "ConvertSidToStringSidW");
  if (open == nullptr || query == nullptr || sid_text == nullptr) return std::nullopt;
  HANDLE raw = nullptr;
  if (!open(GetCurrentProcess(), TOKEN_QUERY, &raw)) return std::nullopt;
  const HandleOwner token(raw);
  TokenFacts facts;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!query(token.Get(), TokenElevation, &elevation, sizeof elevation, &size)) return std::nullopt;
  facts.elevated = elevation.TokenIsElevated != 0;
  // A TOKEN_USER with its SID after it; SECURITY_MAX_SID_SIZE bounds the SID.
  alignas(TOKEN_USER) std::uint8_t user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  if (!query(token.Get(), TokenUser, user, sizeof user, &size)) return std::nullopt;
  LocalOwner text;
  if (!sid_text(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, text.Receive<wchar_t>())) return std::nullopt;
  facts.user_sid = Narrow(static_cast<const wchar_t*>(text.Get()));
  return facts;
}

bool Win32Platform::MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept {
  const auto convert = LoadedFunction<decltype(&ConvertStringSecurityDescriptorToSecurityDescriptorW)>(
      advapi32_, L"advapi32.dll", "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (convert == nullptr) return false;
  const auto wide_sddl = Wide(sddl);
  const auto wide_path = Wide(path);
  if (!wide_sddl || !wide_path) return false;
  LocalOwner descriptor;
  if (!convert(W(*wide_sddl), SDDL_REVISION_1, descriptor.Receive<void>(), nullptr)) return false;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor.Get();
  attributes.bInheritHandle = FALSE;
  return CreateDirectoryW(W(*wide_path), &attributes) != FALSE;
}

}  // namespace sfx
