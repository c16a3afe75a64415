// sfxpack decompress: a compressed stream back as the bytes it stands for.
#include <cstring>
#include <atomic>
#include <exception>
#include <memory>
#include <ostream>
#include <span>
#include <string>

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

// Each piece written at its offset in OUT by the thread that decoded it. A failure to write (an
// interrupt among them) refuses the piece; Rethrow raises it once the threads are done.
class PositionalSink final : public pk::PieceSink {
 public:
  explicit PositionalSink(Output& output) : output_(output) {}
  bool Put(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    try {
      output_.WriteAt(offset, bytes);
      return true;
    } catch (...) {
      if (!failed_.exchange(true)) failure_ = std::current_exception();
      return false;
    }
  }
  bool Batched() const override { return false; }
  void Rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  Output& output_;
  std::atomic<bool> failed_{false};
  std::exception_ptr failure_;  // the first failure, read once the threads have ended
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
    Output destination(files[1], *source);
    const pk::SplitStream split = pk::SplitPieceTrailer(source->Bytes());
    std::string problem;
    if (split.has_trailer) {
      // A stream in pieces with its index: the pieces decode side by side, each written at its
      // offset where OUT takes that; to standard output each batch in order once it is complete.
      pk::PiecesFault fault;
      if (destination.TakesWritesAt()) {
        PositionalSink sink(destination);
        fault = pk::ExplodePieces(split.stream, split.pieces, split.size, threads, sink).fault;
        sink.Rethrow();
      } else {
        OutputStream stream(destination);
        pk::OrderedSink sink(stream, split.pieces, split.size, threads);
        fault = pk::ExplodePieces(split.stream, split.pieces, split.size, threads, sink).fault;
      }
      if (fault != pk::PiecesFault::kNone) problem = std::string(PiecesProblem(fault)) + " (damaged)";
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
