// sfxpack decompress: a compressed stream back as the bytes it stands for.
#include <cstring>
#include <memory>
#include <ostream>

#include "compression/explode_pieces.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "tools/sfxpack/commands.h"
#include "tools/sfxpack/run_command.h"
#include "tools/sfxpack/shared_options.h"
#include "tools/sfxpack/stream_files.h"
#include "tools/sfxpack/stream_options.h"

namespace sfx::pack {

namespace {

constexpr Option kDecompressOptions[] = {kThreadsOption};
constexpr Operand kDecompressOperands[] = {
    {"IN", "the stream to decompress; - is standard input"},
    {"OUT", "the file to write; - is standard output"},
};

std::string_view PiecesProblem(pk::PiecesFault fault) {
  switch (fault) {
    case pk::PiecesFault::kNone:
      return {};
    case pk::PiecesFault::kIndex:
      return "the piece index after the stream does not fit it (damaged)";
    case pk::PiecesFault::kCrc:
      return "a piece does not have the CRC-32 its index gives (damaged)";
    default:
      return "a piece does not decode (damaged)";
  }
}

}  // namespace

constexpr Syntax kDecompressSyntax = {"decompress",
                                      "Decompresses one stream back into the bytes it stands for.",
                                      kDecompressOptions, kDecompressOperands};

int DecompressCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  return RunCommand(kDecompressSyntax, args, out, err, [&err](const Arguments& parsed) {
    const std::vector<std::string>& files = parsed.Operands();
    if (files.size() != 2) throw UsageError("decompress takes IN and OUT");
    const unsigned threads = ThreadsOption(parsed);
    const auto source = OpenInput(files[0]);
    Output destination(files[1], *source);
    const pk::SplitStream split = pk::SplitPieceTrailer(source->Bytes());
    std::string_view problem;
    if (split.has_trailer) {
      // A stream in pieces with its index: the pieces decode side by side, each batch written in
      // order once it is complete.
      OutputStream stream(destination);
      pk::OrderedSink sink(stream, split.pieces, split.size, threads);
      problem = PiecesProblem(pk::ExplodePieces(split.stream, split.pieces, split.size, threads, sink).fault);
    } else {
      StreamCodec codec(source->Bytes(), destination);
      const unsigned result = codec.Decompress();
      problem = DecodeProblem(result, codec.TruncatedBy);
    }
    if (!problem.empty()) {
      destination.Abandon();
      err << "sfxpack: " << files[0] << ": " << problem << "\n";
      return 1;
    }
    destination.Commit();
    return 0;
  });
}

}  // namespace sfx::pack
