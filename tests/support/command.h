// Running one sfxpack subcommand in process and keeping what it printed.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace sfx::test
