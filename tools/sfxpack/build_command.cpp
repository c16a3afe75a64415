// sfxpack build: a package from a stub and the files named.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/input_file.h"
#include "platform/host_os.h"
#include "tools/sfxpack/closest_names.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/default_stub.h"
#include "tools/sfxpack/icon_file.h"
#include "tools/sfxpack/manifest.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/package_output.h"
#include "tools/sfxpack/printable.h"
#include "tools/sfxpack/publisher_options.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/shared_options.h"
#include "tools/sfxpack/stream_files.h"

namespace sfx::pack {

namespace {

namespace fs = std::filesystem;

// Setup programs smaller than this compress too fast to need a progress line.
constexpr std::int64_t kProgressThreshold = 4 << 20;

// The FILETIME of the seconds of --mtime or SOURCE_DATE_EPOCH, and the seconds as a PE time stamp.
std::optional<std::uint64_t> FixedTime(const Arguments& args, std::optional<std::uint32_t>& stamp) {
  // The option wins over the environment, and what follows whichever source supplied the text, so
  // that a bad number is reported under the name the user has to correct.
  std::optional<std::string> text = args.Value("--mtime");
  std::string what = "--mtime";
  if (!text) {
    // An empty SOURCE_DATE_EPOCH counts as unset, whereas an empty --mtime is still handed to
    // ParseNumber.
    if (const char* env = std::getenv("SOURCE_DATE_EPOCH"); env != nullptr && *env != '\0') {
      text = env;
      what = "SOURCE_DATE_EPOCH";
    }
  }
  // With neither source, stamp is left as the caller had it.
  if (!text) return std::nullopt;
  // The limit is that of 32 bits, 4294967295, because the same seconds also become the PE time
  // stamp; the cast below therefore loses nothing.
  const std::uint64_t seconds = ParseNumber(*text, what, std::numeric_limits<std::uint32_t>::max());
  stamp = static_cast<std::uint32_t>(seconds);
  return host::UnixToFiletime(static_cast<std::int64_t>(seconds), 0);
}

// The package would take the place of its stub or of a file it embeds: refused, since the input is
// gone once the package replaces it; so is anything at OUT but a regular file.
void CheckPackagePath(const std::string& output, const host::InputFile& stub,
                      const std::vector<PackageFile>& files) {
  std::vector<NamedIdentity> inputs = {{stub.Identity(), "the stub"}};
  for (const PackageFile& file : files) {
    if (file.file)
      inputs.push_back({file.file->Identity(), file.file->Path() + ", one of the files to embed"});
  }
  CheckOutputPath(output, inputs, "the package");
}

// The stored name that --setup means: the name itself, or the name of the file it is a path to (by
// any spelling or link). Raises, naming the stored names closest to it, when it is neither.
std::string StoredSetupName(const std::string& given, const std::vector<PackageFile>& files,
                            const CodePage& codepage) {
  std::string stored;
  try {
    stored = codepage.FromUtf8(given, "setup program name");
  } catch (const Exception&) {
    // Not a name the code page can hold, but perhaps a path.
  }
  for (const PackageFile& file : files) {
    if (!stored.empty() && file.name == stored) return stored;
  }
  host::FileIdentity identity;
  if (host::IdentityOf(given, identity)) {
    for (const PackageFile& file : files) {
      if (file.file && file.file->Identity() == identity) return file.name;
    }
  }
  std::vector<std::string> names;
  for (const PackageFile& file : files) names.push_back(codepage.ToUtf8(file.name));
  std::string closest;
  for (const std::string& name : ClosestNames(given, names, 3))
    closest += (closest.empty() ? "" : ", ") + name;
  throw Exception("--setup " + given + ": neither the stored name nor the path of a file to embed" +
                  (closest.empty() ? std::string() : "; the closest stored names: " + closest));
}

// One line per entry, as list shows them.
void PrintEntries(std::ostream& out, const std::vector<BuiltEntry>& entries, const CodePage& codepage) {
  char line[96];
  std::snprintf(line, sizeof line, "%6s %10s %10s  %s\n", "id", "size", "stored", "name");
  out << line;
  for (const BuiltEntry& e : entries) {
    std::snprintf(line, sizeof line, "%6u %10llu %10llu  ", static_cast<unsigned>(e.id),
                  static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.stored));
    out << line << Printable(codepage.ToUtf8(e.name)) << (e.is_setup ? "  (setup program, compressed)" : "")
        << "\n";
  }
}

// "pkg.exe: 3 files, 50016 bytes; setup.exe 50000 -> 1234 bytes (2.5 %); package 61440 bytes".
void PrintSummary(std::ostream& out, const std::string& output, const std::vector<BuiltEntry>& entries,
                  std::uint64_t package_size, const CodePage& codepage) {
  std::uint64_t total = 0;
  for (const BuiltEntry& e : entries) total += e.size;
  out << Printable(output) << ": " << entries.size() << (entries.size() == 1 ? " file, " : " files, ")
      << total << " bytes";
  for (const BuiltEntry& e : entries) {
    if (!e.is_setup) continue;
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.1f %%",
                  e.size == 0 ? 100.0 : 100.0 * static_cast<double>(e.stored) / static_cast<double>(e.size));
    out << "; " << Printable(codepage.ToUtf8(e.name)) << " " << e.size << " -> " << e.stored << " bytes ("
        << ratio << ")";
  }
  out << "; package " << package_size << " bytes\n";
}

