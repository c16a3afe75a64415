#include "tools/sfxpack/commands.h"

#include <ostream>

#include "platform/exception.h"
#include "tools/sfxpack/build_facts.h"
#include "tools/sfxpack/help.h"
#include "tools/sfxpack/printable.h"
#include "tools/sfxpack/response_files.h"

namespace sfx::pack {

std::span<const Command> Commands() {
  // One line per subcommand.
  // clang-format off
  static constexpr Command commands[] = {
      {"compress", CompressCommand, &kCompressSyntax},
      {"decompress", DecompressCommand, &kDecompressSyntax},
      {"build", BuildCommand, &kBuildSyntax},
      {"list", ListCommand, &kListSyntax},
      {"extract", ExtractCommand, &kExtractSyntax},
  };
  // clang-format on
  return commands;
}

int RunTool(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args;
  try {
    args = ExpandResponseFiles(given);
  } catch (const Exception& e) {
    err << "sfxpack: " << Printable(e.Message()) << "\n";
    return 1;
  }
  if (args.empty()) {
    PrintToolUsage(err, false);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintToolUsage(out, true);
    return 0;
  }
  if (args[0] == "--version") {
    out << "sfxpack " << kToolVersion << "\n";
    return 0;
  }
  for (const Command& c : Commands()) {
    if (c.name == args[0]) return c.run(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
  }
  err << "sfxpack: unknown command " << Printable(args[0]) << "\n";
  PrintToolUsage(err, false);
  return 2;
}

}  // namespace sfx::pack
