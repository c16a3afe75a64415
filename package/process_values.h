// The values that one run of the stub shares between its steps, from start to end of the process.
#pragma once

#include <optional>
#include <string>

#include "package/format.h"
#include "platform/system.h"

namespace sfx {

// Every text is UTF-8, the package's texts and names decoded by CodePage.
struct ProcessValues {
  unsigned CodePage = kAnsiCodePage;  // of the names and texts stored in the package
  std::string Caption = "Package";
  std::string Prompt;
  std::string SetupName;
  std::string StubDir;
  std::string ExtractionDir;              // no trailing backslash; empty until the folder is decided
  int Cleanup = 1;                        // cleared by "/t": the extraction folder stays
  bool Quiet = false;                     // set by "/q" and "/passive": no message box is shown
  bool ShowProgress = true;               // cleared by "/q": no progress window either
  bool Cancelled = false;                 // the user stopped the extraction; whatever failed then, that is why
  bool ShowHelp = false;                  // set by "/?": the switches are listed, nothing else is done
  std::optional<std::string> LogPath;     // "/log=PATH": the run is logged to PATH
  std::optional<std::string> ExtractTo;   // "/x=FOLDER": the files are only written into FOLDER
  std::string SetupArguments;             // what follows "--", exactly as typed, for the setup program
  // The package's content table, when it has one: each file is checked against it.
  std::optional<ContentTable> Table;
};

}  // namespace sfx
