#include "tools/sfxpack/package_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "compression/crc32.h"
#include "compression/implode_pieces.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"
#include "platform/host_os.h"
#include "tools/sfxpack/package_check.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/streams.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

std::string TooManyFiles() {
  return "too many files: at most " + std::to_string(kMaxFiles) + " can be embedded";
}

// The default store. It does not override Release, so the compressed bytes stay in memory until
// the store is destroyed.
class MemoryStore : public CompressedStore {
 public:
  TStream& Stream() override { return stream_; }
  std::span<const std::uint8_t> Bytes() override { return stream_.Bytes(); }

 private:
  VectorStream stream_;
};

// The setup program compressed into a store, with the CRC-32 of what it holds and the index of its
// pieces. Between the batches of pieces the writer reports progress, stops at an interrupt, and
// lets go of the pages it has read.
std::unique_ptr<CompressedStore> Compress(const PackageFile& file, const BuildOptions& options,
                                          pk::PiecedStream& written) {
  std::unique_ptr<CompressedStore> store = options.store ? options.store() : std::make_unique<MemoryStore>();
  const std::span<const std::uint8_t> bytes = file.Bytes();
  const unsigned result =
      pk::ImplodePieces(bytes, PieceOptionsOf(options), store->Stream(), written, [&](std::uint64_t done) {
        host::CheckInterrupted();
        if (options.progress)
          options.progress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(bytes.size()));
        if (file.file) file.file->Release(bytes.first(static_cast<std::size_t>(done)));
      });
  if (result == pk::kBadDictionary)
    throw Exception(std::string("the dictionary size must be ") + kDictionarySizesText);
  if (result != pk::kOk)
    throw Exception("the setup program could not be compressed (result " + std::to_string(result) + ")");
  if (file.file) file.file->Release();
  return store;
}

}  // namespace

