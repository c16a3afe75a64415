#include "tools/sfxpack/help.h"

#include <algorithm>
#include <ostream>
#include <sstream>

#include "tools/sfxpack/build_facts.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/default_stub.h"

namespace sfx::pack {

namespace {

constexpr std::size_t kUsageWidth = 100;
constexpr std::size_t kHelpColumn = 28;  // where an option's help text starts

// What the tool as a whole does, and the facts that hold for every subcommand.
constexpr std::string_view kToolSummary =
    "sfxpack builds self-extracting installation packages for 32-bit Windows: a stub program with "
    "the setup program and its files as resources. It also lists and extracts packages, and "
    "compresses and decompresses single streams.";
constexpr std::string_view kResponseFiles =
    "@FILE anywhere on the command line stands for the arguments in FILE, one per line, taken as "
    "they are (no quotes; blanks are kept; an empty line is an empty argument). A response file may "
    "name others; after -- an @ is taken literally.";
constexpr std::string_view kExitCodes[][2] = {
    {"0", "done (list: the package is sound)"},
    {"1", "failed; the message names the file and the cause, and nothing is left half-written"},
    {"2", "wrong arguments; the message is followed by the usage"},
};
constexpr std::string_view kEnvironment[][2] = {
    {"SOURCE_DATE_EPOCH", "seconds since 1970: build's time stamps, unless --mtime is given"},
};

std::string Join(std::span<const std::string_view> words, std::string_view between) {
  std::string text;
  for (const std::string_view word : words) {
    if (!text.empty()) text.append(between);
    text.append(word);
  }
  return text;
}

// "-o OUT", "--dict 1024|2048|4096", "--text".
std::string Spelling(const Option& option) {
  std::string text(option.name);
  if (!option.value.empty()) {
    text.append(" ").append(option.value);
  } else if (!option.choices.empty()) {
    text.append(" ").append(Join(option.choices, "|"));
  }
  return text;
}

// The help line's text, with the values spelled out where the value has a name of its own.
std::string HelpText(const Option& option) {
  std::string text(option.help);
  if (!option.value.empty() && !option.choices.empty())
    text.append("; ").append(option.value).append(" is one of ").append(Join(option.choices, ", "));
  return text;
}

std::vector<std::string> UsageWords(const Syntax& syntax) {
  std::vector<std::string> words;
  for (const Option& option : syntax.options) {
    const std::string spelling = Spelling(option);
    std::string word = option.required ? spelling : std::string("[").append(spelling).append("]");
    if (option.repeatable) word.append("...");
    words.push_back(std::move(word));
  }
  for (const Operand& operand : syntax.operands) words.emplace_back(operand.name);
  return words;
}

// text broken into lines of at most kUsageWidth columns, the first starting at column first, the
// others indented to column indent.
std::string Wrapped(std::string_view text, std::size_t first, std::size_t indent) {
  std::string out;
  std::size_t column = first;
  bool line_empty = true;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    if (!line_empty && column + 1 + word.size() > kUsageWidth) {
      out.append("\n").append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out.append(" ");
      ++column;
    }
    out.append(word);
    column += word.size();
    line_empty = false;
  }
  return out;
}

void PrintColumns(std::ostream& out, std::string_view left, std::string_view right) {
  std::string line("  ");
  line.append(left);
  if (line.size() + 1 < kHelpColumn) {
    line.append(kHelpColumn - line.size(), ' ');
  } else {
    line.append("\n").append(kHelpColumn, ' ');
  }
  out << line << Wrapped(right, kHelpColumn, kHelpColumn) << "\n";
}

// Roff text: backslashes and hyphens escaped, a leading dot or quote kept from being a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Continuation lines moved right by width, to line up under what precedes the first line.
std::string Indented(std::string text, std::size_t width) {
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', nl + 1))
    text.insert(nl + 1, width, ' ');
  return text;
}

std::string Words(std::span<const std::string_view> words) { return Join(words, " "); }

// The bash words of every option of a syntax.
std::string OptionNames(const Syntax& syntax) {
  std::string names = "--help";
  for (const Option& option : syntax.options) names.append(" ").append(option.name);
  return names;
}

// A shell case body that completes cur as a value of the given kind.
std::string CompleteAs(Complete kind, std::span<const std::string_view> choices) {
  switch (kind) {
    case Complete::kFile:
      return "compopt -o filenames; COMPREPLY=($(compgen -f -- \"$cur\"))";
    case Complete::kFolder:
      return "compopt -o filenames; COMPREPLY=($(compgen -d -- \"$cur\"))";
    case Complete::kChoice:
      return "COMPREPLY=($(compgen -W '" + Words(choices) + "' -- \"$cur\"))";
    case Complete::kNothing:
      break;
  }
  return "COMPREPLY=()";
}

}  // namespace

std::string UsageLine(const Syntax& syntax) {
  const std::string head = "sfxpack " + std::string(syntax.command);
  std::string text = head, line = head;
  for (const std::string& word : UsageWords(syntax)) {
    if (line.size() + 1 + word.size() > kUsageWidth - 7) {  // "usage: " comes before the first line
      text.append("\n").append(head.size(), ' ');
      line = std::string(head.size(), ' ');
    }
    text.append(" ").append(word);
    line.append(" ").append(word);
  }
  return text;
}

std::string UsageText(const Syntax& syntax) { return "usage: " + Indented(UsageLine(syntax), 7); }

