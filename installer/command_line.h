// The command line: split into arguments the way the run-time does, and its options.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// Codes 1 to 32 separate arguments and a NUL ends the line; a double quote opens a run that ends
// at the next one (or at the end), whose blanks belong to the argument; the quotes are dropped.
// Pairs of double quotes at the start of an argument are skipped. Argument 0 is the program.
std::vector<std::string> SplitCommandLine(std::string_view line);

// Clears values.Cleanup when any argument after the program's own name equals "/t"; sets
// values.Quiet when one equals "/q" or "/passive", and clears values.ShowProgress when one equals
// "/q"; letter case aside.
void ParseCommandLine(Platform& platform, ProcessValues& values);

}  // namespace sfx
