/*
 * Builds the setup program's path and command line from ProcessValues, starts it and blocks until
 * it ends.
 */
#include "installer/launch.h"

#include "platform/exception.h"

namespace sfx {

namespace {

std::string SetupProgramPath(const ProcessValues& values) {
  return values.ExtractionDir + "\\" + values.SetupName;
}

}  // namespace

std::string SetupCommandLine(const ProcessValues& values) {
  return SetupProgramPath(values) + " " + values.StubDir;
}

std::uint32_t RunSetupProgram(Platform& platform, const ProcessValues& values) {
  const std::unique_ptr<Process> process =
      platform.StartProcess(SetupProgramPath(values), SetupCommandLine(values), values.ExtractionDir);
  if (!process) throw Exception(SysErrorMessage(platform, platform.LastError()));
  if (process->Wait() != kWaitObject0) {
    // The message is made before the handle is closed, which could change the last error.
    throw Exception("Wait failed: " + SysErrorMessage(platform, platform.LastError()));
  }
  // Asked only after the wait has succeeded, so the code is that of a finished process.
  const std::optional<std::uint32_t> code = process->ExitCode();
  if (!code) throw Exception("GetExitCodeProcess: " + SysErrorMessage(platform, platform.LastError()));
  return *code;
}

}  // namespace sfx
