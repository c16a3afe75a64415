#include "tools/sfxpack/package_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>

#include "compression/pkstream.h"
#include "package/format.h"
#include "package/name_rule.h"
#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host_os.h"
#include "tools/sfxpack/host_files.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/streams.h"

namespace sfx::pack {

namespace fs = std::filesystem;

namespace {

// The stub reads an entry through 32-bit stream positions.
constexpr std::uint64_t kMaxEntrySize = std::numeric_limits<std::int32_t>::max();

std::vector<std::uint8_t> Compress(std::span<const std::uint8_t> data, const BuildOptions& options) {
  ProgressStream source(data, options.progress);
  VectorStream destination;
  TPKStream stream(source, destination);
  const unsigned result = stream.Compress(options.literal_mode, options.dictionary_size, options.level);
  if (result == pk::kBadDictionary)
    throw Exception(std::string("the dictionary size must be ") + kDictionarySizesText);
  if (result != pk::kOk)
    throw Exception("the setup program could not be compressed (result " + std::to_string(result) + ")");
  return std::move(destination.Bytes());
}

}  // namespace

std::vector<std::uint8_t> BuildPackage(std::span<const std::uint8_t> stub, std::vector<PackageFile> files,
                                       const BuildOptions& options) {
  std::sort(files.begin(), files.end(),
            [](const PackageFile& a, const PackageFile& b) { return a.name < b.name; });
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    CheckEntryName(files[i].name);
    if (i > 0 && files[i].name == files[i - 1].name)
      throw Exception("two files are both named " + files[i].name);
    names.push_back(files[i].name);
  }
  CheckNoCaseClash(names, [&options](std::string_view name) { return options.codepage.CaseKey(name); });
  if (files.empty()) throw Exception("no files to embed");
  if (files.size() > kLargestResourceId - kFirstFileId + 1)
    throw Exception("too many files: at most " + std::to_string(kLargestResourceId - kFirstFileId + 1) +
                    " can be embedded");
  if (options.setup_name.empty()) throw Exception("the setup program name is empty");
  if (std::none_of(files.begin(), files.end(),
                   [&](const PackageFile& f) { return f.name == options.setup_name; }))
    throw Exception("the setup program " + options.setup_name + " is not one of the embedded files");

  // The stub first: a stub that cannot take the package should fail before any compressing.
  const pe::Image image = pe::Image::Parse(stub);
  pe::ResourceTree tree = pe::ReadResources(image);

  std::vector<std::vector<std::uint8_t>> storage;
  storage.reserve(files.size() + 3);
  for (PackageFile& file : files) {
    std::vector<std::uint8_t> payload = std::move(file.contents);
    if (file.name == options.setup_name) payload = Compress(payload, options);
    if (PayloadOffset(file.name.size()) + payload.size() > kMaxEntrySize)
      throw Exception(file.name + ": the stored entry would be larger than the stub's 2 GiB limit");
    storage.push_back(EntryBytes(file.name, file.filetime, payload));
  }

  const auto rcdata = pe::ResourceKey::Id(RcData().id);
  const auto neutral = pe::ResourceKey::Id(0);
  const std::pair<std::uint16_t, const std::string*> texts[] = {
      {kPromptId, &options.prompt}, {kCaptionId, &options.caption}, {kSetupNameId, &options.setup_name}};
  if (auto it = tree.find(rcdata); it != tree.end()) {
    for (const auto& [id, text] : texts) it->second.erase(pe::ResourceKey::Id(id));
    if (it->second.empty()) tree.erase(it);
  }
  std::erase_if(tree, [](const auto& type) { return type.first.named && IsFilesType(type.first.name); });

  for (const auto& [id, text] : texts) {
    storage.push_back(TextBytes(*text));
    tree[rcdata][pe::ResourceKey::Id(id)][neutral] = {storage.back(), 0};
  }
  auto& entries = tree[pe::ResourceKey::Name(std::u16string(kFilesType.begin(), kFilesType.end()))];
  for (std::size_t i = 0; i < files.size(); ++i) {
    entries[pe::ResourceKey::Id(kFirstFileId + static_cast<std::uint32_t>(i))][neutral] = {storage[i], 0};
  }

  ResourceStorage publisher_storage;
  ApplyPublisherResources(tree, options.publisher, publisher_storage);

  pe::RewriteOptions rewrite;
  rewrite.time_date_stamp = options.time_date_stamp;
  rewrite.warn = options.warn;
  return pe::RewriteResources(image, tree, rewrite);
}

std::vector<PackageFile> CollectFiles(const fs::path& root, const std::vector<std::string>& paths,
                                      const CodePage& codepage, std::optional<std::uint64_t> fixed_filetime) {
  const fs::path base = fs::absolute(root).lexically_normal();
  std::vector<PackageFile> files;
  std::set<fs::path> seen;  // a file named twice, directly and through its folder, is taken once
  auto add = [&](const fs::path& path) {
    const fs::path full = fs::absolute(path).lexically_normal();
    if (!seen.insert(full).second) return;
    const fs::path relative = full.lexically_relative(base);
    const std::string generic = host::GenericUtf8Of(relative);
    if (relative.empty() || generic == "." || generic.starts_with("../") || generic == "..")
      throw Exception(host::Utf8Of(path) + ": lies outside " + host::Utf8Of(root));
    std::string name = generic;
    std::replace(name.begin(), name.end(), '/', '\\');
    PackageFile file;
    file.name = codepage.FromUtf8(name, "file name " + generic);
    file.filetime = fixed_filetime ? *fixed_filetime : host::ModificationFiletime(host::Utf8Of(full));
    file.contents = ReadFile(full, kMaxEntrySize, "the 2 GiB an embedded file can hold");
    files.push_back(std::move(file));
  };
  for (const std::string& given : paths) {
    const fs::path path = root / host::PathOf(given);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || !fs::exists(status)) throw Exception(given + ": no such file or folder");
    if (fs::is_directory(status)) {
      for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error)) {
        if (it->is_regular_file()) add(it->path());
      }
      if (error) throw Exception(given + ": " + error.message());
    } else if (fs::is_regular_file(status)) {
      add(path);
    } else {
      throw Exception(given + ": not a regular file or folder");
    }
  }
  return files;
}

}  // namespace sfx::pack
