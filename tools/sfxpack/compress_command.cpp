// sfxpack compress: a file as a compressed stream.
#include <ostream>

#include "compression/implode_pieces.h"
#include "platform/host/interrupt.h"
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
    Output destination(files[1], *source);
    OutputStream stream(destination);
    const std::span<const std::uint8_t> input = source->Bytes();
    pk::PiecedStream written;
    // Between batches as well as at each write: a batch of pieces takes a while to compress.
    // The options are those StreamOptionsOf has checked, which the writer takes.
    pk::ImplodePieces(input, PieceOptionsOf(options), stream, written,
                      [](std::uint64_t) { host::CheckInterrupted(); });
    // The index of a stream of several pieces follows it, for decompress to decode them side by side.
    if (written.pieces.size() > 1) {
      const std::vector<std::uint8_t> trailer = pk::PieceTrailerBytes(written.pieces, input.size());
      destination.Write(trailer);
    }
    destination.Commit();
    return 0;
  });
}

}  // namespace sfx::pack
