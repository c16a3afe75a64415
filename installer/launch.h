// Starting the extracted setup program and waiting for its process to end.
#pragma once

#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// The command line the setup program gets: its path, one blank, the stub's folder, unquoted.
std::string SetupCommandLine(const ProcessValues& values);

// Starts ExtractionDir\SetupName in ExtractionDir and returns its exit code once its process has
// ended. Raises the system error text when it cannot start, "Wait failed: ..." when the wait
// fails and "GetExitCodeProcess: ..." when the code cannot be read.
std::uint32_t RunSetupProgram(Platform& platform, const ProcessValues& values);

}  // namespace sfx