std::vector<BuiltEntry> BuildPackage(std::span<const std::uint8_t> stub, std::vector<PackageFile> files,
                                     const BuildOptions& options, pe::ImageSink& sink) {
  std::sort(files.begin(), files.end(),
            [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
  std::vector<std::string> names;
  std::vector<std::string> shown;  // as the user typed them, for the messages
  for (std::size_t i = 0; i < files.size(); ++i) {
    names.push_back(files[i].name);
    shown.push_back(options.codepage.ToUtf8(files[i].name));
    CheckEntryName(shown.back());
    if (const std::string problem = WindowsNameProblem(files[i].name); !problem.empty())
      throw Exception("the name " + shown.back() + problem);
    if (i > 0 && files[i].name == files[i - 1].name)
      throw Exception("two files are both named " + shown.back());
  }
  CheckNoKeyClash(
      shown, CaseKeys(names, [&options](std::string_view name) { return options.codepage.CaseKey(name); }));
  if (files.empty()) throw Exception("no files to embed");
  if (files.size() > kMaxFiles) throw Exception(TooManyFiles());
  if (options.setup_name.empty()) throw Exception("the setup program name is empty");
  if (std::none_of(files.begin(), files.end(),
                   [&](const PackageFile& f) { return f.name == options.setup_name; }))
    throw Exception("the setup program " + options.setup_name + " is not one of the embedded files");
  for (const PackageFile& file : files) {
    if (PayloadOffset(file.name.size()) + file.Size() > kMaxEntrySize)
      throw Exception(file.name + ": the stored entry would be larger than the stub's 2 GiB limit");
  }

  // The stub first: a stub that cannot take the package should fail before any compressing.
  const pe::Image image = pe::Image::Parse(stub);
  pe::ResourceTree tree = pe::ReadResources(image);

  std::unique_ptr<CompressedStore> compressed;
  std::vector<std::vector<std::uint8_t>> headers;  // each entry's name, NUL and time stamp
  headers.reserve(files.size() + 4);
  std::vector<pe::ResourceData> payloads;  // each entry's stored bytes, without its header
  std::vector<BuiltEntry> built;
  ContentTable table;
  std::vector<std::uint8_t> index_bytes;  // the setup program's piece index, which table.parts views
  table.code_page = options.codepage.Number();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PackageFile& file = files[i];
    pe::ResourceData payload;
    TableEntry& listed =
        table.entries.emplace_back(TableEntry{static_cast<std::uint16_t>(kFirstFileId + i), 0, file.Size()});
    const bool is_setup = file.name == options.setup_name;
    if (is_setup) {
      // Its stream would be the header and end marker alone, too short for every reader.
      if (file.Size() == 0)
        throw Exception(file.name + ": the setup program is empty: there is no program to start");
      pk::PiecedStream written;
      compressed = Compress(file, options, written);
      listed.crc = written.crc;
      // The content table indexes a stream of several pieces, for them to decode side by side.
      if (written.pieces.size() > 1) {
        index_bytes = pk::PieceIndexBytes(written.pieces);
        table.parts.push_back({kPieceIndexPart, listed.id, index_bytes});
      }
      payload.tail = compressed->Bytes();
      if (PayloadOffset(file.name.size()) + payload.Size() > kMaxEntrySize)
        throw Exception(file.name + ": the stored entry would be larger than the stub's 2 GiB limit");
    } else if (file.file) {
      // Read from the file a piece at a time, whether it is mapped whole or in windows.
      listed.crc = FileCrc(*file.file);
      payload.file = file.file.get();
      payload.size = static_cast<std::uint32_t>(file.Size());
    } else {
      listed.crc = MappedCrc(file.contents, nullptr);
      payload.tail = file.contents;
    }
    headers.push_back(EntryBytes(file.name, file.filetime, {}));
    payloads.push_back(payload);
    built.push_back({listed.id, file.name, file.Size(), payload.Size(), is_setup});
  }

  const auto rcdata = pe::ResourceKey::Id(RcData().id);
  const auto neutral = pe::ResourceKey::Id(0);
  const std::pair<std::uint16_t, const std::string*> texts[] = {
      {kPromptId, &options.prompt}, {kCaptionId, &options.caption}, {kSetupNameId, &options.setup_name}};
  if (auto it = tree.find(rcdata); it != tree.end()) {
    for (const auto& [id, text] : texts) it->second.erase(pe::ResourceKey::Id(id));
    it->second.erase(pe::ResourceKey::Id(kContentTableId));
    if (it->second.empty()) tree.erase(it);
  }
  std::erase_if(tree, [](const auto& type) { return type.first.named && IsFilesType(type.first.name); });

  for (const auto& [id, text] : texts) {
    headers.push_back(TextBytes(*text));
    tree[rcdata][pe::ResourceKey::Id(id)][neutral] = {headers.back(), 0};
  }
  headers.push_back(ContentTableBytes(table));
  tree[rcdata][pe::ResourceKey::Id(kContentTableId)][neutral] = {headers.back(), 0};
  auto& entries = tree[pe::ResourceKey::Name(std::u16string(kFilesType.begin(), kFilesType.end()))];
  for (std::size_t i = 0; i < files.size(); ++i) {
    pe::ResourceData& entry =
        entries[pe::ResourceKey::Id(kFirstFileId + static_cast<std::uint32_t>(i))][neutral];
    entry = payloads[i];
    entry.bytes = headers[i];
  }

  ResourceStorage publisher_storage;
  ApplyPublisherResources(tree, options.publisher, publisher_storage);

  pe::RewriteOptions rewrite;
  rewrite.time_date_stamp = options.time_date_stamp;
  rewrite.warn = options.warn;
  // What is written out need not stay in memory.
  rewrite.written = [&](std::span<const std::uint8_t> piece) {
    host::CheckInterrupted();
    if (compressed) compressed->Release(piece);
    for (const PackageFile& file : files) {
      if (file.file && file.file->Holds(piece)) return file.file->Release(piece);
    }
  };
  pe::WriteResources(image, tree, rewrite, sink);
  return built;
}

std::vector<std::uint8_t> BuildPackage(std::span<const std::uint8_t> stub, std::vector<PackageFile> files,
                                       const BuildOptions& options) {
  class Sink : public pe::ImageSink {
   public:
    void Write(std::span<const std::uint8_t> bytes) override {
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
    // Overwrites bytes that were written earlier; the patched range must lie wholly within what
    // out already holds.
    void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
      std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    std::vector<std::uint8_t> out;
  } sink;
  BuildPackage(stub, std::move(files), options, sink);
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // package would be copied.
  return std::move(sink.out);
}

std::vector<PackageFile> CollectFiles(const std::vector<PathArgument>& paths, const CodePage& codepage,
                                      std::optional<std::uint64_t> fixed_filetime,
                                      const host::MappingLimits& limits) {
  std::vector<PackageFile> files;
  std::set<fs::path> seen;  // a file named twice, directly and through its folder, is taken once
  for (const PathArgument& argument : paths) {
    const fs::path& root = argument.root;
    std::error_code missing;
    if (!fs::is_directory(fs::status(root, missing)))
      throw Exception(host::Utf8Of(root) + ": " +
                      (missing ? missing.message() : std::string("not a folder")));
    const fs::path base = fs::absolute(root).lexically_normal();
    auto add = [&](const fs::path& path) {
      const fs::path full = fs::absolute(path).lexically_normal();
      if (!seen.insert(full).second) return;
      const fs::path relative = full.lexically_relative(base);
      const std::string generic = host::GenericUtf8Of(relative);
      if (relative.empty() || generic == "." || generic.starts_with("../") || generic == "..")
        throw Exception(host::Utf8Of(path) + ": lies outside " + host::Utf8Of(root));
      // Each file is mapped: refused before the system runs out of mappings.
      if (files.size() == kMaxFiles) throw Exception(TooManyFiles());
      std::string name = generic;
      std::replace(name.begin(), name.end(), '/', '\\');
      auto input = std::make_shared<const host::InputFile>(host::Utf8Of(path), limits);
      // The setup program as well: the stub writes it through the same 32-bit streams.
      if (input->Size() > kMaxEntrySize)
        throw Exception(host::Utf8Of(path) + ": " + std::to_string(input->Size()) + " bytes, more than the " +
                        std::to_string(kMaxEntrySize) + " the stub can extract of one file");
      const std::uint64_t filetime = fixed_filetime ? *fixed_filetime : input->ModifiedFiletime();
      files.emplace_back(codepage.FromUtf8(name, "file name " + generic), filetime).file = std::move(input);
    };
    // Named as the user sees it from the current folder.
    const fs::path path = (root / host::PathOf(argument.path)).lexically_normal();
    std::error_code error;
    if (!fs::is_directory(path, error)) {
      add(path);
      continue;
    }
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
      // A link to a folder is not followed; anything else but a folder must be a regular file.
      if (!it->is_directory(error)) add(it->path());
    }
    if (error) throw Exception(host::Utf8Of(path) + ": " + error.message());
  }
  return files;
}

std::vector<PackageFile> CollectFiles(const fs::path& root, const std::vector<std::string>& paths,
                                      const CodePage& codepage, std::optional<std::uint64_t> fixed_filetime) {
  std::vector<PathArgument> arguments;
  for (const std::string& path : paths) arguments.push_back({root, path});
  return CollectFiles(arguments, codepage, fixed_filetime);
}

}  // namespace sfx::pack
