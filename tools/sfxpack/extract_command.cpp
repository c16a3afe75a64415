// sfxpack extract: what the stub would write, written by the stub's own extraction code: all of
// it, or, after a failure, nothing.
#include <ostream>

#include "package/extract.h"
#include "package/name_rule.h"
#include "package/process_values.h"
#include "package/resources.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/package_check.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/printable.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/shared_options.h"

namespace sfx::pack {

namespace {

constexpr Option kExtractOptions[] = {kCodePageOption};
constexpr Operand kExtractOperands[] = {
    {"PKG", "the package to extract"},
    {"DIR", "the folder to write into, made if missing", Complete::kFolder},
};

int Extract(const Arguments& args, std::ostream& err, const host::MappingLimits& limits) {
  if (args.Operands().size() != 2) throw UsageError("extract takes a package and a folder");
  const std::string& package_path = args.Operands()[0];
  const LoadedPackage loaded(package_path, limits);
  const CodePage codepage = CodePageOf(loaded.package, CodePageOption(args));
  // Everything list would report is refused before anything is written.
  const std::vector<std::string> problems = CheckPackage(loaded.package, codepage);
  if (!problems.empty()) {
    for (const std::string& problem : problems)
      err << "sfxpack: " << Printable(package_path) << ": " << Printable(problem) << "\n";
    return 1;
  }

  std::string root = args.Operands()[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  // The stub's code joins names to the folder with "\" and splits paths at "\" and ":".
  const std::string windows_root =
      root.find_first_of("\\:") == std::string::npos ? root : std::string("extract");
  // The package's code page: its content table's, or for a package without one the one given,
  // standing for the ANSI code page of the system the stub runs on.
  host::HostPlatform platform(HostResources(loaded.tree), windows_root, root, IsSafeEntryName,
                              [&codepage](std::string_view bytes, unsigned) -> std::optional<std::string> {
                                if (!codepage.Reads(bytes)) return std::nullopt;
                                return codepage.ToUtf8(bytes);
                              });
  // Memory stays flat whatever the package's size: the pages already copied are dropped.
  platform.OnProgress([&loaded] { loaded.file.Release(); });
  if (!platform.MakeRoot()) throw Exception(platform.Failure());
  TList files;
  ListEmbeddedFiles(platform, files);
  ProcessValues values;
  values.ExtractionDir = windows_root;
  values.SetupName = codepage.ToUtf8(loaded.package.setup_name.value_or(""));
  values.Table = loaded.package.table;
  try {
    ExtractFiles(platform, values, files);
    host::CheckInterrupted();  // nothing is kept of a package that changed while it was read
    platform.Keep();
  } catch (const Exception& e) {
    // The platform knows which host file failed and why; the stub's own message does not.
    throw Exception(platform.Failure().empty() ? package_path + ": " + e.Message() : platform.Failure());
  }
  return 0;
}

}  // namespace

constexpr Syntax kExtractSyntax = {
    "extract",
    "Writes the files of a package as the stub would, the setup program decompressed, without running "
    "anything: all of them, or after a failure none.",
    kExtractOptions, kExtractOperands};

int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const host::MappingLimits& limits) {
  return RunCommand(kExtractSyntax, args, out, err,
                    [&err, &limits](const Arguments& parsed) { return Extract(parsed, err, limits); });
}

int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return ExtractCommand(args, out, err, {});
}

}  // namespace sfx::pack
