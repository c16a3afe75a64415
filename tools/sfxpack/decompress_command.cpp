// sfxpack decompress: a compressed stream back as the bytes it stands for.
#include <cstring>
#include <memory>
#include <optional>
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
    const auto destination = OpenOutput(files[1]);
    const pk::SplitStream split = pk::SplitPieceTrailer(source->stream.Bytes());
    std::string problem;
    try {
      if (split.has_trailer) {
        // A stream in pieces with its index: the pieces decode side by side, each written at its
        // offset in OUT by the thread that decoded it. Standard output may be a pipe, or a file
        // with bytes before its position or opened to append: whole batches go to it in order,
        // past the output's buffer.
        destination->stream.Flush();
        pk::PositionalSink positional(destination->file.Handle());
        std::optional<pk::OrderedSink> ordered;
        pk::PieceSink* sink = &positional;
        if (files[1] == kStdio || !positional.Takes())
          sink = &ordered.emplace(destination->file, split.pieces, split.size, threads);
        const pk::PiecesFault fault =
            pk::ExplodePieces(split.stream, split.pieces, split.size, threads, *sink).fault;
        if (fault != pk::PiecesFault::kNone) problem = std::string(PiecesProblem(fault)) + " (damaged)";
      } else {
        TPKStream stream(source->stream, destination->stream);
        const unsigned result = stream.Decompress();
        problem = DecodeProblem(result, stream.TruncatedBy);
      }
      destination->stream.Flush();
    } catch (const Exception& e) {
      throw Exception(files[1] + ": " + e.Message());
    }
    // What decoded stays in OUT.
    if (!problem.empty()) {
      err << "sfxpack: " << files[0] << ": " << problem << "\n";
      return 1;
    }
    return 0;
  });
}

}  // namespace sfx::pack
