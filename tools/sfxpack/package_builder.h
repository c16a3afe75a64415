// Building a package: the stub with its package resources replaced by the three texts, the
// content table and one "FILES" resource per embedded file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "package/format.h"
#include "platform/host/input_file.h"
#include "platform/stream.h"
#include "tools/sfxpack/codepage.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/publisher_resources.h"
#include "tools/sfxpack/stream_options.h"

namespace sfx::pack {

inline constexpr std::uint32_t kFirstFileId = 1000;
// One identifier per file, up to the largest a resource can have.
inline constexpr std::size_t kMaxFiles = kLargestResourceId - kFirstFileId + 1;

// One file to embed, its name already in the package's code page with backslashes. Its bytes are
// either held here or mapped from the file they come from.
struct PackageFile {
  PackageFile(std::string name, std::uint64_t filetime, std::vector<std::uint8_t> contents = {})
      : name(std::move(name)), filetime(filetime), contents(std::move(contents)) {}

  std::string name;
  std::uint64_t filetime = 0;
  std::vector<std::uint8_t> contents;
  std::shared_ptr<const host::InputFile> file;

  std::uint64_t Size() const { return file ? file->Size() : contents.size(); }
  // The whole file; raises as InputFile::Bytes for one read in windows.
  std::span<const std::uint8_t> Bytes() const { return file ? file->Bytes() : std::span(contents); }
};

// Where the setup program's compressed stream waits until the package is written: written once,
// front to back, through Stream, then read through Bytes.
class CompressedStore {
 public:
  virtual ~CompressedStore() = default;
  virtual TStream& Stream() = 0;
  virtual std::span<const std::uint8_t> Bytes() = 0;
  // Drops the pages of part that are already written out, if the store can.
  virtual void Release(std::span<const std::uint8_t> part) { (void)part; }
};

// The stream options are the setup program's.
struct BuildOptions : StreamOptions {
  // Texts in the package's code page.
  std::string caption;
  std::string prompt;
  std::string setup_name;
  // The code page of the texts and names; it tells which names Windows takes for one.
  CodePage codepage;
  std::optional<std::uint32_t> time_date_stamp;  // for the PE header
  PublisherOptions publisher;                    // icon, version information, execution level
  std::function<void(const std::string&)> warn;
  // Told how much of the setup program has been compressed.
  std::function<void(std::int64_t done, std::int64_t total)> progress;
  // Where the compressed setup program is kept; in memory when unset.
  std::function<std::unique_ptr<CompressedStore>()> store;
};

// What a package holds, for the publisher to see.
struct BuiltEntry {
  std::uint32_t id = 0;
  std::string name;          // in the package's code page
  std::uint64_t size = 0;    // the file's
  std::uint64_t stored = 0;  // in the package: compressed, for the setup program
  bool is_setup = false;
};

// The package, written to sink: stub with every package resource (the three texts, the content
// table and every "FILES" resource) replaced, the publisher's resources written as
// ApplyPublisherResources says, its other resources kept. Files get identifiers from 1000 up in the order of
// their name bytes; the file named exactly options.setup_name is compressed. Raises an Exception, before
// writing anything, for a name the stub would refuse, two files of one name (also two that differ only in
// letter case, which the stub refuses as well), a setup program name that names no file, an entry
// beyond the stub's 32-bit streams, or a stub that cannot take the resources. No file is copied
// whole in memory: mapped files lose the pages already written out as the package grows. Returns
// the entries written, by identifier.
std::vector<BuiltEntry> BuildPackage(std::span<const std::uint8_t> stub, std::vector<PackageFile> files,
                                     const BuildOptions& options, pe::ImageSink& sink);
// The package in memory.
std::vector<std::uint8_t> BuildPackage(std::span<const std::uint8_t> stub, std::vector<PackageFile> files,
                                       const BuildOptions& options);

// A path to embed as given, and the folder it is given in and named relative to.
struct PathArgument {
  std::filesystem::path root;
  std::string path;
};

// The files named by paths (files, or folders taken with everything below them), each named by its
// path relative to its root with backslashes and converted to the code page, and mapped. With a
// fixed time every file gets it; otherwise each file's modification time. Anything but a regular
// file or a folder is refused by name, before it is read, and so are more files than a package
// can hold, before they are all mapped. Each is mapped within limits (host::MappingLimits).
std::vector<PackageFile> CollectFiles(const std::vector<PathArgument>& paths, const CodePage& codepage,
                                      std::optional<std::uint64_t> fixed_filetime,
                                      const host::MappingLimits& limits = {});
// The same for paths that share one root.
std::vector<PackageFile> CollectFiles(const std::filesystem::path& root,
                                      const std::vector<std::string>& paths, const CodePage& codepage,
                                      std::optional<std::uint64_t> fixed_filetime);

}  // namespace sfx::pack
