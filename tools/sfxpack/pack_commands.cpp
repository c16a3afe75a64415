/*
 * Carries out the build, list and extract commands, each as a body passed to Run, which turns
 * exceptions into messages and exit codes. A body parses its options with Arguments before it
 * touches any file. Build then gathers the input files, makes the package in memory and writes it
 * in one step through TempFile. List and extract both start from LoadPackage, whose result must
 * stay alive while they use its entries.
 */
#include "tools/sfxpack/pack_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "package/extract.h"
#include "package/name_rule.h"
#include "package/process_values.h"
#include "package/resources.h"
#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::pack {

// Run prints these after "usage: ", and the continuation lines carry their own indentation.
const char* const kBuildUsage =
    "sfxpack build -o OUT --setup NAME [--caption TEXT] [--prompt TEXT] [--stub STUB]\n"
    "              [--dict 1024|2048|4096] [--text] [--best] [--mtime EPOCH] [--codepage N]\n"
    "              [-C DIR] PATH...";
const char* const kListUsage = "sfxpack list [--json] [--codepage N] PKG";
const char* const kExtractUsage = "sfxpack extract [--codepage N] PKG DIR";

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kProgressThreshold = 4 << 20;

// Wrong arguments: reported with the usage line, exit code 2.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

// Options given as "--name VALUE" or "--name=VALUE", flags as "--name"; the rest are operands.
class Arguments {
 public:
  // Sorts the arguments in one pass. A repeated option keeps its last value, and a lone "-" counts
  // as an operand because it is shorter than two characters.
  Arguments(const std::vector<std::string>& args, const std::vector<std::string>& with_value,
            const std::vector<std::string>& flags) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (options_done || arg.size() < 2 || arg[0] != '-') {
        operands_.push_back(arg);
        continue;
      }
      // Everything after "--" is an operand, which lets a path begin with a dash.
      if (arg == "--") {
        options_done = true;
        continue;
      }
      // Without an equals sign eq is npos, and substr then yields the whole argument as the name.
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      if (std::find(with_value.begin(), with_value.end(), name) != with_value.end()) {
        if (eq != std::string::npos) {
          values_[name] = arg.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // The next argument is taken as the value even if it starts with a dash: "--prompt
          // --text" sets the prompt to "--text". Advancing i keeps it from being read again as an
          // option.
          values_[name] = args[++i];
        } else {
          throw UsageError("option " + name + " needs a value");
        }
      } else if (eq == std::string::npos && std::find(flags.begin(), flags.end(), name) != flags.end()) {
        // Flags are stored with an empty value so that Has finds them. A flag written with a
        // value, such as "--json=1", falls through to the unknown option error.
        values_[name] = "";
      } else {
        throw UsageError("unknown option " + arg);
      }
    }
  }

  bool Has(const std::string& name) const { return values_.contains(name); }
  // Tells an option that was not given (nullopt) from one given an empty value.
  std::optional<std::string> Value(const std::string& name) const {
    const auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  std::map<std::string, std::string> values_;
  std::vector<std::string> operands_;
};

std::uint64_t ParseNumber(const std::string& text, const std::string& what, std::uint64_t max) {
  std::uint64_t value = 0;
  // from_chars takes no sign or leading space for an unsigned type and reports overflow as an
  // error. The test that end reaches the end of the text refuses trailing characters, as in "12x".
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
    throw UsageError(what + ": not a number from 0 to " + std::to_string(max) + ": " + text);
  return value;
}

CodePage CodePageOption(const Arguments& args) {
  const auto text = args.Value("--codepage");
  // 65535 is the highest number accepted; without the option, kDefaultCodePage applies.
  return CodePage(text ? static_cast<unsigned>(ParseNumber(*text, "--codepage", 65535)) : kDefaultCodePage);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  // Opened at the end, so that tellg gives the size and the buffer can be allocated once.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw Exception(path + ": " + std::strerror(errno));
  std::error_code error;
  // Opening a directory for reading can succeed on POSIX systems, so a successful open does not
  // yet prove that there is a file to read.
  if (!fs::is_regular_file(path, error)) throw Exception(path + ": not a regular file");
  const std::streamoff size = in.tellg();
  if (size < 0) throw Exception(path + ": cannot tell its size");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  // An empty file passes: reading 0 bytes succeeds and the result is an empty vector.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw Exception(path + ": read error");
  return bytes;
}

