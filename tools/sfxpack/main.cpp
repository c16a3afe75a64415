// sfxpack: the packaging tool. The dispatcher over the subcommands is RunTool (commands.h).
#include <iostream>
#include <string>
#include <vector>

#include "platform/host/interrupt.h"
#include "platform/host_os.h"
#include "tools/sfxpack/commands.h"

int main(int argc, char** argv) {
  // An interrupted command undoes what it wrote, then ends by the signal.
  const sfx::host::CatchInterrupts interrupts;
  const std::vector<std::string> args = sfx::host::ProgramArguments(argc, argv);
  sfx::host::UseBinaryStandardStreams();
  return sfx::pack::RunTool(args, std::cout, std::cerr);
}
