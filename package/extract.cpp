#include "package/extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode.h"
#include "compression/explode_pieces.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "package/path.h"
#include "package/progress.h"
#include "package/resources.h"
#include "platform/exception.h"
#include "platform/threads.h"

namespace sfx {

namespace {

// Passes every piece on to the file and reports it to the progress: the bytes handled are those of
// the entries before this one and as much of this entry as has been read. Once the user has asked
// to stop, the piece just written is reported as refused, which ends the extraction.
class TProgressStream final : public TStream {
 public:
  // by_written: the package has a content table, and the bar runs over the files' own sizes, of
  // which the bytes written count; otherwise over the stored bytes, of which those read count.
  TProgressStream(TStream& target, TStream& source, ExtractionProgress& progress, std::uint64_t base,
                  bool by_written)
      : target_(target), source_(source), progress_(progress), base_(base), by_written_(by_written) {}

  std::int32_t Read(void* buffer, std::int32_t count) override { return target_.Read(buffer, count); }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int32_t written = target_.Write(buffer, count);
    if (written > 0) written_ += static_cast<std::uint64_t>(written);
    const std::int32_t read = source_.Position();
    const std::uint64_t done = by_written_ ? written_ : static_cast<std::uint64_t>(read > 0 ? read : 0);
    return progress_.Advance(base_ + done) ? written : 0;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override { return target_.Seek(offset, origin); }
  std::uint64_t Written() const { return written_; }
  // Of bytes written past this stream (a setup program's pieces), written so far, while the
  // entry's bytes up to read have been read; false once the user has asked to stop.
  bool Passed(std::uint64_t written, std::uint64_t read) {
    written_ = written;
    return progress_.Advance(base_ + (by_written_ ? written : read));
  }
  // The bytes of the entry before its payload.
  std::uint64_t HeaderSize() { return static_cast<std::uint64_t>(source_.Position()); }

 private:
  TStream& target_;
  TStream& source_;
  ExtractionProgress& progress_;
  std::uint64_t base_;
  bool by_written_;
  std::uint64_t written_ = 0;
};

// What was written of a file, to compare with the content table.
struct Written {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};

bool Matches(const Written& written, const TableEntry* listed) {
  return listed == nullptr || (written.size == listed->size && written.crc == listed->crc);
}

Written CopyPayload(TStream& source, TStream& destination) {
  std::int32_t count = source.Size() - source.Position();
  if (count <= 0) return {0, pk::Crc32().Value()};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(count, kCopyBufferSize)));
  pk::Crc32 crc;
  Written written;
  while (count > 0) {
    const std::int32_t piece = std::min(count, static_cast<std::int32_t>(buffer.size()));
    source.ReadBuffer(buffer.data(), piece);
    destination.WriteBuffer(buffer.data(), piece);
    crc.Add(std::span(buffer.data(), static_cast<std::size_t>(piece)));
    written.size += static_cast<std::uint64_t>(piece);
    count -= piece;
  }
  written.crc = crc.Value();
  return written;
}

// The size of a setup program whose package has no content table: its stream's end marker ends it.
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};

// A setup program decodes piece by piece: where the content table indexes its stream's pieces,
// side by side on as many threads as there are processors (at most 8); otherwise the whole stream
// is one piece. Each piece goes through the serial reader, started at its first bit. Each thread
// gathers its piece's bytes into writes of kSetupWriteSize at their place in the file and checks
// them against the piece's CRC-32 (the entry's, for a stream in one piece; none without a table);
// PieceIndexOf has checked that an index's CRCs combine into the entry's. Only the calling thread,
// which decodes as well, reports the progress.
class PiecesRun {
 public:
  PiecesRun(std::span<const std::uint8_t> stream, std::span<const pk::PieceStart> pieces, std::uint64_t size,
            bool checked, File& file, TProgressStream& progress, unsigned threads)
      : stream_(stream),
        pieces_(pieces),
        size_(size),
        checked_(checked),
        file_(file),
        progress_(progress),
        buffers_(std::size_t{threads} * kSetupWriteSize),
        faults_(pieces.size()) {}