// The file's PE headers, failures naming the file.
pe::Image ParseNamed(const std::string& path, std::span<const std::uint8_t> bytes) {
  try {
    return pe::Image::Parse(bytes);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
}

// A new file under a temporary name beside its final one: removed unless committed, which
// renames it into place, so that a failure never leaves half a package.
class TempFile {
 public:
  // mkstemp replaces the X characters in temp_ itself, so temp_ must be initialized before fd_,
  // which the order of the member declarations ensures. The temporary file lies in the target's
  // folder, so that the rename stays within one file system.
  explicit TempFile(const std::string& path)
      : path_(path), temp_(path + ".XXXXXX"), fd_(::mkstemp(temp_.data())) {
    if (fd_ < 0) throw Exception(path_ + ": " + std::strerror(errno));
  }
  // Also runs after a failed Commit, when fd_ is already -1 and just the temporary file is left to
  // remove.
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  void Write(std::span<const std::uint8_t> bytes) {
    // The umask can be read only by setting it, so it is set to 0 and put back at once. This
    // briefly affects the whole process.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp creates the file with access for the owner only. This gives it the mode of an
    // ordinary new executable: with a umask of 022, 0777 becomes 0755.
    if (::fchmod(fd_, 0777 & ~mask) != 0) Fail();
    while (!bytes.empty()) {
      // write may take fewer bytes than asked or be interrupted by a signal; the loop retries and
      // goes on with the rest.
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) Fail();
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
  }

  void Commit() {
    // fd_ is cleared before the close, so that the destructor does not close the same descriptor
    // again if this fails.
    const int fd = std::exchange(fd_, -1);
    // close comes first because some file systems report write errors only then; a file that
    // failed to close is never renamed over the target.
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) Fail();
    committed_ = true;
  }

 private:
  // An errno of 0, possible when write returns 0, is reported as an I/O error, since the message
  // would otherwise speak of success.
  [[noreturn]] void Fail() const { throw Exception(path_ + ": " + std::strerror(errno == 0 ? EIO : errno)); }

  std::string path_;
  std::string temp_;
  int fd_;
  bool committed_ = false;
};

// Until Commit renames the new file, whatever stood at path before remains as it was.
void WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  TempFile file(path);
  file.Write(bytes);
  file.Commit();
}

std::string DefaultStub() {
  std::error_code error;
  // The link leads to the running executable itself, whatever name or search path it was started
  // by.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path dir = self.parent_path();
    // For /opt/bin/sfxpack this tries /opt/bin/sfxstub.exe and then /opt/win32/sfxstub.exe. The
    // error argument makes a missing candidate a plain false instead of an exception.
    for (const fs::path& candidate : {dir / "sfxstub.exe", dir / ".." / "win32" / "sfxstub.exe"}) {
      if (fs::is_regular_file(candidate, error)) return candidate.lexically_normal().string();
    }
  }
  throw Exception("no sfxstub.exe beside sfxpack or in ../win32; name the stub with --stub");
}

// The FILETIME of POSIX seconds, and the seconds as a PE time stamp.
std::optional<std::uint64_t> FixedTime(const Arguments& args, std::optional<std::uint32_t>& stamp) {
  // --mtime wins over SOURCE_DATE_EPOCH, and an empty environment variable counts as unset. what
  // keeps the name of the source, so that an error message points at the right one.
  std::optional<std::string> text = args.Value("--mtime");
  std::string what = "--mtime";
  if (!text) {
    if (const char* env = std::getenv("SOURCE_DATE_EPOCH"); env != nullptr && *env != '\0') {
      text = env;
      what = "SOURCE_DATE_EPOCH";
    }
  }
  // With neither source given, stamp is left as the caller had it.
  if (!text) return std::nullopt;
  // The limit is the 32-bit range because the same number also becomes the PE time stamp.
  const std::uint64_t seconds = ParseNumber(*text, what, std::numeric_limits<std::uint32_t>::max());
  stamp = static_cast<std::uint32_t>(seconds);
  return host::UnixToFiletime(static_cast<std::int64_t>(seconds), 0);
}

