// Where sfxpack build writes: the package under a temporary name beside its final one, renamed
// into place only when complete, so that a failure or an interrupt never leaves half a package or
// a temporary file; and a scratch file with no name beside it for the compressed setup program.
#pragma once

#include <memory>
#include <string>

#include "platform/host_os.h"
#include "tools/sfxpack/package_builder.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::pack {

class PackageOutput : public pe::ImageSink {
 public:
  // Raises "cannot write <path>: <reason>" when the temporary file cannot be made.
  explicit PackageOutput(const std::string& path);

  void Write(std::span<const std::uint8_t> bytes) override {
    file_->Write(bytes);
    size_ += bytes.size();
  }
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    file_->WriteAt(offset, bytes);
  }
  // Renames the complete package over its path; without it the temporary file goes.
  void Commit() { file_->Commit(); }
  // The bytes written so far.
  std::uint64_t Size() const { return size_; }

  // A store for the compressed setup program on disk beside the package, which holds nothing in
  // memory and goes away with the process.
  std::unique_ptr<CompressedStore> ScratchStore() const;

 private:
  std::string folder_;
  std::unique_ptr<host::PendingFile> file_;
  std::uint64_t size_ = 0;
};

}  // namespace sfx::pack