void PrintCommandHelp(const Syntax& syntax, std::ostream& out) {
  out << UsageText(syntax) << "\n" << Wrapped(syntax.summary, 0, 0) << "\n";
  if (!syntax.operands.empty()) out << "\n";
  for (const Operand& operand : syntax.operands) PrintColumns(out, operand.name, operand.help);
  out << "\noptions:\n";
  for (const Option& option : syntax.options) {
    PrintColumns(out, Spelling(option), HelpText(option) + (option.required ? " (needed)" : ""));
  }
  PrintColumns(out, "-h, --help", "this help");
}

void PrintToolUsage(std::ostream& out, bool details) {
  out << "usage: sfxpack COMMAND [ARGS...]\n       sfxpack --help | --version\ncommands:\n";
  for (const Command& c : Commands()) {
    out << "  " << Indented(UsageLine(*c.syntax), 2) << "\n";
    if (details) out << "      " << Wrapped(c.syntax->summary, 6, 6) << "\n";
  }
  if (!details) return;
  out << "\n'sfxpack COMMAND --help' explains each option.\n"
      << Wrapped(kResponseFiles, 0, 0) << "\nexit codes:\n";
  for (const auto& [code, meaning] : kExitCodes) PrintColumns(out, code, meaning);
}

std::string ManPage() {
  std::ostringstream man;
  man << ".TH SFXPACK 1 \"\" \"sfxpack " << kToolVersion << "\" \"User Commands\"\n.nh\n.ad l\n"
      << ".SH NAME\nsfxpack \\- build, list and extract self\\-extracting installation packages for Windows\n"
      << ".SH SYNOPSIS\n";
  for (const Command& c : Commands()) {
    std::string words;
    for (const std::string& word : UsageWords(*c.syntax)) words.append(" ").append(word);
    man << ".PP\n.B sfxpack " << Roff(c.name) << "\n" << Roff(words.substr(1)) << "\n";
  }
  man << ".SH DESCRIPTION\n" << Roff(kToolSummary) << "\n.PP\n" << Roff(kResponseFiles) << "\n";
  man << ".SH COMMANDS\n";
  for (const Command& c : Commands()) {
    const Syntax& syntax = *c.syntax;
    man << ".SS " << Roff(syntax.command) << "\n" << Roff(syntax.summary) << "\n";
    for (const Operand& operand : syntax.operands)
      man << ".TP\n.I " << Roff(operand.name) << "\n" << Roff(operand.help) << "\n";
    for (const Option& option : syntax.options) {
      man << ".TP\n";
      if (option.TakesValue()) {
        man << ".BI \"" << Roff(option.name) << " \" \""
            << Roff(option.value.empty() ? Join(option.choices, "|") : option.value) << "\"\n";
      } else {
        man << ".B " << Roff(option.name) << "\n";
      }
      man << Roff(HelpText(option)) << (option.required ? " (needed)" : "") << "\n";
    }
  }
  man << ".SH EXIT STATUS\n";
  for (const auto& [code, meaning] : kExitCodes) man << ".TP\n.B " << code << "\n" << Roff(meaning) << "\n";
  man << ".SH ENVIRONMENT\n";
  for (const auto& [name, meaning] : kEnvironment) man << ".TP\n.B " << name << "\n" << Roff(meaning) << "\n";
  man << ".SH FILES\nWithout \\-\\-stub, build takes the first " << Roff(kStubName)
      << " of these folders, relative to the folder sfxpack runs from:\n";
  for (const std::string_view folder : StubFolders()) man << ".IP \\(bu 2\n" << Roff(folder) << "\n";
  man << ".SH SEE ALSO\n.BR osslsigncode (1),\n.BR wine (1)\n";
  return man.str();
}

std::string BashCompletion() {
  std::ostringstream sh;
  sh << "# bash completion for sfxpack, made from its own option tables\n"
     << "_sfxpack() {\n"
     << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
     << "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
     << "    COMPREPLY=($(compgen -W '";
  for (const Command& c : Commands()) sh << c.name << " ";
  sh << "--help --version' -- \"$cur\"))\n    return\n  fi\n"
     << "  case $cur in @*) compopt -o filenames; COMPREPLY=($(compgen -P @ -f -- \"${cur#@}\")); return;; "
        "esac\n"
     << "  case ${COMP_WORDS[1]} in\n";
  for (const Command& c : Commands()) {
    const Syntax& syntax = *c.syntax;
    sh << "    " << c.name << ")\n      case $prev in\n";
    for (const Option& option : syntax.options) {
      if (option.TakesValue())
        sh << "        " << option.name << ") " << CompleteAs(option.complete, option.choices)
           << "; return;;\n";
    }
    sh << "      esac\n"
       << "      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W '" << OptionNames(syntax)
       << "' -- \"$cur\")); return; fi\n";
    // Operands: the kind of the one being typed (the last kind for every further one).
    if (!syntax.operands.empty()) {
      sh << "      local i n=0\n"
         << "      for ((i = 2; i < COMP_CWORD; i++)); do\n"
         << "        case ${COMP_WORDS[i]} in\n";
      std::string valued;
      for (const Option& option : syntax.options) {
        if (option.TakesValue()) valued.append(valued.empty() ? "" : "|").append(option.name);
      }
      if (!valued.empty()) sh << "          " << valued << ") ((i++));;\n";
      sh << "          -*) ;;\n          *) ((n++));;\n        esac\n      done\n      case $n in\n";
      for (std::size_t i = 0; i + 1 < syntax.operands.size(); ++i)
        sh << "        " << i << ") " << CompleteAs(syntax.operands[i].complete, {}) << ";;\n";
      sh << "        *) " << CompleteAs(syntax.operands.back().complete, {}) << ";;\n      esac\n";
    }
    sh << "      ;;\n";
  }
  sh << "  esac\n}\ncomplete -F _sfxpack sfxpack\n";
  return sh.str();
}

}  // namespace sfx::pack