std::string IsoTime(std::uint64_t filetime) {
  const host::UnixTime t = host::FiletimeToUnix(filetime);
  const time_t seconds = static_cast<time_t>(t.seconds);
  std::tm tm{};
  if (::gmtime_r(&seconds, &tm) == nullptr) return "?";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  if (t.nanoseconds != 0) {
    char fraction[32];
    // A FILETIME tick is 100 nanoseconds, so seven digits hold the fraction exactly: 500000000
    // nanoseconds become .5000000.
    std::snprintf(fraction, sizeof fraction, ".%07lld", static_cast<long long>(t.nanoseconds / 100));
    out += fraction;
  }
  return out + "Z";
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character below. Unsigned, bytes from 0x80 up are copied as they are.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// Exit codes are 2 for wrong arguments and 1 for other failures; otherwise the body's own result
// is passed on.
template <typename Body>
int Run(std::ostream& err, const char* usage, Body body) {
  try {
    return body();
  } catch (const UsageError& e) {
    err << "sfxpack: " << e.Message() << "\nusage: " << usage << "\n";
    return 2;
  } catch (const Exception& e) {
    err << "sfxpack: " << e.Message() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "sfxpack: out of memory\n";
    return 1;
  }
}

// file holds the bytes that tree points into, so it must not change or go away while tree is in
// use.
struct LoadedPackage {
  std::vector<std::uint8_t> file;
  pe::ResourceTree tree;
  Package package;
};

// The tree's spans point into file, so the whole is built in place and never copied.
void LoadPackage(const std::string& path, LoadedPackage& loaded) {
  loaded.file = ReadFile(path);
  // Both steps from here name the path in their errors, since the parsers see bytes only and
  // cannot tell which file failed.
  const pe::Image image = ParseNamed(path, loaded.file);
  try {
    loaded.tree = pe::ReadResources(image);
  } catch (const Exception& e) {
    throw Exception(path + ": " + e.Message());
  }
  loaded.package = ReadPackage(loaded.tree);
}

}  // namespace

int BuildCommand(const std::vector<std::string>& argv, std::ostream&, std::ostream& err) {
  return Run(err, kBuildUsage, [&] {
    // Options that take a value are listed first, then the flags; an option missing from both
    // lists is refused as unknown.
    const Arguments args(
        argv, {"-o", "--setup", "--caption", "--prompt", "--stub", "--dict", "--mtime", "--codepage", "-C"},
        {"--text", "--best"});
    const auto output = args.Value("-o");
    const auto setup = args.Value("--setup");
    if (!output || !setup || args.Operands().empty())
      throw UsageError("-o OUT, --setup NAME and at least one PATH are needed");
    const CodePage codepage = CodePageOption(args);

    BuildOptions options;
    options.codepage = codepage;
    options.setup_name = codepage.FromUtf8(*setup, "setup program name");
    // Without --caption the output's file name serves, minus folder and extension: out/Game.exe
    // gives "Game".
    options.caption =
        codepage.FromUtf8(args.Value("--caption").value_or(fs::path(*output).stem().string()), "caption");
    // Leaving out --prompt and giving an empty one come to the same: an empty prompt, which list
    // shows as no question.
    options.prompt = codepage.FromUtf8(args.Value("--prompt").value_or(""), "prompt");
    options.literal_mode = args.Has("--text") ? pk::kText : pk::kBinary;
    options.level = args.Has("--best") ? pk::Level::Best : pk::Level::Default;
    if (const auto dict = args.Value("--dict")) {
      options.dictionary_size = static_cast<unsigned>(ParseNumber(*dict, "--dict", 4096));
      // ParseNumber only bounds the value; a number such as 3000 gets past it and is refused here.
      if (options.dictionary_size != 1024 && options.dictionary_size != 2048 &&
          options.dictionary_size != 4096)
        throw UsageError("--dict: the dictionary size must be 1024, 2048 or 4096");
    }
    // One call sets both times: the PE stamp through the reference, and the FILETIME that
    // CollectFiles receives below.
    const std::optional<std::uint64_t> fixed = FixedTime(args, options.time_date_stamp);
    options.warn = [&err](const std::string& text) { err << "sfxpack: warning: " << text << "\n"; };
    if (::isatty(STDERR_FILENO) == 1) {
      int shown = -1;
      options.progress = [&err, &shown, name = *setup](std::int64_t done, std::int64_t total) {
        if (total < kProgressThreshold) return;
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == shown) return;
        shown = percent;
        err << "\rsfxpack: compressing " << name << ": " << percent << "%" << (percent == 100 ? "\n" : "")
            << std::flush;
      };
    }

    std::string stub_path = args.Value("--stub").value_or("");
    // An empty --stub value also leads to the default stub.
    if (stub_path.empty()) stub_path = DefaultStub();
    const std::vector<std::uint8_t> stub = ReadFile(stub_path);
    // The parsed headers are dropped: the call is there to refuse a file that is no PE image,
    // under its own name, before any input is collected or compressed.
    ParseNamed(stub_path, stub);
    std::vector<PackageFile> files =
        CollectFiles(args.Value("-C").value_or("."), args.Operands(), codepage, fixed);
    const std::vector<std::uint8_t> package = BuildPackage(stub, std::move(files), options);
    // The output is touched only here, so an error in any earlier step leaves an existing file as
    // it was.
    WriteFileAtomically(*output, package);
    return 0;
  });
}