  // The first fault in the file's order.
  pk::PiecesFault Run(unsigned threads) {
    // What every thread reads, made once before they start.
    pk::PrepareExplode();
    pk::PrepareCrc32();
    RunParallel(pieces_.size(), threads, Piece, this);
    for (const pk::PiecesFault fault : faults_) {
      if (fault != pk::PiecesFault::kNone) return fault;
    }
    return pk::PiecesFault::kNone;
  }

  std::uint64_t Written() const { return written_.Get(); }
  // What the first exception that a piece's file raised said, if one did.
  const std::string& Failure() const { return failure_; }

 private:
  // One piece on its way: the stream from the byte that holds its first bit, and its bytes as
  // they come, up to its end.
  struct Writer {
    Writer(PiecesRun& run, const std::uint8_t* next, std::uint64_t at, std::uint64_t left,
           std::uint8_t* buffer, bool reports)
        : run(run), next(next), at(at), left(left), buffer(buffer), reports(reports) {}

    PiecesRun& run;
    const std::uint8_t* next;
    std::uint64_t at;    // where the gathered bytes go
    std::uint64_t left;  // bytes of the piece not yet gathered
    std::uint8_t* buffer;
    bool reports;
    std::uint32_t fill = 0;
    pk::Crc32 crc;
    bool failed = false;

    static unsigned Read(char* buffer, unsigned* size, void* param) {
      Writer& w = *static_cast<Writer*>(param);
      const auto rest = static_cast<std::size_t>(w.run.stream_.data() + w.run.stream_.size() - w.next);
      const auto n = static_cast<unsigned>(std::min<std::size_t>(*size, rest));
      std::memcpy(buffer, w.next, n);
      w.next += n;
      return n;
    }

    // A match that runs past the piece is a fault, found once the piece ends; its bytes are not
    // written over the next piece's.
    static void Write(char* buffer, unsigned* size, void* param) {
      Writer& w = *static_cast<Writer*>(param);
      auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(buffer),
                             static_cast<std::size_t>(std::min<std::uint64_t>(*size, w.left)));
      w.left -= bytes.size();
      while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), kSetupWriteSize - w.fill);
        std::memcpy(w.buffer + w.fill, bytes.data(), n);
        w.fill += static_cast<std::uint32_t>(n);
        bytes = bytes.subspan(n);
        if (w.fill == kSetupWriteSize) w.Flush();
      }
    }

    // Once any piece has failed, or the user has asked to stop, nothing more is written; a piece
    // left unwritten so is no failure of its own, while its bytes still count for its CRC-32.
    void Flush() {
      const std::span<const std::uint8_t> bytes(buffer, fill);
      crc.Add(bytes);
      if (!failed && run.stop_.Get() == 0) {
        failed = run.file_.WriteAt(at, bytes.data(), static_cast<std::int32_t>(fill)) !=
                 static_cast<std::int32_t>(fill);
        run.written_.Add(fill);
        if (reports && !failed) failed = !run.progress_.Passed(run.written_.Get(), run.Read(next));
        // The other threads stop at their next write, not at the end of this piece.
        if (failed) run.stop_.Add(1);
      }
      at += fill;
      fill = 0;
    }
  };

  // The bytes of the entry read up to next (its header's too), which a bar without a table counts.
  std::uint64_t Read(const std::uint8_t* next) const {
    return progress_.HeaderSize() + static_cast<std::uint64_t>(next - stream_.data());
  }

  static void Piece(void* context, std::size_t i, unsigned thread) {
    PiecesRun& run = *static_cast<PiecesRun*>(context);
    run.faults_[i] = run.stop_.Get() != 0 ? pk::PiecesFault::kNone : run.Decode(i, thread);
    if (run.faults_[i] != pk::PiecesFault::kNone) run.stop_.Add(1);
  }

  pk::PiecesFault Decode(std::size_t i, unsigned thread) {
    const pk::PieceStart& piece = pieces_[i];
    const bool last = i + 1 == pieces_.size();
    const std::uint64_t first_byte = piece.bit / 8;
    Writer w(*this, stream_.data() + first_byte, piece.offset,
             (last ? size_ : pieces_[i + 1].offset) - piece.offset,
             buffers_.data() + std::size_t{thread} * kSetupWriteSize, thread == 0);
    try {
      char work[pk::kExplodeWorkSize];
      pk::PieceOutcome outcome =
          pk::explode_piece(Writer::Read, Writer::Write, work, &w, stream_[0], stream_[1],
                            static_cast<unsigned>(piece.bit % 8), w.left, last);
      outcome.bit += 8 * first_byte;
      if (w.fill != 0) w.Flush();
      // A stream of unknown size ends at its end marker.
      if (size_ == kUnknownSize && outcome.end == pk::PieceEnd::kEarlyEndMarker)
        outcome.end = pk::PieceEnd::kComplete;
      const pk::PiecesFault fault = pk::JudgePiece(outcome, last ? outcome.bit : pieces_[i + 1].bit);
      if (fault != pk::PiecesFault::kNone) return fault;
    } catch (const std::exception& e) {
      // A file that raises on a thread of its own: the failure is told on the calling thread, and
      // if it is the first, with what the exception said.
      if (stop_.Add(1) == 0) failure_ = e.what();
      return pk::PiecesFault::kSinkFailed;
    }
    if (w.failed) return pk::PiecesFault::kSinkFailed;
    return !checked_ || w.crc.Value() == piece.crc ? pk::PiecesFault::kNone : pk::PiecesFault::kCrc;
  }

  std::span<const std::uint8_t> stream_;
  std::span<const pk::PieceStart> pieces_;
  std::uint64_t size_;
  bool checked_;  // whether the pieces' CRC-32s are known
  File& file_;
  TProgressStream& progress_;
  std::vector<std::uint8_t> buffers_;  // kSetupWriteSize bytes per thread
  std::vector<pk::PiecesFault> faults_;
  SharedCount written_;  // by all threads
  SharedCount stop_;     // not 0 once a piece has failed
  std::string failure_;
};

