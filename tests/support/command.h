// Running one sfxpack subcommand in process and keeping what it printed.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/input_file.h"

namespace sfx::test {

struct Result {
  int code;
  std::string out, err;
};

using CommandFn = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&);

inline Result Invoke(CommandFn command, const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = command(args, out, err);
  return {code, out.str(), err.str()};
}

// Windows of a page, of which at most three stay mapped: smaller than most resources, so that a
// package read within them is read as sfxpack.exe reads one too large for its address space.
inline constexpr host::MappingLimits kPageWindows{0, 3 * 4096, 4096};

// A command that reads its package within limits (list, extract).
using MappedCommandFn = int (*)(const std::vector<std::string>&, std::ostream&, std::ostream&,
                                const host::MappingLimits&);

inline Result Invoke(MappedCommandFn command, const std::vector<std::string>& args,
                     const host::MappingLimits& limits) {
  std::ostringstream out, err;
  const int code = command(args, out, err, limits);
  return {code, out.str(), err.str()};
}

}  // namespace sfx::test
