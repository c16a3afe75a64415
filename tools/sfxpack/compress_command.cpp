// sfxpack compress: a file as a compressed stream.
#include <ostream>

#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/stream_files.h"

namespace sfx::pack {

namespace {

constexpr std::string_view kWithValue[] = {"--dict"};
constexpr std::string_view kFlags[] = {"--text", "--best"};

}  // namespace

constexpr Syntax kCompressSyntax = {"sfxpack compress [--dict 1024|2048|4096] [--text] [--best] IN OUT",
                                    kWithValue, kFlags};

int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kCompressSyntax, args, out, err, [](const Arguments& parsed) {
    const StreamOptions options = StreamOptionsOf(parsed);
    const std::vector<std::string>& files = parsed.Operands();
    if (files.size() != 2) throw UsageError("compress takes IN and OUT");
    const auto source = OpenInput(files[0]);
    Output destination(files[1], *source);
    StreamCodec(source->Bytes(), destination)
        .Compress(options.literal_mode, options.dictionary_size, options.level);
    destination.Commit();
    return 0;
  });
}

}  // namespace sfx::pack
