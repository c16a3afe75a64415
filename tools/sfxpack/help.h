// What sfxpack says about its own use: the usage lines and --help texts, the manual page and the
// bash completion. All of them are made from the subcommands' option tables (commands.h), so that
// an option is described in one place.
#pragma once

#include <iosfwd>
#include <string>

#include "tools/sfxpack/arguments.h"

namespace sfx::pack {

// "sfxpack build -o OUT ... PATH...", wrapped below 100 columns with continuation lines indented
// under the first argument.
std::string UsageLine(const Syntax& syntax);

// "usage: " and the usage line, its continuation lines indented to match.
std::string UsageText(const Syntax& syntax);

// A subcommand's --help: its usage line, what it does, then one line per option and operand.
void PrintCommandHelp(const Syntax& syntax, std::ostream& out);

// The tool's own usage: every subcommand's usage line; with details, also what they do and the
// tool-wide facts (response files, exit codes).
void PrintToolUsage(std::ostream& out, bool details);

// The manual page sfxpack(1), in roff.
std::string ManPage();

// A bash completion script for sfxpack's subcommands, options and their values.
std::string BashCompletion();

}  // namespace sfx::pack