int ListCommand(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err) {
  return Run(err, kListUsage, [&] {
    const Arguments args(argv, {"--codepage"}, {"--json"});
    if (args.Operands().size() != 1) throw UsageError("list takes one package");
    const CodePage codepage = CodePageOption(args);
    // Declared before the rows, which keep pointers to its entries and so must not outlive it.
    LoadedPackage loaded;
    LoadPackage(args.Operands()[0], loaded);
    Package& package = loaded.package;

    struct Row {
      const PackageEntry* entry;
      std::uint64_t size;
      std::string damage;
    };
    std::vector<Row> rows;
    for (const PackageEntry& entry : package.entries) {
      // The stored size is the default; a setup entry with a time stamp gets its decoded size
      // below.
      Row row{&entry, entry.payload.size(), {}};
      if (entry.is_setup && entry.filetime) {
        const SetupCheck check = CheckSetupPayload(entry.payload);
        row.size = check.size;
        row.damage = check.problem;
        if (!check.problem.empty())
          package.problems.push_back(codepage.ToUtf8(entry.name) + ": " + check.problem);
      }
      rows.push_back(std::move(row));
    }
    auto text = [&](const std::optional<std::string>& value) {
      // null means that the package lacks the text, as opposed to an empty string for one that is
      // there but empty.
      return value ? JsonString(codepage.ToUtf8(*value)) : std::string("null");
    };

    if (args.Has("--json")) {
      out << "{\n  \"caption\": " << text(package.caption) << ",\n  \"prompt\": " << text(package.prompt)
          << ",\n  \"setup\": " << text(package.setup_name) << ",\n  \"codepage\": " << codepage.Number()
          << ",\n  \"entries\": [";
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const PackageEntry& e = *row.entry;
        out << (i == 0 ? "\n" : ",\n") << "    {\"id\": " << e.id
            << ", \"name\": " << JsonString(codepage.ToUtf8(e.name)) << ", \"stored\": " << e.payload.size()
            << ", \"size\": " << row.size << ", \"setup\": " << (e.is_setup ? "true" : "false")
            << ", \"time\": " << (e.filetime ? JsonString(IsoTime(*e.filetime)) : "null");
        if (!row.damage.empty()) out << ", \"damaged\": " << JsonString(row.damage);
        out << "}";
      }
      // An empty list closes on the same line, so that no stray line break appears between the
      // brackets.
      out << (rows.empty() ? "],\n" : "\n  ],\n") << "  \"problems\": [";
      for (std::size_t i = 0; i < package.problems.size(); ++i)
        out << (i == 0 ? "" : ", ") << JsonString(codepage.ToUtf8(package.problems[i]));
      out << "]\n}\n";
    } else {
      auto plain = [&](const std::optional<std::string>& value) {
        return value ? codepage.ToUtf8(*value) : std::string("(missing)");
      };
      out << "caption: " << plain(package.caption) << "\n"
          << "prompt:  "
          << (package.prompt && package.prompt->empty() ? "(none: no question)" : plain(package.prompt))
          << "\n"
          << "setup:   " << plain(package.setup_name) << "\n";
      // Takes only the fixed columns; the name, whose length has no bound here, is written to the
      // stream directly.
      char line[160];
      std::snprintf(line, sizeof line, "%6s %10s %10s  %-24s %s\n", "id", "stored", "size", "time (UTC)",
                    "name");
      out << line;
      for (const Row& row : rows) {
        const PackageEntry& e = *row.entry;
        std::snprintf(line, sizeof line, "%6u %10zu %10llu  %-24s ", static_cast<unsigned>(e.id),
                      e.payload.size(), static_cast<unsigned long long>(row.size),
                      e.filetime ? IsoTime(*e.filetime).c_str() : "-");
        out << line << codepage.ToUtf8(e.name) << (e.is_setup ? "  (setup program, compressed)" : "");
        if (!row.damage.empty()) out << "  " << row.damage;
        out << "\n";
      }
      for (const std::string& problem : package.problems)
        out << "problem: " << codepage.ToUtf8(problem) << "\n";
    }
    // Table and JSON output end alike: 1 as soon as there is any problem, though the listing has
    // been printed in full.
    return package.problems.empty() ? 0 : 1;
  });
}

