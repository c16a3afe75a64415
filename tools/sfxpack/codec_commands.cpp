/*
 * Compresses or decompresses one input into one output, either of which may be a standard stream.
 * Both commands follow the same path: Parse sorts the arguments, OpenInput and OpenOutput wrap the
 * descriptors, TPKStream moves the data, and a flush pushes out what the write buffer still holds.
 * Argument mistakes are caught inside the command and return 2, while failures to open, read or
 * write leave it as an Exception. A stream that does not decode is neither: its result code
 * becomes a message and exit code 1.
 */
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
#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/stream.h"
#include "platform/write_buffer.h"
#include "tools/sfxpack/streams.h"

namespace sfx::pack {

// These pointers are themselves const, so it is the extern declarations in the included header
// that give them external linkage.
const char* const kCompressUsage = "sfxpack compress [--dict 1024|2048|4096] [--text] [--best] IN OUT";
const char* const kDecompressUsage = "sfxpack decompress IN OUT";

namespace {

constexpr std::string_view kStdio = "-";

// Not derived from Exception, so the handlers for argument mistakes and those for stream failures
// cannot catch each other's errors.
struct UsageError {
  std::string message;
};

// Reads errno when called, so it belongs directly after the call that failed.
std::string ErrnoText() { return std::strerror(errno); }

// IN as a stream over its bytes in memory ("-" is standard input): the codec's adapter asks its
// source for position and size at every delivery, and reads to the size it reports.
struct Input {
  explicit Input(int fd, const std::string& what) : bytes(fd, what), stream(bytes.Bytes()) {}
  // Must stay ahead of stream: members are built in order of declaration, and stream is
  // constructed from these bytes.
  InputBytes bytes;
  TResourceStream stream;
};

std::unique_ptr<Input> OpenInput(const std::string& name) {
  if (name == kStdio) return std::make_unique<Input>(::dup(STDIN_FILENO), "standard input");
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Exception(name + ": cannot open: " + ErrnoText());
  return std::make_unique<Input>(fd, name);
}

// OUT as a stream; "-" is standard output (a duplicate, so that closing it leaves fd 1 alone).
// The codec's pieces are gathered into large writes.
constexpr std::int32_t kOutputWriteSize = 1 << 20;

struct Output {
  explicit Output(int fd) : file(host::MakePosixFile(fd)), stream(file, kOutputWriteSize) {}
  // Declared before stream, which writes to it, so that it is built first and destroyed last.
  TFileStream file;
  TWriteBuffer stream;
};

// An existing OUT is emptied as soon as it is opened, so callers open it only once the input is in
// hand.
std::unique_ptr<Output> OpenOutput(const std::string& name) {
  const int fd = name == kStdio ? ::dup(STDOUT_FILENO)
                                : ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // Covers a failed dup as well as a failed open.
  if (fd < 0) throw Exception(name + ": cannot create: " + ErrnoText());
  return std::make_unique<Output>(fd);
}

// Splits args into options (checked against the given names, those in with_value taking the next
// argument) and positional arguments; "-" alone is positional.
struct ParsedArgs {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> positional;
  bool help = false;
};

// Options keep their order and flags carry an empty value, so the caller can let a later option
// override an earlier one. Values come only as a separate argument: "--dict=1024" matches no name
// and is an unknown option.
ParsedArgs Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> flags,
                 std::initializer_list<std::string_view> with_value) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The size test comes first so that a[0] is not read from an empty argument, which is
    // positional like "-".
    if (a.size() < 2 || a[0] != '-') {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--help" || a == "-h") {
      // Parsing goes on, so an unknown option after --help is still an error.
      parsed.help = true;
      continue;
    }
    if (std::find(flags.begin(), flags.end(), a) != flags.end()) {
      parsed.options.emplace_back(a, "");
    } else if (std::find(with_value.begin(), with_value.end(), a) != with_value.end()) {
      if (i + 1 == args.size()) throw UsageError{a + " needs a value"};
      // The next argument is taken whatever it looks like, even with a leading "-", and the
      // increment keeps the loop from seeing it again.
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

// Why a stream did not decode to its end marker.
const char* ExplodeProblem(unsigned result) {
  switch (result) {
    case pk::kBadDictionary:
      return "not a compressed stream (bad dictionary code)";
    case pk::kBadMode:
      return "not a compressed stream (bad literal mode)";
    case pk::kShortInput:
      return "too short for a compressed stream (4 bytes or fewer)";
    case pk::kTruncated:
      return "input ends before the end marker";
    default:
      return "cannot be decompressed";
  }
}

}  // namespace

int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  unsigned dict = 4096;
  unsigned mode = pk::kBinary;
  pk::Level level = pk::Level::Default;
  std::vector<std::string> files;
  // Covers only the arguments; help and usage errors return before a file is opened.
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
        // Parse admits three names only, so the branches after this one deal with --dict.
        // Comparing the text exactly means stoul cannot fail, and "01024" is refused.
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
  // The input comes first: if it cannot be opened, the exception leaves an existing OUT untouched.
  const auto source = OpenInput(files[0]);
  const auto destination = OpenOutput(files[1]);
  try {
    TPKStream(source->stream, destination->stream).Compress(mode, dict, level);
    // Up to 1 MiB may still be waiting in the buffer, so the flush sits inside the try, where a
    // failed write gets OUT's name in front of its message.
    destination->stream.Flush();
  } catch (const Exception& e) {
    throw Exception(files[1] + ": " + e.Message());
  }
  return 0;
}

int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> files;
  try {
    // With both lists empty, every option but --help and -h is unknown.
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
  const auto source = OpenInput(files[0]);
  const auto destination = OpenOutput(files[1]);
  unsigned result = pk::kOk;
  try {
    result = TPKStream(source->stream, destination->stream).Decompress();
    // Flushed before the result is examined, so that what was decoded ahead of an error still
    // reaches OUT.
    destination->stream.Flush();
  } catch (const Exception& e) {
    throw Exception(files[1] + ": " + e.Message());
  }
  if (result != pk::kOk) {
    err << "sfxpack: " << files[0] << ": " << ExplodeProblem(result) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace sfx::pack
