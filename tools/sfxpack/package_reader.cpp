/*
 * Turns a resource tree into the Package that the tool works on, and measures the data stored in
 * it. ReadPackage reads the texts first, then the content table, then the entries, because an
 * entry is marked as the setup program by comparing its name with the text read before. What it
 * finds amiss goes into the package's problems and reading goes on with the next part.
 * CheckSetupPayload decodes a setup program and keeps only its size and CRC, while the CRC
 * functions share one stepwise loop. HostResources flattens the same tree into a list.
 */
#include "tools/sfxpack/package_reader.h"

#include <algorithm>

#include "compression/crc32.h"
#include "compression/explode_pieces.h"
#include "compression/pkstream.h"
#include "package/format.h"
#include "platform/exception.h"
#include "platform/host/interrupt.h"
#include "platform/threads.h"
#include "tools/sfxpack/streams.h"

namespace sfx::pack {

namespace {

// Gives nothing at the first NUL or character of 0x80 and above, rather than a shortened text;
// HostResources then skips the whole type.
std::optional<std::string> NarrowAscii(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c == 0 || c >= 0x80) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

// The loader picks one of several languages by the user's; a package must not depend on it.
std::string InLanguages(const std::string& what, std::size_t count, std::string_view reads) {
  return what + " is stored in " + std::to_string(count) + " languages: which one the stub " +
         std::string(reads) + " depends on the user's language";
}

std::string TextName(std::string_view what, std::uint16_t id) {
  return std::string(what) + " (RT_RCDATA " + std::to_string(id) + ")";
}

// A missing type, a missing name and a name with no language all give nullopt, which ReadPackage
// reports as missing. A resource that is there but holds no text gives an empty string instead.
// With several languages the first in the tree is read and a problem noted.
std::optional<std::string> Text(const pe::ResourceTree& tree, std::uint16_t id, std::string_view what,
                                std::vector<std::string>& problems) {
  const auto type = tree.find(pe::ResourceKey::Id(RcData().id));
  if (type == tree.end()) return std::nullopt;
  const auto name = type->second.find(pe::ResourceKey::Id(id));
  if (name == type->second.end() || name->second.empty()) return std::nullopt;
  if (name->second.size() > 1)
    problems.push_back(InLanguages(TextName(what, id), name->second.size(), "reads"));
  return TextUpToNul(name->second.begin()->second.Read());
}

std::string Missing(std::string_view what, std::uint16_t id) { return TextName(what, id) + " is missing"; }

// The loader upper-cases the type name the stub asks for and compares it exactly with the stored
// one: a type stored as "files" is never found.
bool IsLoadersFilesType(const std::u16string& name) {
  return name == std::u16string(kFilesType.begin(), kFilesType.end());
}

}  // namespace

std::string DamagedTableProblem(std::string_view why) {
  return "the content table (RT_RCDATA " + std::to_string(kContentTableId) +
         ") is damaged: " + std::string(why) + ": the stub reports \"" + kDamagedTableMessage + "\"";
}

Package ReadPackage(const pe::ResourceTree& tree) {
  Package package;
  package.prompt = Text(tree, kPromptId, "the prompt", package.problems);
  package.caption = Text(tree, kCaptionId, "the caption", package.problems);
  package.setup_name = Text(tree, kSetupNameId, "the setup program name", package.problems);
  if (!package.prompt) package.problems.push_back(Missing("the prompt", kPromptId));
  if (!package.caption) package.problems.push_back(Missing("the caption", kCaptionId));
  // Missing and empty are told apart here: nullopt means no resource, "" a resource without a name
  // in it.
  if (!package.setup_name) {
    package.problems.push_back(Missing("the setup program name", kSetupNameId));
  } else if (package.setup_name->empty()) {
    package.problems.push_back("the setup program name is empty: the stub reports \"" +
                               std::string(kInvalidPackageMessage) + "\"");
  }

  if (const pe::ResourceData* data =
          pe::FindResource(tree, pe::ResourceKey::Id(RcData().id), pe::ResourceKey::Id(kContentTableId))) {
    package.has_table = true;
    const auto bytes = data->Read();
    package.table_bytes = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
    TableReading reading = ReadContentTable(*package.table_bytes);
    // After a damaged table has_table stays true while table stays empty, which sets it apart from
    // a package without a table.
    if (reading.problem.empty()) {
      package.table = std::move(reading.table);
    } else {
      package.problems.push_back(DamagedTableProblem(reading.problem));
    }
  }

  bool misspelt = false;
  for (const auto& [type, names] : tree) {
    if (!type.named || !IsLoadersFilesType(type.name)) {
      // Remembered only for the message at the end, which is given when no entry was found at all.
      misspelt = misspelt || (type.named && IsFilesType(type.name));
      continue;
    }
    for (const auto& [key, languages] : names) {
      // This test must come before the cast to 16 bits below, which would otherwise turn a larger
      // number into the identifier of another entry.
      if (key.named || key.id > kLargestResourceId) {
        package.problems.push_back("a \"FILES\" resource without a 16-bit number is ignored by the stub");
        continue;
      }
      // The first language is taken below, so there must be one.
      if (languages.empty()) continue;
      if (languages.size() > 1)
        package.problems.push_back(
            InLanguages("entry " + std::to_string(key.id), languages.size(), "extracts"));
      PackageEntry entry;
      entry.id = static_cast<std::uint16_t>(key.id);
      entry.resource = languages.begin()->second;
      entry.stored_size = entry.resource.Size();
      // Until the header proves whole, the payload begins at the resource's end, so PayloadSize()
      // is 0 for an entry with a cut name or a broken header.
      entry.payload_offset = entry.stored_size;
      // The header: the name, its NUL and the time stamp, if the name is short enough.
      const auto head = entry.resource.Read(0, PayloadOffset(kNameReadLimit));
      // One byte more than the limit is searched, to leave room for the NUL. With the limit of
      // 1024, a NUL at index 1024 ends a whole name of 1024 bytes; no NUL in 1025 bytes means the
      // name is cut.
      const auto limit = head.first(std::min(head.size(), kNameReadLimit + 1));
      const auto nul = std::find(limit.begin(), limit.end(), std::uint8_t{0});
      entry.name_cut = nul == limit.end() && limit.size() > kNameReadLimit;
      // A resource that ends before any NUL gives all its bytes as the name. It is not cut, but
      // fails the size test below and is reported as ending inside its header.
      entry.name.assign(limit.begin(), entry.name_cut ? limit.begin() + kNameReadLimit : nul);
      if (entry.name_cut) {
        // The stub reads on to the first NUL, wherever it is; the name is refused anyway.
      } else if (head.size() >= PayloadOffset(entry.name.size())) {
        entry.filetime =
            DecodeTimeStamp(head.subspan(TimeStampOffset(entry.name.size())).first<kTimeStampSize>());
        entry.payload_offset = PayloadOffset(entry.name.size());
      } else {
        package.problems.push_back("entry " + std::to_string(entry.id) + " ends inside its header");
      }
      // The names are compared byte for byte, both in the package's code page, so a difference in
      // case makes another name. A cut name is only the start of the stored one and so never
      // counts as a match.
      entry.is_setup = package.setup_name && entry.name == *package.setup_name && !entry.name_cut;
      package.entries.push_back(std::move(entry));
    }
  }
  std::sort(package.entries.begin(), package.entries.end(),
            [](const PackageEntry& a, const PackageEntry& b) { return a.id < b.id; });
  if (package.entries.empty()) {
    package.problems.push_back(kNoFilesMessage);
    if (misspelt)
      package.problems.push_back(
          "the embedded files are of a type not spelt \"FILES\", which the stub does not look in");
  }
  return package;
}

namespace {

// Takes the pieces' bytes only to drop them; after each batch, tells consumed of the stream read.
class DroppingSink final : public pk::PieceSink {
 public:
  DroppingSink(std::span<const std::uint8_t> payload, std::span<const pk::PieceStart> pieces,
               const std::function<void(std::span<const std::uint8_t>)>& consumed)
      : payload_(payload), pieces_(pieces), consumed_(consumed) {}
  bool Put(std::uint64_t, std::span<const std::uint8_t>) override { return true; }
  bool Done(std::uint64_t done) override {
    host::CheckInterrupted();
    // Finds the first piece whose output starts at or after done; the payload before that piece
    // has been read. The search needs the pieces in ascending order of offset. Past the last
    // piece's start there is none to find, and consumed is not told.
    const auto next =
        std::lower_bound(pieces_.begin(), pieces_.end(), done,
                         [](const pk::PieceStart& p, std::uint64_t at) { return p.offset < at; });
    if (consumed_ && next != pieces_.end())
      consumed_(payload_.first(static_cast<std::size_t>(next->bit / 8)));
    return true;
  }

