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

// What a subcommand accepts.
struct Syntax {
  std::string_view usage;  // the usage line(s), without the leading "usage: "
  std::span<const std::string_view> with_value;
  std::span<const std::string_view> flags;
};

class Arguments {
 public:
  // Raises a UsageError for an option the syntax does not know and one that lacks its value.
  Arguments(const std::vector<std::string>& args, const Syntax& syntax);

  bool HelpAsked() const { return help_; }
  bool Has(std::string_view name) const { return values_.contains(std::string(name)); }
  // The value of the option's last appearance.
  std::optional<std::string> Value(std::string_view name) const;
  // Every value of an option that may be given more than once, in order.
  std::vector<std::string> Values(std::string_view name) const;
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  bool help_ = false;
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> operands_;
};

// A decimal number from 0 to max; raises "<what>: not a number from 0 to <max>: <text>".
std::uint64_t ParseNumber(const std::string& text, const std::string& what, std::uint64_t max);

// [--codepage N|utf-8]: the code page of the package's texts and names, 1252 when not given.
CodePage CodePageOption(const Arguments& args);

// [--dict 1024|2048|4096] [--text] [--best].
StreamOptions StreamOptionsOf(const Arguments& args);

}  // namespace sfx::pack
