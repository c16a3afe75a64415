#include "installer/command_line.h"

namespace sfx {

namespace {

class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}
  // A NUL byte ends the line like its end does.
  char At(std::size_t offset) const { return pos_ + offset < line_.size() ? line_[pos_ + offset] : '\0'; }
  bool AtEnd() const { return At(0) == '\0'; }
  void Skip(std::size_t count) { pos_ += count; }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

bool IsSeparator(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }
bool IsArgumentChar(char c) { return static_cast<unsigned char>(c) > 32; }

struct CommandOption {
  std::string_view text;
  void (*apply)(ProcessValues&);
};

// Each one sets what it stands for alone, so that their order does not matter: "/passive" beside
// "/q" still means "/q".
constexpr CommandOption kCommandOptions[] = {
    {"/t", [](ProcessValues& values) { values.Cleanup = 0; }},
    {"/q",
     [](ProcessValues& values) {
       values.Quiet = true;
       values.ShowProgress = false;
     }},
    {"/passive", [](ProcessValues& values) { values.Quiet = true; }},
};

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  LineReader reader(line);
  for (;;) {
    for (;;) {
      while (IsSeparator(reader.At(0))) reader.Skip(1);
      if (reader.At(0) != '"' || reader.At(1) != '"') break;
      reader.Skip(2);
    }
    if (reader.AtEnd()) break;
    std::string argument;
    while (IsArgumentChar(reader.At(0))) {
      if (reader.At(0) == '"') {
        reader.Skip(1);
        while (!reader.AtEnd() && reader.At(0) != '"') {
          argument += reader.At(0);
          reader.Skip(1);
        }
        if (!reader.AtEnd()) reader.Skip(1);
      } else {
        argument += reader.At(0);
        reader.Skip(1);
      }
    }
    // A lone quote at the very end gives an empty argument, which ends the list.
    if (argument.empty()) break;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

void ParseCommandLine(Platform& platform, ProcessValues& values) {
  const std::vector<std::string> arguments = SplitCommandLine(platform.CommandLine());
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    for (const CommandOption& option : kCommandOptions) {
      if (platform.EqualIgnoreCase(arguments[i], option.text)) option.apply(values);
    }
  }
}

}  // namespace sfx