int Build(const Arguments& args, std::ostream& out, std::ostream& err, const host::MappingLimits& limits) {
  const auto output = args.Value("-o");
  const auto setup = args.Value("--setup");
  if (!output || !setup || args.Operands().empty())
    throw UsageError("-o OUT, --setup NAME and at least one PATH are needed");
  if (args.Trailing("-C")) throw UsageError("-C " + args.Values("-C").back() + " is followed by no PATH");
  const CodePage codepage = CodePageOption(args);

  BuildOptions options;
  options.codepage = codepage;
  options.caption = codepage.FromUtf8(
      args.Value("--caption").value_or(host::Utf8Of(host::PathOf(*output).stem())), "caption");
  options.prompt = codepage.FromUtf8(args.Value("--prompt").value_or(""), "prompt");
  static_cast<StreamOptions&>(options) = StreamOptionsOf(args);
  PublisherArguments publisher;
  publisher.file_version = args.Value("--file-version");
  publisher.product_version = args.Value("--product-version");
  publisher.company = args.Value("--company");
  publisher.product = args.Value("--product");
  publisher.description = args.Value("--description");
  publisher.copyright = args.Value("--copyright");
  publisher.version_strings = args.Values("--version-string");
  publisher.execution_level = args.Value("--execution-level");
  try {
    options.publisher.version =
        VersionFromArguments(publisher, host::Utf8Of(host::PathOf(*output).filename()));
    options.publisher.execution_level = LevelFromArguments(publisher);
  } catch (const Exception& e) {
    throw UsageError(e.Message());
  }
  std::optional<host::InputFile> icon;
  if (const auto icon_path = args.Value("--icon")) {
    icon.emplace(*icon_path);
    try {
      options.publisher.icon = ReadIconFile(icon->Bytes());
    } catch (const Exception& e) {
      throw Exception(*icon_path + ": " + e.Message());
    }
  }
  const std::optional<std::uint64_t> fixed = FixedTime(args, options.time_date_stamp);
  options.warn = [&err](const std::string& text) { err << "sfxpack: warning: " << text << "\n"; };
  if (args.Has("--verbose") && args.Has("--quiet"))
    throw UsageError("--verbose and --quiet contradict each other");
  const bool quiet = args.Has("--quiet");
  if (!quiet && host::StandardErrorIsTerminal()) {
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
  if (stub_path.empty()) stub_path = DefaultStub();
  const host::InputFile stub(stub_path);
  ParseImage(stub_path, stub.Bytes());
  // -C DIR applies to the paths after it, up to the next -C.
  std::vector<PathArgument> paths;
  for (const auto& [folder, path] : args.OperandsAfter("-C"))
    paths.push_back({host::PathOf(folder.value_or(".")), path});
  std::vector<PackageFile> files = CollectFiles(paths, codepage, fixed, limits);
  CheckPackagePath(*output, stub, files);
  options.setup_name = StoredSetupName(*setup, files, codepage);
  PackageOutput package(*output);
  options.store = [&package] { return package.ScratchStore(); };
  const std::vector<BuiltEntry> entries = BuildPackage(stub.Bytes(), std::move(files), options, package);
  package.Commit();
  if (args.Has("--verbose")) PrintEntries(out, entries, codepage);
  if (!quiet) PrintSummary(out, *output, entries, package.Size(), codepage);
  return 0;
}

constexpr Option kBuildOptions[] = {
    {"-o",
     "OUT",
     "the package to write; an existing OUT is replaced only once the new one is complete",
     Complete::kFile,
     {},
     true},
    {"--setup",
     "NAME",
     "the setup program the package runs: its stored name (setup.exe) or its path as typed (dist/setup.exe)",
     Complete::kFile,
     {},
     true},
    {"--caption", "TEXT",
     "the title of the package's boxes (default: OUT's file name without its extension)"},
    {"--prompt", "TEXT", "the Yes/No question asked before anything is written (default: no question)"},
    {"--stub", "STUB", "the stub to build on (default: the sfxstub.exe installed with sfxpack)",
     Complete::kFile},
    kDictOption,
    kTextOption,
    kBestOption,
    kFastOption,
    kThreadsOption,
    {"--mtime", "EPOCH",
     "every time stamp in the package, in seconds since 1970 (default: SOURCE_DATE_EPOCH, else each file's "
     "own)"},
    kCodePageOption,
    {"--icon", "FILE.ico", "the package's icon, with every image of the file (default: the stub's)",
     Complete::kFile},
    {"--file-version", "N.N.N.N", "the version resource's file version (default: the product version)"},
    {"--product-version", "N.N.N.N", "the version resource's product version (default: the file version)"},
    {"--company", "TEXT", "the version resource's CompanyName"},
    {"--product", "TEXT", "the version resource's ProductName"},
    {"--description", "TEXT", "the version resource's FileDescription"},
    {"--copyright", "TEXT", "the version resource's LegalCopyright"},
    {"--version-string",
     "KEY=VALUE",
     "any text of the version resource, as often as needed",
     Complete::kNothing,
     {},
     false,
     true},
    {"--execution-level", "LEVEL", "the level the manifest requests (default: the stub's own, asInvoker)",
     Complete::kChoice, kExecutionLevels},
    {"--verbose", "", "list every file embedded, besides the summary line"},
    {"--quiet", "", "print nothing on success but warnings (default: one summary line)"},
    {"-C",
     "DIR",
     "the folder the PATHs after it, up to the next -C, are found in and named from (default: the current "
     "folder)",
     Complete::kFolder,
     {},
     false,
     true},
};
constexpr Operand kBuildOperands[] = {
    {"PATH...",
     "files and folders to embed (a folder with everything below it), named by their path below DIR"},
};

}  // namespace

constexpr Syntax kBuildSyntax = {
    "build", "Builds a package: the stub with the files named, the setup program among them compressed.",
    kBuildOptions, kBuildOperands};

int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                 const host::MappingLimits& limits) {
  return RunCommand(kBuildSyntax, args, out, err, [&out, &err, &limits](const Arguments& parsed) {
    return Build(parsed, out, err, limits);
  });
}

int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return BuildCommand(args, out, err, {});
}

}  // namespace sfx::pack
