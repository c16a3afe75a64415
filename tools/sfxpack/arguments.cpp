#include "tools/sfxpack/arguments.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "platform/threads.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kEndOfOptions = "--";

bool IsHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

const Option* Find(const Syntax& syntax, std::string_view name) {
  const auto it = std::find_if(syntax.options.begin(), syntax.options.end(),
                               [&](const Option& option) { return option.name == name; });
  return it == syntax.options.end() ? nullptr : &*it;
}

}  // namespace

Arguments::Arguments(const std::vector<std::string>& args, const Syntax& syntax) {
  // Asked for help, the rest need not make sense.
  const auto end_of_options = std::find(args.begin(), args.end(), kEndOfOptions);
  help_ = std::any_of(args.begin(), end_of_options, IsHelp);
  if (help_) return;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands_.push_back(arg);
      order_.emplace_back("", arg);
      continue;
    }
    if (arg == kEndOfOptions) {
      options_done = true;
      continue;
    }
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const Option* option = Find(syntax, name);
    if (option != nullptr && option->TakesValue()) {
      if (values_.contains(name) && !option->repeatable)
        throw UsageError("option " + name + " is given twice; it takes one value");
      if (eq != std::string::npos) {
        values_[name].push_back(arg.substr(eq + 1));
      } else if (i + 1 < args.size()) {
        values_[name].push_back(args[++i]);
      } else {
        throw UsageError("option " + name + " needs a value");
      }
      order_.emplace_back(name, values_[name].back());
    } else if (option != nullptr && eq == std::string::npos) {
      values_[name].push_back("");
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
}

std::optional<std::string> Arguments::Value(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  // The last use of a repeated option wins. back() is valid because a name enters values_ together
  // with its first value.
  return it->second.back();
}

std::vector<std::string> Arguments::Values(std::string_view name) const {
  const auto it = values_.find(std::string(name));
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::pair<std::optional<std::string>, std::string>> Arguments::OperandsAfter(
    std::string_view option) const {
  std::vector<std::pair<std::optional<std::string>, std::string>> operands;
  std::optional<std::string> value;
  for (const auto& [name, text] : order_) {
    if (name.empty()) {
      operands.emplace_back(value, text);
    } else if (name == option) {
      value = text;
    }
  }
  return operands;
}

bool Arguments::Trailing(std::string_view option) const {
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    if (it->first.empty()) return false;
    if (it->first == option) return true;
  }
  return false;
}

std::uint64_t ParseNumber(const std::string& text, const std::string& what, std::uint64_t max) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12a" fails the comparison with the end; 70000
  // with a max of 65535 fails the last test.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
    throw UsageError(what + ": not a number from 0 to " + std::to_string(max) + ": " + text);
  return value;
}

CodePage CodePageOption(const Arguments& args) {
  const auto text = args.Value("--codepage");
  if (!text) return CodePage(kDefaultCodePage);
  const std::optional<unsigned> number = ParseCodePage(*text);
  if (!number) throw UsageError("--codepage: not utf-8 or a number from 0 to 65535: " + *text);
  return CodePage(*number);
}

unsigned ThreadsOption(const Arguments& args) {
  const auto text = args.Value("--threads");
  if (!text) return std::min(ProcessorCount(), kMostThreads);
  unsigned threads = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), threads);
  if (text->empty() || error != std::errc() || end != text->data() + text->size() || threads == 0 ||
      threads > kMostThreads)
    throw UsageError("--threads: not a number from 1 to " + std::to_string(kMostThreads) + ": " + *text);
  return threads;
}

StreamOptions StreamOptionsOf(const Arguments& args) {
  StreamOptions options;
  if (args.Has("--text")) options.literal_mode = pk::kText;
  if (args.Has("--best") && args.Has("--fast")) throw UsageError("--best and --fast: choose one");
  if (args.Has("--best")) options.level = pk::Level::Best;
  if (args.Has("--fast")) options.level = pk::Level::Fast;
  options.threads = ThreadsOption(args);
  if (const auto dict = args.Value("--dict")) {
    const auto* size = std::find_if(std::begin(kDictionarySizes), std::end(kDictionarySizes),
                                    [&](unsigned s) { return std::to_string(s) == *dict; });
    if (size == std::end(kDictionarySizes))
      throw UsageError(std::string("--dict must be ") + kDictionarySizesText + ", not " + *dict);
    options.dictionary_size = *size;
  }
  return options;
}

}  // namespace sfx::pack
