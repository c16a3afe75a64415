// sfxpack decompress: a compressed stream back as the bytes it stands for.
#include <ostream>

#include "package/format.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/stream_files.h"

namespace sfx::pack {

namespace {

constexpr Operand kDecompressOperands[] = {
    {"IN", "the stream to decompress; - is standard input"},
    {"OUT", "the file to write; - is standard output"},
};

}  // namespace

constexpr Syntax kDecompressSyntax = {
    "decompress", "Decompresses one stream back into the bytes it stands for.", {}, kDecompressOperands};

int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kDecompressSyntax, args, out, err, [&err](const Arguments& parsed) {
    const std::vector<std::string>& files = parsed.Operands();
    if (files.size() != 2) throw UsageError("decompress takes IN and OUT");
    const auto source = OpenInput(files[0]);
    Output destination(files[1], *source);
    StreamCodec codec(source->Bytes(), destination);
    const unsigned result = codec.Decompress();
    if (result != pk::kOk) {
      destination.Abandon();
      err << "sfxpack: " << files[0] << ": " << DecodeProblem(result, codec.TruncatedBy) << "\n";
      return 1;
    }
    destination.Commit();
    return 0;
  });
}

}  // namespace sfx::pack
