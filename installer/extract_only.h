// "/x=FOLDER": the package's files written into a folder the user names, and nothing run.
#pragma once

#include <string>

#include "installer/run_log.h"
#include "package/process_values.h"
#include "platform/list.h"
#include "platform/system.h"

namespace sfx {

// The folder as the files are joined to it: without trailing backslashes ("C:\" gives "C:").
std::string ExtractOnlyFolder(const std::string& folder);

// Writes every listed file below values.ExtractTo, making the folder and its missing parents. A
// file of the same name already there is replaced; nothing else there is touched. On a failure,
// which passes on, everything this run made goes and every file it replaced comes back.
void ExtractOnly(Platform& platform, ProcessValues& values, const TList& files, RunLog& log);

}  // namespace sfx
