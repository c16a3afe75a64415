// sfxpack decompress: a compressed stream back as the bytes it stands for.
#include <ostream>

#include "compression/pkstream.h"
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
    const auto destination = OpenOutput(files[1]);
    TPKStream stream(source->stream, destination->stream);
    unsigned result = pk::kOk;
    try {
      result = stream.Decompress();
      destination->stream.Flush();
    } catch (const Exception& e) {
      throw Exception(files[1] + ": " + e.Message());
    }
    // What decoded stays in OUT.
    if (result != pk::kOk) {
      err << "sfxpack: " << files[0] << ": " << DecodeProblem(result, stream.TruncatedBy) << "\n";
      return 1;
    }
    return 0;
  });
}

}  // namespace sfx::pack
