// The top of the stub: the single-instance guard, the installation sequence and the program entry.
#pragma once

#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;

// "StartupSynch" + the stub's file name: copies of one package share it wherever they lie.
std::string InstanceGuardName(const std::string& module_path);

// Returns only when this process now holds the guard; otherwise ends the process with exit code 0.
void EnsureSingleInstance(Platform& platform);

// Reads the package, asks, extracts, runs the setup program and removes the extraction folder
// (unless "/t"), also when a step fails; the failure then passes on.
void RunInstallation(Platform& platform, ProcessValues& values);

// The whole run; returns the process's exit code: 0, or 1 after the failure box.
int ProgramEntry(Platform& platform);

}  // namespace sfx