// A damaged setup program must not be started: without a content table the stream's own end is
// the only sign of the damage.
void DecompressSetupProgram(Platform& platform, TResourceStream& source, File& file,
                            TProgressStream& progress, const std::string& name, const ProcessValues& values,
                            std::uint16_t id, const TableEntry* listed) {
  const std::span<const std::uint8_t> stream =
      source.Bytes().subspan(static_cast<std::size_t>(source.Position()));
  PieceIndexReading index =
      values.Table ? PieceIndexOf(*values.Table, id, stream.size()) : PieceIndexReading{};
  const bool indexed = !index.pieces.empty();
  // A stream without an index is one piece, from the first bit after its header.
  if (!indexed) index.pieces.push_back({16, 0, listed != nullptr ? listed->crc : 0});
  pk::PiecesFault fault = index.damaged ? pk::PiecesFault::kIndex : pk::PiecesFault::kStream;
  std::string failure = kStreamWriteError;
  // A header and not even one byte more is no stream.
  if (!index.damaged && stream.size() > 4) {
    const unsigned threads = static_cast<unsigned>(
        std::min<std::size_t>(pk::DecodingThreads(platform.Processors()), index.pieces.size()));
    PiecesRun run(stream, index.pieces, listed != nullptr ? listed->size : kUnknownSize, listed != nullptr,
                  file, progress, threads);
    fault = run.Run(threads);
    progress.Passed(run.Written(), source.Bytes().size());
    if (!run.Failure().empty()) failure = run.Failure();
  }
  if (fault == pk::PiecesFault::kSinkFailed) throw Exception(failure);
  if (fault != pk::PiecesFault::kNone)
    throw Exception((fault == pk::PiecesFault::kIndex && (indexed || index.damaged) ? kDamagedIndexMessage
                                                                                    : kDamagedSetupMessage) +
                    name);
}

