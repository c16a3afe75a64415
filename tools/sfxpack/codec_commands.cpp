#include "tools/sfxpack/codec_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

#include "compression/explode.h"
#include "compression/implode.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/stream.h"

namespace sfx::pack {

const char* const kCompressUsage = "sfxpack compress [--dict 1024|2048|4096] [--text] [--best] IN OUT";
const char* const kDecompressUsage = "sfxpack decompress IN OUT";

namespace {

constexpr std::string_view kStdio = "-";

struct UsageError {
  std::string message;
};

std::string ErrnoText() { return std::strerror(errno); }

// IN as a stream. "-" is standard input, read whole first: the codec's adapter reads its
// source up to the size it reports, which a pipe does not have.
struct Input {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<TStream> stream;
};

Input OpenInput(const std::string& name) {
  Input in;
  if (name == kStdio) {
    std::array<char, 65536> chunk;
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Exception("standard input: " + ErrnoText());
      if (n == 0) break;
      in.bytes.insert(in.bytes.end(), chunk.begin(), chunk.begin() + n);
    }
    in.stream = std::make_unique<TResourceStream>(in.bytes);
    return in;
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(name + ": cannot open: " + ErrnoText());
  in.stream = std::make_unique<TFileStream>(host::MakePosixFile(fd));
  return in;
}

// OUT as a stream; "-" is standard output (a duplicate, so that closing it leaves fd 1 alone).
std::unique_ptr<TFileStream> OpenOutput(const std::string& name) {
  const int fd = name == kStdio ? ::dup(STDOUT_FILENO)
                                : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Exception(name + ": cannot create: " + ErrnoText());
  return std::make_unique<TFileStream>(host::MakePosixFile(fd));
}

// Splits args into options (checked against the given names, those in with_value taking the next
// argument) and positional arguments; "-" alone is positional.
struct ParsedArgs {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  bool help = false;
};

ParsedArgs Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> with_value) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--help" || a == "-h") {
      parsed.help = true;
      continue;
    }
    if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
      parsed.options.emplace_back(a, "");
    } else if (std::find(with_value.begin(), with_value.end(), a) != with_value.end()) {
      if (i + 1 == args.size()) throw UsageError{a + " needs a value"};
      parsed.options.emplace_back(a, args[++i]);
    } else {
      throw UsageError{"unknown option " + a};
    }
  }
  return parsed;
}

int Usage(std::ostream& err, const char* usage, const std::string& problem) {
  err << "sfxpack: " << problem << "\nusage: " << usage << "\n";
  return 2;
}

}  // namespace

int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  unsigned dict = 4096;
  unsigned mode = pk::kBinary;
  pk::Level level = pk::Level::Default;
  std::vector<std::string> files;
  try {
    const ParsedArgs parsed = Parse(args, {"--text", "--best"}, {"--dict"});
    if (parsed.help) {
      out << "usage: " << kCompressUsage << "\n";
      return 0;
    }
    for (const auto& [name, value] : parsed.options) {
      if (name == "--text") {
        mode = pk::kText;
      } else if (name == "--best") {
        level = pk::Level::Best;
      } else if (value == "1024" || value == "2048" || value == "4096") {
        dict = static_cast<unsigned>(std::stoul(value));
      } else {
        throw UsageError{"--dict must be 1024, 2048 or 4096, not " + value};
      }
    }
    files = parsed.positional;
    if (files.size() != 2) throw UsageError{"compress takes IN and OUT"};
  } catch (const UsageError& e) {
    return Usage(err, kCompressUsage, e.message);
  }
  Input source = OpenInput(files[0]);
  auto destination = OpenOutput(files[1]);
  try {
    TPKStream(*source.stream, *destination).Compress(mode, dict, level);
  } catch (const Exception& e) {
    throw Exception(files[1] + ": " + e.Message());
  }
  return 0;
}

int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  try {
    const ParsedArgs parsed = Parse(args, {}, {});
    if (parsed.help) {
      out << "usage: " << kDecompressUsage << "\n";
      return 0;
    }
    files = parsed.positional;
    if (files.size() != 2) throw UsageError{"decompress takes IN and OUT"};
  } catch (const UsageError& e) {
    return Usage(err, kDecompressUsage, e.message);
  }
  Input source = OpenInput(files[0]);
  auto destination = OpenOutput(files[1]);
  TPKStream stream(*source.stream, *destination);
  unsigned result = pk::kOk;
  try {
    result = stream.Decompress();
  } catch (const Exception& e) {
    throw Exception(files[1] + ": " + e.Message());
  }
  if (result != pk::kOk) {
    err << "sfxpack: " << files[0] << ": " << DecodeProblem(result, stream.TruncatedBy) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sfx::pack
