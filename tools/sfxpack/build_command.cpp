// sfxpack build: a package from a stub and the files named.
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/input_file.h"
#include "platform/host_os.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/default_stub.h"
#include "tools/sfxpack/icon_file.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/package_file.h"
#include "tools/sfxpack/package_output.h"
#include "tools/sfxpack/publisher_options.h"
#include "tools/sfxpack/run_command.h"

namespace sfx::pack {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWithValue[] = {"-o",          "--setup",          "--caption",
                                           "--prompt",    "--stub",           "--dict",
                                           "--mtime",     "--codepage",       "-C",
                                           "--icon",      "--file-version",   "--product-version",
                                           "--company",   "--product",        "--description",
                                           "--copyright", "--version-string", "--execution-level"};
constexpr std::string_view kFlags[] = {"--text", "--best"};

// Setup programs smaller than this compress too fast to need a progress line.
constexpr std::int64_t kProgressThreshold = 4 << 20;

// The FILETIME of the seconds of --mtime or SOURCE_DATE_EPOCH, and the seconds as a PE time stamp.
std::optional<std::uint64_t> FixedTime(const Arguments& args, std::optional<std::uint32_t>& stamp) {
  std::optional<std::string> text = args.Value("--mtime");
  std::string what = "--mtime";
  if (!text) {
    if (const char* env = std::getenv("SOURCE_DATE_EPOCH"); env != nullptr && *env != '\0') {
      text = env;
      what = "SOURCE_DATE_EPOCH";
    }
  }
  if (!text) return std::nullopt;
  const std::uint64_t seconds = ParseNumber(*text, what, std::numeric_limits<std::uint32_t>::max());
  stamp = static_cast<std::uint32_t>(seconds);
  return host::UnixToFiletime(static_cast<std::int64_t>(seconds), 0);
}

// The package would take the place of its stub or of a file it embeds (the same file, by any
// spelling or link): refused, since the input is gone once the package replaces it.
void RefuseToReplaceAnInput(const std::string& output, const host::InputFile& stub,
                            const std::vector<PackageFile>& files) {
  host::FileIdentity target;
  if (!host::IdentityOf(output, target)) return;
  if (target == stub.Identity()) throw Exception(output + ": is the stub; the package would replace it");
  for (const PackageFile& file : files) {
    if (file.file && target == file.file->Identity())
      throw Exception(output + ": is " + file.file->Path() +
                      ", one of the files to embed; the package would replace it");
  }
}

int Build(const Arguments& args, std::ostream& err) {
  const auto output = args.Value("-o");
  const auto setup = args.Value("--setup");
  if (!output || !setup || args.Operands().empty())
    throw UsageError("-o OUT, --setup NAME and at least one PATH are needed");
  const CodePage codepage = CodePageOption(args);

  BuildOptions options;
  options.codepage = codepage;
  options.setup_name = codepage.FromUtf8(*setup, "setup program name");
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
  if (host::StandardErrorIsTerminal()) {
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
  std::vector<PackageFile> files =
      CollectFiles(host::PathOf(args.Value("-C").value_or(".")), args.Operands(), codepage, fixed);
  RefuseToReplaceAnInput(*output, stub, files);
  PackageOutput package(*output);
  options.store = [&package] { return package.ScratchStore(); };
  BuildPackage(stub.Bytes(), std::move(files), options, package);
  package.Commit();
  return 0;
}

}  // namespace

constexpr Syntax kBuildSyntax = {
    "sfxpack build -o OUT --setup NAME [--caption TEXT] [--prompt TEXT] [--stub STUB]\n"
    "              [--dict 1024|2048|4096] [--text] [--best] [--mtime EPOCH] [--codepage N|utf-8]\n"
    "              [--icon FILE.ico] [--file-version N.N.N.N] [--product-version N.N.N.N]\n"
    "              [--company TEXT] [--product TEXT] [--description TEXT] [--copyright TEXT]\n"
    "              [--version-string KEY=VALUE]... [--execution-level LEVEL] [-C DIR] PATH...",
    kWithValue, kFlags};

int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kBuildSyntax, args, out, err,
                    [&err](const Arguments& parsed) { return Build(parsed, err); });
}

}  // namespace sfx::pack
