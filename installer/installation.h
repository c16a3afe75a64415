// The top of the stub: the single-instance guard, the installation sequence and the program entry.
#pragma once

#include <cstdint>
#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// Exit codes of the stub's own ways out; a setup program that ran ends the stub with its own code.
inline constexpr std::uint32_t kExitSuccess = 0;
inline constexpr std::uint32_t kExitFailure = 1;
// The user declined the elevation or stopped the extraction (ERROR_INSTALL_USEREXIT, as deployment
// tools read it).
inline constexpr std::uint32_t kExitCancelled = 1602;

// "StartupSynch" + the stub's file name: copies of one package share it wherever they lie.
std::string InstanceGuardName(const std::string& module_path);

// Returns only when this process now holds the guard; otherwise ends the process with exit code 0.
void EnsureSingleInstance(Platform& platform);

// Reads the package, asks, extracts, runs the setup program and removes the extraction folder
// (unless "/t"), also when a step fails; the failure then passes on. Returns the setup program's
// exit code, or 0 when the answer was No. Reads the command line first; with "/?" it only lists the
// switches. With "/q" or "/passive" no message box is shown and the question counts as answered Yes.
std::uint32_t RunInstallation(Platform& platform, ProcessValues& values);

// The whole run; returns the process's exit code: the setup program's, 0 after the answer No, 1
// after the failure box, or 1602 when the user declined the elevation or stopped the extraction
// (no box then).
std::uint32_t ProgramEntry(Platform& platform);

}  // namespace sfx
