// The arguments of one subcommand: "--name VALUE" or "--name=VALUE" for an option that takes a
// value, "--name" for a flag, "--" before operands that begin with "-", everything else (and "-"
// alone) an operand. "--help" or "-h" anywhere before "--" asks for the usage instead.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/stream_options.h"

namespace sfx::pack {

// Wrong arguments: reported with the usage line, exit code 2.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// What the shell's completion offers for a value or an operand.
enum class Complete { kNothing, kFile, kFolder, kChoice };

// One option of a subcommand. This table is the one place an option is described: the parser, the
// --help text, the manual page and the bash completion are all made from it.
struct Option {
  std::string_view name;   // "--caption", "-o"
  std::string_view value;  // what the help calls its value ("TEXT"); empty for a flag
  std::string_view help;   // one line: what it does, and what holds without it
  Complete complete = Complete::kNothing;
  std::span<const std::string_view> choices = {};  // the values it takes, when they are a fixed few
  bool required = false;
  bool repeatable = false;  // may be given more than once

  bool TakesValue() const { return !value.empty() || !choices.empty(); }
};

// One operand: "PKG", "PATH..." (a trailing "..." when it takes one or more).
struct Operand {
  std::string_view name;
  std::string_view help;
  Complete complete = Complete::kFile;
};

// What a subcommand accepts.
struct Syntax {
  std::string_view command;  // "build"
  std::string_view summary;  // what it does, in a sentence
  std::span<const Option> options;
  std::span<const Operand> operands;
};

class Arguments {
 public:
  // Raises a UsageError for an option the syntax does not know, one that lacks its value, and one
  // given twice that is not repeatable.
  Arguments(const std::vector<std::string>& args, const Syntax& syntax);

  bool HelpAsked() const { return help_; }
  bool Has(std::string_view name) const { return values_.contains(std::string(name)); }
  // The value of the option's last appearance.
  std::optional<std::string> Value(std::string_view name) const;
  // Every value of an option that may be given more than once, in order.
  std::vector<std::string> Values(std::string_view name) const;
  const std::vector<std::string>& Operands() const { return operands_; }
  // Each operand with the value of the last appearance of option before it, if any (as -C DIR
  // applies to the paths after it).
  std::vector<std::pair<std::optional<std::string>, std::string>> OperandsAfter(
      std::string_view option) const;
  // True when option was given after the last operand, where it applies to nothing.
  bool Trailing(std::string_view option) const;

 private:
  bool help_ = false;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> operands_;
  // Every option value and operand in the order given; an operand has an empty name.
  std::vector<std::pair<std::string, std::string>> order_;
};

// A decimal number from 0 to max; raises "<what>: not a number from 0 to <max>: <text>".
std::uint64_t ParseNumber(const std::string& text, const std::string& what, std::uint64_t max);

// [--codepage N|utf-8]: the code page of the package's texts and names, 1252 when not given.
CodePage CodePageOption(const Arguments& args);

// [--dict 1024|2048|4096] [--text] [--best].
StreamOptions StreamOptionsOf(const Arguments& args);
// --threads, 1 to kMostThreads; without it the processors the tool may run on.
unsigned ThreadsOption(const Arguments& args);

}  // namespace sfx::pack
