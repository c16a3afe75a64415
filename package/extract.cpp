#include "package/extract.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compression/crc32.h"
#include "compression/explode_pieces.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "package/path.h"
#include "package/progress.h"
#include "package/resources.h"
#include "platform/exception.h"
#include "platform/write_buffer.h"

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

// A setup program whose pieces the content table indexes decodes side by side; true when it did.
// Each piece's bytes are checked against the CRC-32 its entry gives, and the pieces' CRCs combine
// into the whole file's.
bool DecompressPieces(TResourceStream& source, TStream& destination, const std::string& name,
                      const ProcessValues& values, std::uint16_t id, Written& written) {
  if constexpr (!pk::kReadsPieces) return false;
  if (!values.Table) return false;
  const std::span<const std::uint8_t> stream =
      source.Bytes().subspan(static_cast<std::size_t>(source.Position()));
  const PieceIndexReading index = PieceIndexOf(*values.Table, id, stream.size());
  if (index.damaged) throw Exception(kDamagedIndexMessage + name);
  if (index.pieces.empty()) return false;
  const unsigned threads = pk::DecodingThreads();
  const std::uint64_t size = values.Table->Find(id)->size;
  pk::OrderedSink sink(destination, index.pieces, size, threads);
  const pk::PiecesDecoding decoded = pk::ExplodePieces(stream, index.pieces, size, threads, sink);
  if (decoded.fault == pk::PiecesFault::kIndex) throw Exception(kDamagedIndexMessage + name);
  if (decoded.fault != pk::PiecesFault::kNone) throw Exception(kDamagedSetupMessage + name);
  written = {size, decoded.crc};
  return true;
}

// Passes writes on and counts them: the decoded size may pass what a 32-bit position holds.
class CountingWriter final : public TStream {
 public:
  explicit CountingWriter(TStream& target) : target_(target) {}
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    const std::int32_t done = target_.Write(buffer, count);
    if (done > 0) count_ += static_cast<std::uint64_t>(done);
    return done;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override { return target_.Seek(offset, origin); }
  std::uint64_t Count() const { return count_; }

 private:
  TStream& target_;
  std::uint64_t count_ = 0;
};

// A damaged setup program must not be started: without a content table its result code is the
// only sign of the damage.
void DecompressSetupProgram(TResourceStream& source, TStream& destination, const std::string& name,
                            const ProcessValues& values, std::uint16_t id, const TableEntry* listed) {
  if (Written pieces; DecompressPieces(source, destination, name, values, id, pieces)) {
    if (!Matches(pieces, listed)) throw Exception(kDamagedSetupMessage + name);
    return;
  }
  unsigned result = 0;
  Written written;
  {
    TWriteBuffer output(destination, kSetupWriteSize);
    CountingWriter counted(output);
    {
      TPKStream adapter(source, counted);
      result = adapter.Decompress();
      written.crc = adapter.CRC;
    }
    output.Flush();
    written.size = counted.Count();
  }
  if (result != 0 || !Matches(written, listed)) throw Exception(kDamagedSetupMessage + name);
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
    DecompressSetupProgram(resource, reported, name, values, static_cast<std::uint16_t>(id), listed);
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
