// Starting the extracted setup program and waiting for its process, and for the programs from the
// extraction folder that it starts, to end.
#pragma once

#include <cstdint>
#include <string>

#include "installer/run_log.h"
#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// What the setup program gets after its own path: the stub's folder, unquoted, then the text after
// "--", if any, after one blank.
std::string SetupParameters(const ProcessValues& values);
// Its whole command line: its path, one blank, SetupParameters.
std::string SetupCommandLine(const ProcessValues& values);

// Starts ExtractionDir\SetupName in ExtractionDir inside a job and returns its exit code once it
// has ended and no process of the job runs a program from inside ExtractionDir any more; without
// a usable job, once the setup program alone has ended. A program that asks for elevation is
// started through StartElevated and waited for alone. Raises the system error text when it cannot
// start, Cancelled when the user declines the elevation, "Wait failed: ..." when a wait fails and
// "GetExitCodeProcess: ..." when the code cannot be read.
std::uint32_t RunSetupProgram(Platform& platform, const ProcessValues& values, RunLog& log);

// Waits while a process of the job runs a program that lies inside folder; processes of other
// programs do not hold it.
void WaitForFolderPrograms(Platform& platform, Job& job, const std::string& folder, RunLog& log);

}  // namespace sfx
