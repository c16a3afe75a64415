// Starting the extracted setup program and waiting for its process to end.
#pragma once

#include <string>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// The command line the setup program gets: its path, one blank, the stub's folder, unquoted.
std::string SetupCommandLine(const ProcessValues& values);

// Starts ExtractionDir\SetupName in ExtractionDir and returns once its process has ended. Raises
// the system error text when it cannot start, "Wait failed: ..." when the wait fails.
void RunSetupProgram(Platform& platform, const ProcessValues& values);

}  // namespace sfx
