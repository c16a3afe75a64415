// The top of the stub: the single-instance guard, the installation sequence and the program entry.
#pragma once

#include <cstdint>
#include <string>

#include "installer/run_log.h"
#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// Exit codes of the stub's own ways out; a setup program that ran ends the stub with its own code.
inline constexpr std::uint32_t kExitSuccess = 0;
inline constexpr std::uint32_t kExitFailure = 1;
// The user declined the elevation or stopped the extraction (ERROR_INSTALL_USEREXIT, as deployment
// tools read it).
inline constexpr std::uint32_t kExitCancelled = 1602;
// The log cannot be opened (ERROR_INSTALL_LOG_FAILURE).
inline constexpr std::uint32_t kExitLogFailed = 1622;

// "StartupSynch" + the stub's file name: copies of one package share it wherever they lie.
std::string InstanceGuardName(const std::string& module_path);

// Returns only when this process now holds the guard; otherwise ends the process with exit code 0.
void EnsureSingleInstance(Platform& platform);

// Reads the package, asks, extracts, runs the setup program and removes the extraction folder
// (unless "/t"), also when a step fails; the failure then passes on. Returns the setup program's
// exit code, or 0 when the answer was No. With "/x=" it only writes the files there; with "/?" it
// only lists the switches. The command line has been read into values already.
std::uint32_t RunInstallation(Platform& platform, ProcessValues& values, RunLog& log);

// The whole run; returns the process's exit code: the setup program's, 0 after the answer No, 1
// after the failure box, 1602 when the user declined the elevation or stopped the extraction (no
// box then) and 1622 when the log cannot be opened. With "/q" or "/passive" no message box is
// shown and the question counts as answered Yes.
std::uint32_t ProgramEntry(Platform& platform);

}  // namespace sfx
