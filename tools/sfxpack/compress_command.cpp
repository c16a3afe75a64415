// sfxpack compress: a file as a compressed stream.
#include <ostream>

#include "compression/implode_pieces.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/shared_options.h"
#include "tools/sfxpack/stream_files.h"

namespace sfx::pack {

namespace {

constexpr Option kCompressOptions[] = {kDictOption, kTextOption, kBestOption, kFastOption, kThreadsOption};
constexpr Operand kCompressOperands[] = {
    {"IN", "the file to compress; - is standard input"},
    {"OUT", "the stream to write; - is standard output"},
};

}  // namespace

constexpr Syntax kCompressSyntax = {"compress",
                                    "Compresses one file into one stream, as build does the setup program.",
                                    kCompressOptions, kCompressOperands};

int CompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kCompressSyntax, args, out, err, [](const Arguments& parsed) {
    const StreamOptions options = StreamOptionsOf(parsed);
    const std::vector<std::string>& files = parsed.Operands();
    if (files.size() != 2) throw UsageError("compress takes IN and OUT");
    const auto source = OpenInput(files[0]);
    const auto destination = OpenOutput(files[1]);
    try {
      pk::PiecedStream written;
      const std::span<const std::uint8_t> input = source->stream.Bytes();
      pk::ImplodePieces(input, PieceOptionsOf(options), destination->stream, written);
      // The index of a stream of several pieces follows it, for decompress to decode them side by side.
      if (written.pieces.size() > 1) {
        const std::vector<std::uint8_t> trailer = pk::PieceTrailerBytes(written.pieces, input.size());
        destination->stream.WriteBuffer(trailer.data(), static_cast<std::int32_t>(trailer.size()));
      }
      destination->stream.Flush();
    } catch (const Exception& e) {
      throw Exception(files[1] + ": " + e.Message());
    }
    return 0;
  });
}

}  // namespace sfx::pack