// Returns the bytes of the entry that the progress counts (its size as written with a content
// table, as stored without), all of which it has counted.
std::uint64_t ExtractOne(Platform& platform, const ProcessValues& values, std::int32_t id,
                         ExtractionProgress& progress, std::uint64_t base, ExtractionObserver* observer) {
  TResourceStream resource = OpenEntry(platform, static_cast<std::uint16_t>(id), values.CodePage);
  const std::string stored = TextUpToNul(resource.Bytes());
  const std::string name = StoredName(platform, stored, values.CodePage);
  CheckEntryName(name);
  progress.BeginFile(name);
  const std::string full_path = values.ExtractionDir + "\\" + name;
  ForceFileFolders(platform, full_path);
  std::unique_ptr<File> file = platform.CreateOutputFile(full_path);
  if (!file) throw Exception("Cannot create file " + full_path);
  TFileStream output(std::move(file));
  TProgressStream reported(output, resource, progress, base, values.Table.has_value());

  // The file is made before the rest of the header is read: a header cut short leaves it empty.
  resource.SetPosition(static_cast<std::int32_t>(TimeStampOffset(stored.size())));
  std::uint8_t stamp[kTimeStampSize];
  resource.ReadBuffer(stamp, sizeof stamp);

  const TableEntry* listed = values.Table ? values.Table->Find(static_cast<std::uint16_t>(id)) : nullptr;
  if (name == values.SetupName) {
    DecompressSetupProgram(platform, resource, output.Handle(), reported, name, values,
                           static_cast<std::uint16_t>(id), listed);
  } else if (!Matches(CopyPayload(resource, reported), listed)) {
    throw Exception(kDamagedFileMessage + name);
  }
  const std::uint64_t time = DecodeTimeStamp(stamp);
  output.Handle().SetTimes(time, time, time);
  if (observer != nullptr) observer->Written(full_path, static_cast<std::uint32_t>(output.Size()));
  const std::uint64_t size = values.Table ? reported.Written() : resource.Bytes().size();
  progress.Advance(base + size);
  return size;
}

}  // namespace

void CheckPackageNames(Platform& platform, const ProcessValues& values, const TList& files) {
  if (!values.SetupName.empty()) CheckEntryName(values.SetupName);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(files.Count()));
  for (const std::int32_t id : files) {
    const TResourceStream resource = OpenEntry(platform, static_cast<std::uint16_t>(id), values.CodePage);
    names.push_back(StoredName(platform, TextUpToNul(resource.Bytes()), values.CodePage));
    CheckEntryName(names.back());
  }
  const auto case_key = [&platform](std::string_view name) { return platform.NameCaseKey(name); };
  CheckNoCaseClash(names, case_key);
  if (const auto file = FindFileNeededAsFolder(names, case_key))
    throw Exception(InvalidEntryNameMessage(*file));
}

void ExtractFiles(Platform& platform, ProcessValues& values, const TList& files,
                  ExtractionObserver* observer) {
  // An unusable setup program name is refused before anything is written; an empty one comes
  // from an unreadable name resource and only makes the later start fail.
  if (!values.SetupName.empty()) CheckEntryName(values.SetupName);
  // The bar runs over the files' sizes that the content table lists, or, without one, over the
  // bytes as stored: every entry's, header and payload.
  std::uint64_t total = 0;
  if (values.Table) {
    for (const TableEntry& entry : values.Table->entries) total += entry.size;
  } else {
    for (const std::int32_t id : files)
      total += OpenEntry(platform, static_cast<std::uint16_t>(id), values.CodePage).Bytes().size();
  }
  // A piece refused after the user asked to stop comes out as a write failure; values.Cancelled
  // tells it apart.
  ExtractionProgress progress(platform, values, total);
  std::uint64_t done = 0;
  const std::int32_t count = files.Count();
  for (std::int32_t i = 0; i < count; ++i)
    done += ExtractOne(platform, values, files[i], progress, done, observer);
  progress.Finish();
}

}  // namespace sfx
