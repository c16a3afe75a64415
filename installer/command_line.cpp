/*
 * Splits the command line into arguments and applies the switches among them to a ProcessValues.
 * SplitArguments keeps each argument's place in the line beside its unquoted text, because
 * ParseCommandLine needs the raw characters to find "--" and to hand on the rest unaltered.
 * Recognise looks the other arguments up in kSwitches, the table that also supplies the help text,
 * so a new switch needs only a row and its setter.
 */
#include "installer/command_line.h"

#include <algorithm>

namespace sfx {

namespace {

class LineReader {
 public:
  explicit LineReader(std::string_view line) : line_(line) {}
  // A NUL byte ends the line like its end does.
  char At(std::size_t offset) const { return pos_ + offset < line_.size() ? line_[pos_ + offset] : '\0'; }
  bool AtEnd() const { return At(0) == '\0'; }
  void Skip(std::size_t count) { pos_ += count; }
  std::size_t Position() const { return pos_; }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

// NUL is left out so that skipping blanks stops at the end of the line. The cast keeps bytes from
// 0x80 up, negative where char is signed, from counting as blanks.
bool IsSeparator(char c) { return c != '\0' && static_cast<unsigned char>(c) <= 32; }
bool IsArgumentChar(char c) { return static_cast<unsigned char>(c) > 32; }

constexpr std::string_view kEndOfSwitches = "--";

// Each one sets what it stands for alone, so that their order does not matter: "/passive" beside
// "/q" still means "/q".
void SetQuiet(ProcessValues& values, std::string_view) {
  values.Quiet = true;
  values.ShowProgress = false;
}
void SetPassive(ProcessValues& values, std::string_view) { values.Quiet = true; }
void KeepFolder(ProcessValues& values, std::string_view) { values.Cleanup = 0; }
void SetExtractTo(ProcessValues& values, std::string_view folder) { values.ExtractTo = std::string(folder); }
void SetLogPath(ProcessValues& values, std::string_view path) { values.LogPath = std::string(path); }
void SetShowHelp(ProcessValues& values, std::string_view) { values.ShowHelp = true; }

// Recognise takes the first row that matches, and a row with a value name matches by prefix, so no
// such name may begin a later row's name.
constexpr Switch kSwitches[] = {
    {"/q", {}, "run unattended: no question and no message box", SetQuiet},
    {"/passive", {}, "run unattended, showing only the progress window", SetPassive},
    {"/t", {}, "keep the extraction folder afterwards", KeepFolder},
    {"/x=", "FOLDER", "only write the files into FOLDER; run nothing", SetExtractTo},
    {"/log=", "PATH", "add a log of the run to the file PATH", SetLogPath},
    {"/?", {}, "show this list", SetShowHelp},
};

bool TakesValue(const Switch& s) { return !s.value_name.empty(); }

// The switch an argument gives, and its value.
const Switch* Recognise(Platform& platform, std::string_view argument, std::string_view& value) {
  for (const Switch& s : kSwitches) {
    if (TakesValue(s)) {
      // The value is whatever follows the name, and may be empty: "/x=out" gives "out", "/x="
      // gives "". It is a view into argument, so the setters copy it.
      if (argument.size() >= s.name.size() &&
          platform.EqualIgnoreCase(argument.substr(0, s.name.size()), s.name)) {
        value = argument.substr(s.name.size());
        return &s;
      }
    } else if (platform.EqualIgnoreCase(argument, s.name)) {
      value = {};
      return &s;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<Argument> SplitArguments(std::string_view line) {
  std::vector<Argument> arguments;
  LineReader reader(line);
  for (;;) {
    for (;;) {
      while (IsSeparator(reader.At(0))) reader.Skip(1);
      // An empty pair of quotes before an argument is passed over like blanks and yields no
      // argument of its own.
      if (reader.At(0) != '"' || reader.At(1) != '"') break;
      reader.Skip(2);
    }
    if (reader.AtEnd()) break;
    Argument argument;
    argument.begin = reader.Position();
    // Quotes may open and close anywhere within an argument and are dropped, while blanks between
    // them are kept: a"b c"d becomes ab cd.
    while (IsArgumentChar(reader.At(0))) {
      if (reader.At(0) == '"') {
        reader.Skip(1);
        while (!reader.AtEnd() && reader.At(0) != '"') {
          argument.text += reader.At(0);
          reader.Skip(1);
        }
        // An unclosed quote runs to the end of the line, where there is no closing one to skip.
        if (!reader.AtEnd()) reader.Skip(1);
      } else {
        argument.text += reader.At(0);
        reader.Skip(1);
      }
    }
    // A lone quote at the very end gives an empty argument, which ends the list.
    if (argument.text.empty()) break;
    // One past the last raw character, closing quote included, so begin and end span the argument
    // as typed.
    argument.end = reader.Position();
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> texts;
  for (Argument& argument : SplitArguments(line)) texts.push_back(std::move(argument.text));
  return texts;
}

std::span<const Switch> Switches() { return kSwitches; }

std::string SwitchesHelp() {
  std::string text = "Switches:";
  for (const Switch& s : kSwitches) {
    text += "\n";
    text += s.name;
    text += s.value_name;
    text += "\t";
    text += s.help;
  }
  text += "\n";
  text += kEndOfSwitches;
  text += "\tpass the rest of the line to the setup program";
  return text;
}

void ParseCommandLine(Platform& platform, ProcessValues& values) {
  const std::string line = platform.CommandLine();
  // Cut where LineReader would stop, so that text behind a NUL cannot reach SetupArguments.
  const std::string_view whole = std::string_view(line).substr(0, line.find('\0'));
  const std::vector<Argument> arguments = SplitArguments(whole);
  // Argument 0 is the program's own name.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const Argument& argument = arguments[i];
    // Compares the raw characters, so a quoted "--" does not end the switches. In a.exe /q -- b  c
    // the marker spans 9 to 11, and SetupArguments becomes "b  c" from position 12, both blanks
    // kept.
    if (whole.substr(argument.begin, argument.end - argument.begin) == kEndOfSwitches) {
      // The one blank after "--" separates; everything after it is the setup program's.
      values.SetupArguments = std::string(whole.substr(std::min(argument.end + 1, whole.size())));
      return;
    }
    std::string_view value;
    // An argument that matches no switch is passed over silently. When a switch with a value is
    // repeated, the last one counts.
    if (const Switch* s = Recognise(platform, argument.text, value)) s->apply(values, value);
  }
}

}  // namespace sfx
