// The one error boundary of sfxpack's subcommands.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/sfxpack/arguments.h"

namespace sfx::pack {

// Parses args by syntax and runs body on them, returning its exit code. "--help" prints the usage
// to out and gives 0; a UsageError prints its message and the usage to err and gives 2; any other
// failure prints its message to err and gives 1. An input that changed while it was read fails the
// command with that message, whatever the body made of it.
int RunCommand(const Syntax& syntax, const std::vector<std::string>& args, std::ostream& out,
               std::ostream& err, const std::function<int(const Arguments&)>& body);

}  // namespace sfx::pack
