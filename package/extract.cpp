#include "package/extract.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compression/crc32.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "package/path.h"
#include "package/resources.h"
#include "platform/exception.h"
#include "platform/write_buffer.h"

namespace sfx {

namespace {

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
void DecompressSetupProgram(TStream& source, TStream& destination, const std::string& name,
                            const TableEntry* listed) {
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

void ExtractOne(Platform& platform, const ProcessValues& values, std::int32_t id) {
  TResourceStream resource = OpenEntry(platform, static_cast<std::uint16_t>(id), values.CodePage);
  const std::string stored = TextUpToNul(resource.Bytes());
  const std::string name = StoredName(platform, stored, values.CodePage);
  CheckEntryName(name);
  const std::string full_path = values.ExtractionDir + "\\" + name;
  ForceFileFolders(platform, full_path);
  std::unique_ptr<File> file = platform.CreateOutputFile(full_path);
  if (!file) throw Exception("Cannot create file " + full_path);
  TFileStream output(std::move(file));

  // The file is made before the rest of the header is read: a header cut short leaves it empty.
  resource.SetPosition(static_cast<std::int32_t>(TimeStampOffset(stored.size())));
  std::uint8_t stamp[kTimeStampSize];
  resource.ReadBuffer(stamp, sizeof stamp);

  const TableEntry* listed = values.Table ? values.Table->Find(static_cast<std::uint16_t>(id)) : nullptr;
  if (name == values.SetupName) {
    DecompressSetupProgram(resource, output, name, listed);
  } else if (!Matches(CopyPayload(resource, output), listed)) {
    throw Exception(kDamagedFileMessage + name);
  }
  const std::uint64_t time = DecodeTimeStamp(stamp);
  output.Handle().SetTimes(time, time, time);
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

void ExtractFiles(Platform& platform, const ProcessValues& values, const TList& files) {
  // An unusable setup program name is refused before anything is written; an empty one comes
  // from an unreadable name resource and only makes the later start fail.
  if (!values.SetupName.empty()) CheckEntryName(values.SetupName);
  const std::int32_t count = files.Count();
  for (std::int32_t i = 0; i < count; ++i) ExtractOne(platform, values, files[i]);
}

}  // namespace sfx
