#include "installer/launch.h"

#include <memory>

#include "platform/exception.h"

namespace sfx {

namespace {

std::string SetupProgramPath(const ProcessValues& values) {
  return values.ExtractionDir + "\\" + values.SetupName;
}

// The message is made at once: closing a handle could change the last error.
[[noreturn]] void RaiseLastError(Platform& platform, const std::string& prefix = {}) {
  throw Exception(prefix + SysErrorMessage(platform, platform.LastError()));
}

bool LiesInside(Platform& platform, const std::string& program, const std::string& folder) {
  const std::string prefix = folder + "\\";
  return program.size() > prefix.size() &&
         platform.EqualIgnoreCase(std::string_view(program).substr(0, prefix.size()), prefix);
}

// Started by ShellExecuteExW, the program is no child the job could hold: it is waited for alone.
std::unique_ptr<Process> StartElevated(Platform& platform, const ProcessValues& values, RunLog& log) {
  log.Write({"The setup program asks for elevation: starting it through ShellExecuteExW"});
  std::unique_ptr<Process> process =
      platform.StartElevated(SetupProgramPath(values), SetupParameters(values), values.ExtractionDir);
  if (!process) {
    if (platform.LastError() == kErrorCancelled) throw Cancelled("The user declined the elevation.");
    RaiseLastError(platform);
  }
  log.Write({"Started through elevation"});
  return process;
}

}  // namespace

std::string SetupParameters(const ProcessValues& values) {
  if (values.SetupArguments.empty()) return values.StubDir;
  return values.StubDir + " " + values.SetupArguments;
}

std::string SetupCommandLine(const ProcessValues& values) {
  return SetupProgramPath(values) + " " + SetupParameters(values);
}

void WaitForFolderPrograms(Platform& platform, Job& job, const std::string& folder, RunLog& log) {
  // The system reports a program's path in its long form; the folder may be named by short names.
  const std::string long_folder = platform.LongPath(folder);
  for (;;) {
    std::vector<JobMember> members = job.Members();
    JobMember* holding = nullptr;
    for (JobMember& member : members) {
      if (LiesInside(platform, member.program, folder) || LiesInside(platform, member.program, long_folder)) {
        holding = &member;
        break;
      }
    }
    if (holding == nullptr) return;
    log.Write({"Waiting for ", holding->program});
    if (job.Wait(holding->id) != kWaitObject0) RaiseLastError(platform, "Wait failed: ");
  }
}

std::uint32_t RunSetupProgram(Platform& platform, const ProcessValues& values, RunLog& log) {
  const std::string line = SetupCommandLine(values);
  log.Write({"Setup program: ", line});
  const std::unique_ptr<Job> job = platform.MakeJob();
  if (!job) log.Write({"No job object can be made: only the setup program itself is waited for"});
  std::unique_ptr<Process> process =
      platform.StartProcess(SetupProgramPath(values), line, values.ExtractionDir, job.get());
  if (!process) {
    if (platform.LastError() != kErrorElevationRequired) RaiseLastError(platform);
    process = StartElevated(platform, values, log);
  } else if (job && !process->InJob()) {
    log.Write({"Started directly, outside the job: only the setup program itself is waited for"});
  } else {
    log.Write({job ? "Started directly, in a job" : "Started directly"});
  }
  if (process->Wait() != kWaitObject0) RaiseLastError(platform, "Wait failed: ");
  const std::optional<std::uint32_t> code = process->ExitCode();
  if (!code) RaiseLastError(platform, "GetExitCodeProcess: ");
  log.Write({"The setup program ended with exit code ", DecimalText(*code)});
  if (job && process->InJob()) WaitForFolderPrograms(platform, *job, values.ExtractionDir, log);
  return *code;
}

}  // namespace sfx
