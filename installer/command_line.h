// The command line: split into arguments the way the run-time does, and the stub's switches.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/process_values.h"
#include "platform/system.h"

namespace sfx {

// One argument and where it stands in the line: [begin, end) are the bytes it was read from,
// quotes included.
struct Argument {
  std::string text;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Codes 1 to 32 separate arguments and a NUL ends the line; a double quote opens a run that ends
// at the next one (or at the end), whose blanks belong to the argument; the quotes are dropped.
// Pairs of double quotes at the start of an argument are skipped. Argument 0 is the program.
std::vector<Argument> SplitArguments(std::string_view line);
// The texts of SplitArguments.
std::vector<std::string> SplitCommandLine(std::string_view line);

// A switch of the stub. One that takes a value is named with its "=" ("/log="): an argument that
// begins with the name carries the value after it.
struct Switch {
  std::string_view name;
  std::string_view value_name;  // how /? names the value; empty for a switch without one
  std::string_view help;
  void (*apply)(ProcessValues& values, std::string_view value);
};

// Every switch, in the order /? lists them.
std::span<const Switch> Switches();

// The text of the /? box: one line per switch.
std::string SwitchesHelp();

// Sets values from the arguments after the program's own name: each switch in any position and
// any letter case, also in quotes, and a value switch's value as written (the last one counts).
// An argument that is exactly "--" ends the stub's arguments: the rest of the line, from the
// character after the blank that follows it, goes to values.SetupArguments as typed. Every other
// argument is ignored. "/q" sets values.Quiet and clears values.ShowProgress; "/passive" sets
// values.Quiet alone.
void ParseCommandLine(Platform& platform, ProcessValues& values);

}  // namespace sfx
