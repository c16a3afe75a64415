// sfxpack: the packaging tool. A small dispatcher over the subcommands of commands.h.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/interrupt.h"
#include "platform/host_os.h"
#include "tools/sfxpack/commands.h"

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

}  // namespace sfx::pack

namespace {

constexpr std::string_view kVersion = "sfxpack 1.0.0";

void PrintUsage(std::ostream& os) {
  os << "usage: sfxpack COMMAND [ARGS...]\n       sfxpack --help | --version\ncommands:\n";
  for (const sfx::pack::Command& c : sfx::pack::Commands()) {
    std::string_view usage = c.syntax->usage;
    // Continuation lines of a usage text keep their own indentation.
    for (std::size_t nl; (nl = usage.find('\n')) != std::string_view::npos; usage.remove_prefix(nl + 1)) {
      os << "  " << usage.substr(0, nl) << "\n";
    }
    os << "  " << usage << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  // An interrupted command undoes what it wrote, then ends by the signal.
  const sfx::host::CatchInterrupts interrupts;
  const std::vector<std::string> args = sfx::host::ProgramArguments(argc, argv);
  sfx::host::UseBinaryStandardStreams();
  if (args.empty()) {
    PrintUsage(std::cerr);
    return 2;
  }
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(std::cout);
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << kVersion << "\n";
    return 0;
  }
  for (const sfx::pack::Command& c : sfx::pack::Commands()) {
    if (c.name == args[0])
      return c.run(std::vector<std::string>(args.begin() + 1, args.end()), std::cout, std::cerr);
  }
  std::cerr << "sfxpack: unknown command " << args[0] << "\n";
  PrintUsage(std::cerr);
  return 2;
}
