// The package subcommands of sfxpack: build, list and extract. Each takes the arguments after its
// name, writes its results to out and its messages to err, and returns the exit code.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sfx::pack {

// sfxpack build -o OUT --setup NAME [--caption TEXT] [--prompt TEXT] [--stub STUB]
//               [--dict 1024|2048|4096] [--text] [--best] [--mtime EPOCH] [--codepage N] [-C DIR] PATH...
int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// sfxpack list [--json] [--codepage N] PKG
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// sfxpack extract [--codepage N] PKG DIR
int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Usage lines of the three, for the tool's help text.
extern const char* const kBuildUsage;
extern const char* const kListUsage;
extern const char* const kExtractUsage;

}  // namespace sfx::pack
