// Writes every embedded file into the extraction folder with its stored time stamp.
#pragma once

#include "package/process_values.h"
#include "platform/list.h"
#include "platform/system.h"

namespace sfx {

// The largest piece in which a stored payload is copied.
inline constexpr std::int32_t kCopyBufferSize = 61440;
// The decoder's output pieces are gathered into writes of this size: one system call per piece
// costs more than the decoding itself.
inline constexpr std::int32_t kSetupWriteSize = 256 * 1024;

// Told of every file once it is completely written.
class ExtractionObserver {
 public:
  virtual void Written(const std::string& path, std::uint32_t size) noexcept = 0;

 protected:
  ~ExtractionObserver() = default;
};

// Refuses a package with a name the stub will not write, before anything is written: a setup
// program name or entry name that is no text in values.CodePage or that IsSafeEntryName refuses
// ("Invalid file name in package: ..."), two entries that the file system takes for one file
// ("Two files in the package have the same name: ..."), or an entry that another one needs as a
// folder ("Invalid file name in package: " and its name). An empty setup program name comes from
// an unreadable name resource and passes.
void CheckPackageNames(Platform& platform, const ProcessValues& values, const TList& files);

// Each listed "FILES" entry goes to values.ExtractionDir + "\" + its name; the entry named exactly
// values.SetupName is decompressed, every other one copied as stored. With a content table in
// values.Table, the size and CRC-32 of the bytes written must be the table's: else "A file in
// this package is damaged: NAME" ("The setup program in this package is damaged: NAME" for the
// setup program, also for a stream that does not decode to its end). Raises at the first failure,
// leaving what was written on disk.
void ExtractFiles(Platform& platform, ProcessValues& values, const TList& files,
                  ExtractionObserver* observer = nullptr);

}  // namespace sfx
