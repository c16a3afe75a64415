// The subcommands of sfxpack. Each takes the arguments after its name, writes its results to out
// (or to the files it is given) and its messages to err, and returns the exit code: 0 success,
// 1 failure, 2 usage error.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sfx::pack {

using CommandFn = int (*)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

struct Command {
  std::string_view name;
  CommandFn run;
  const char* const* usage;  // usage line(s), without the leading "usage: "
};

// Every subcommand, in the order of the help text.
std::span<const Command> Commands();

}  // namespace sfx::pack