 private:
  std::span<const std::uint8_t> payload_;
  std::span<const pk::PieceStart> pieces_;
  const std::function<void(std::span<const std::uint8_t>)>& consumed_;
};

}  // namespace

SetupCheck CheckSetupPayload(std::span<const std::uint8_t> payload,
                             const std::function<void(std::span<const std::uint8_t>)>& consumed,
                             std::span<const pk::PieceStart> pieces, std::uint64_t size) {
  // With an index the size returned is the caller's, not a count, and any fault gives the result
  // kTruncated with size and CRC 0. Without one the stream is decoded in sequence, and size and
  // CRC are filled in even when it fails.
  if (!pieces.empty()) {
    DroppingSink sink(payload, pieces, consumed);
    const pk::PiecesDecoding decoded =
        pk::ExplodePieces(payload, pieces, size, pk::DecodingThreads(ProcessorCount()), sink);
    if (decoded.fault != pk::PiecesFault::kNone)
      return {pk::kTruncated, 0, 0, "damaged: " + std::string(PiecesProblem(decoded.fault))};
    return {pk::kOk, size, decoded.crc, {}};
  }
  constexpr std::int64_t kStep = 16 << 20;
  std::int64_t told = 0;
  ProgressStream source(payload, [&](std::int64_t done, std::int64_t) {
    host::CheckInterrupted();
    // Reports only after at least 16 MiB more than the last time: with done at 10, 20 and 30 MiB,
    // only 20 is told. Each report covers the payload from its start, and the rest after the last
    // report goes untold.
    if (!consumed || done - told < kStep) return;
    told = done;
    consumed(payload.first(static_cast<std::size_t>(done)));
  });
  CountingStream destination;
  TPKStream stream(source, destination);
  SetupCheck check;
  check.result = stream.Decompress();
  check.size = destination.Count();
  check.crc = stream.CRC;
  if (check.result != pk::kOk)
    check.problem = "damaged: " + std::string(DecodeProblem(check.result, stream.TruncatedBy));
  return check;
}

namespace {

// The CRC-32 of size bytes, read a step at a time by part(at, count).
template <typename Part>
std::uint32_t CrcInSteps(std::uint64_t size, const Part& part, const host::InputFile* file) {
  constexpr std::uint64_t kStep = 16 << 20;
  pk::Crc32 crc;
  // The last step takes what is left: 40 MiB are read as 16, 16 and 8. A size of 0 calls part not
  // once.
  for (std::uint64_t at = 0; at < size; at += kStep) {
    host::CheckInterrupted();
    const auto piece = part(at, std::min(kStep, size - at));
    crc.Add(piece);
    // Only after the piece is summed may its pages go.
    if (file != nullptr) file->Release(piece);
  }
  return crc.Value();
}

}  // namespace

std::uint32_t MappedCrc(std::span<const std::uint8_t> bytes, const host::InputFile* file) {
  return CrcInSteps(
      bytes.size(),
      [bytes](std::uint64_t at, std::uint64_t count) {
        return bytes.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
      },
      file);
}

std::uint32_t FileCrc(const host::InputFile& file) {
  return CrcInSteps(
      file.Size(), [&file](std::uint64_t at, std::uint64_t count) { return file.Part(at, count); }, &file);
}

// An entry whose header could not be read has a payload size of 0, so nothing of it is read here.
std::uint32_t PayloadCrc(const PackageEntry& entry, const host::InputFile* file) {
  return CrcInSteps(
      entry.PayloadSize(),
      [&entry](std::uint64_t at, std::uint64_t count) {
        return entry.resource.Read(entry.payload_offset + at, count);
      },
      file);
}

// The list depends on the tree: a resource read through a file holds a reference to its data in
// the tree, so the tree must outlive the list and stay unchanged. Types and names that do not fit
// the list's form are skipped without a message.
std::vector<host::HostResource> HostResources(const pe::ResourceTree& tree) {
  std::vector<host::HostResource> resources;
  for (const auto& [type, names] : tree) {
    host::HostResource resource;
    if (type.named) {
      const auto narrow = NarrowAscii(type.name);
      if (!narrow) continue;
      resource.type_name = *narrow;
    } else {
      if (type.id > kLargestResourceId) continue;
      resource.type_id = static_cast<std::uint16_t>(type.id);
    }
    for (const auto& [key, languages] : names) {
      if (key.named || key.id > kLargestResourceId || languages.empty()) continue;
      resource.id = static_cast<std::uint16_t>(key.id);
      const pe::ResourceData& data = languages.begin()->second;
      // Data with a file behind it is read when asked for, not now, so listing a large package
      // does not load its resources.
      if (data.file != nullptr) {
        resource.read = [&data] { return data.Read(); };
      } else {
        resource.bytes = data.bytes;
      }
      resources.push_back(resource);
    }
  }
  return resources;
}

}  // namespace sfx::pack