int ExtractCommand(const std::vector<std::string>& argv, std::ostream&, std::ostream& err) {
  return Run(err, kExtractUsage, [&] {
    const Arguments args(argv, {"--codepage"}, {});
    if (args.Operands().size() != 2) throw UsageError("extract takes a package and a folder");
    const CodePage codepage = CodePageOption(args);
    LoadedPackage loaded;
    LoadPackage(args.Operands()[0], loaded);
    const Package& package = loaded.package;

    // Check everything the stub would refuse before writing anything.
    if (package.setup_name && package.setup_name->empty())
      throw Exception(
          "the setup program name is empty: the stub stops with \"Invalid package.  Setup failed.\"");
    // The whole list is checked in advance, so that a bad name in the last entry does not leave
    // the earlier ones on disk.
    for (const PackageEntry& entry : package.entries) CheckEntryName(entry.name);
    if (!package.setup_name)
      err << "sfxpack: warning: the package names no setup program; every entry is copied as stored\n";

    std::string root = args.Operands()[1];
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    std::error_code error;
    // A folder that already exists is no error. The is_directory test after it covers a path that
    // turns out to be something else.
    fs::create_directories(root, error);
    if (error || !fs::is_directory(root)) throw Exception(root + ": cannot create the folder");
    // The stub's code joins names to the folder with "\" and splits paths at "\" and ":".
    const std::string windows_root =
        root.find_first_of("\\:") == std::string::npos ? root : std::string("extract");

    // The platform gets both names of the folder: windows_root, which the shared extraction code
    // works with, and root, the real path. For /tmp/a:b the first is just "extract", as the colon
    // would be taken for a separator.
    host::HostPlatform platform(HostResources(loaded.tree), windows_root, root,
                                [&codepage](std::string_view part) { return codepage.ToUtf8(part); });
    TList files;
    // Fills the list that ExtractFiles works through, so it has to run first and on the same
    // platform object.
    ListEmbeddedFiles(platform, files);
    ProcessValues values;
    values.ExtractionDir = windows_root;
    // Must be the same windows_root that the platform was given, since the names joined to it are
    // handed back to that platform.
    values.SetupName = package.setup_name.value_or("");
    ExtractFiles(platform, values, files);

    for (const PackageEntry& entry : package.entries) {
      if (!entry.is_setup || !entry.filetime) continue;
      // Decodes the setup payload once more, after extraction, just to report damage. The outcome
      // is a warning, and the command still returns 0.
      const SetupCheck check = CheckSetupPayload(entry.payload);
      if (!check.problem.empty())
        err << "sfxpack: warning: " << codepage.ToUtf8(entry.name) << ": " << check.problem
            << "; the file holds what could be decoded\n";
    }
    return 0;
  });
}

}  // namespace sfx::pack
