// sfxpack extract: what the stub would write, written by the stub's own extraction code.
#include <filesystem>
#include <ostream>

#include "package/extract.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "package/process_values.h"
#include "package/resources.h"
#include "platform/host/host_platform.h"
#include "platform/host_os.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/run_command.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kWithValue[] = {"--codepage"};

int Extract(const Arguments& args, std::ostream& err) {
  namespace fs = std::filesystem;
  if (args.Operands().size() != 2) throw UsageError("extract takes a package and a folder");
  const CodePage codepage = CodePageOption(args);
  LoadedPackage loaded;
  LoadPackage(args.Operands()[0], loaded);
  const Package& package = loaded.package;

  // Check everything the stub would refuse before writing anything.
  if (package.setup_name && package.setup_name->empty())
    throw Exception("the setup program name is empty: the stub stops with \"" +
                    std::string(kInvalidPackageMessage) + "\"");
  for (const PackageEntry& entry : package.entries) CheckEntryName(entry.name);
  if (!package.setup_name)
    err << "sfxpack: warning: the package names no setup program; every entry is copied as stored\n";

  std::string root = args.Operands()[1];
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::error_code error;
  fs::create_directories(host::PathOf(root), error);
  if (error || !fs::is_directory(host::PathOf(root))) throw Exception(root + ": cannot create the folder");
  // The stub's code joins names to the folder with "\" and splits paths at "\" and ":".
  const std::string windows_root =
      root.find_first_of("\\:") == std::string::npos ? root : std::string("extract");

  host::HostPlatform platform(HostResources(loaded.tree), windows_root, root, IsSafeEntryName,
                              [&codepage](std::string_view part) { return codepage.ToUtf8(part); });
  TList files;
  ListEmbeddedFiles(platform, files);
  ProcessValues values;
  values.ExtractionDir = windows_root;
  values.SetupName = package.setup_name.value_or("");
  ExtractFiles(platform, values, files);

  for (const PackageEntry& entry : package.entries) {
    if (!entry.is_setup || !entry.filetime) continue;
    const SetupCheck check = CheckSetupPayload(entry.payload);
    if (!check.problem.empty())
      err << "sfxpack: warning: " << codepage.ToUtf8(entry.name) << ": " << check.problem
          << "; the file holds what could be decoded\n";
  }
  return 0;
}

}  // namespace

constexpr Syntax kExtractSyntax = {"sfxpack extract [--codepage N] PKG DIR", kWithValue, {}};

int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kExtractSyntax, args, out, err,
                    [&err](const Arguments& parsed) { return Extract(parsed, err); });
}

}  // namespace sfx::pack
