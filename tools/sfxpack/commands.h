// The subcommands of sfxpack, one source file each. Each takes the arguments after its name,
// writes its results to out (or to the files it is given) and its messages to err, and returns
// the exit code: 0 done, 1 failure, 2 usage error.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/input_file.h"
#include "tools/sfxpack/arguments.h"

namespace sfx::pack {

using CommandFn = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// A compressed stream from a file and back, "-" standing for standard input or output.
int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const Syntax kCompressSyntax;

int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
extern const Syntax kDecompressSyntax;

// A package from a stub and the files named; with limits, each file is mapped within them, as one
// too large for the address space is.
int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const host::MappingLimits& limits);
extern const Syntax kBuildSyntax;

// The texts and entries of a package, and what the stub would stumble on. With limits, the package
// is mapped within them (host::MappingLimits), as a package too large for the address space is.
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                const host::MappingLimits& limits);
extern const Syntax kListSyntax;

// What the stub would write, written by the stub's own extraction code; limits as for list.
int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const host::MappingLimits& limits);
extern const Syntax kExtractSyntax;

struct Command {
  std::string_view name;
  CommandFn run;
  const Syntax* syntax;  // for the usage lines of the tool's help
};

// Every subcommand, in the order of the help text.
std::span<const Command> Commands();

// The whole tool: response files expanded, then the subcommand named first run on the rest (or
// the tool's help or version printed). Returns the exit code.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sfx::pack
