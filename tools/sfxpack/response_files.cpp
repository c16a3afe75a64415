#include "tools/sfxpack/response_files.h"

#include <memory>

#include "platform/exception.h"
#include "platform/host_os.h"

namespace sfx::pack {

namespace {

std::string ReadAll(const std::string& path) {
  const std::unique_ptr<File> file = host::OpenForReading(path);
  std::string text;
  char buffer[1 << 16];
  for (std::int32_t n; (n = file->Read(buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kResponseFileLimit)
      throw Exception(path + ": larger than " + std::to_string(kResponseFileLimit >> 20) + " MiB");
  }
  return text;
}

// Appends args to out, expanded; returns false once a "--" has been passed on.
bool Expand(const std::vector<std::string>& args, int depth, std::vector<std::string>& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      return false;
    }
    if (arg.size() < 2 || arg[0] != '@') {
      out.push_back(arg);
      continue;
    }
    if (depth >= kResponseFileDepth)
      throw Exception(arg + ": response files name each other more than " +
                      std::to_string(kResponseFileDepth) + " deep");
    std::string text;
    try {
      text = ReadAll(arg.substr(1));
    } catch (const Exception& e) {
      throw Exception("@" + e.Message());
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      start = end + 1;
    }
    if (!Expand(lines, depth + 1, out)) {
      // A "--" inside the file ends the options for the rest of the command line as well.
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      return false;
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  Expand(args, 0, out);
  return out;
}

}  // namespace sfx::pack
