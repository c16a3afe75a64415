/*
 * Puts a build's files into one folder: the pending package and the scratch file that the
 * compressed setup program passes through. Compressed bytes gather in a buffer, reach the scratch
 * file in blocks of at least 1 MiB, and are read back through a mapping. All writing must come
 * before the first call of Bytes, which flushes the buffer that one time.
 */
#include "tools/sfxpack/package_output.h"

#include <filesystem>
#include <vector>

namespace sfx::pack {

namespace {

// A bare name such as "setup.exe" has an empty parent path, which becomes the current folder.
std::string FolderOf(const std::string& path) {
  const std::filesystem::path folder = host::PathOf(path).parent_path();
  return folder.empty() ? std::string(1, '.') : host::Utf8Of(folder);
}

// The compressed stream on its way to the scratch file, in large writes rather than the
// compressor's small pieces.
class ScratchStream : public TStream {
 public:
  explicit ScratchStream(host::ScratchFile& file) : file_(file) {}

  std::int32_t Read(void*, std::int32_t) override { return 0; }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    if (count <= 0) return 0;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    if (buffer_.size() >= kFlushSize) Flush();
    written_ += count;
    return count;
  }
  std::int32_t Seek(std::int32_t offset, SeekOrigin origin) override {
    // The stream only appends, so one count serves for both arguments, capped to fit the 32-bit
    // result.
    const auto size = static_cast<std::int32_t>(std::min<std::int64_t>(written_, 0x7FFFFFFF));
    return SeekTarget(size, size, offset, origin);
  }

  void Flush() {
    file_.Write(buffer_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  host::ScratchFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t written_ = 0;
};

class ScratchStore : public CompressedStore {
 public:
  explicit ScratchStore(const std::string& folder)
      : file_(host::CreateScratchFile(folder)), stream_(*file_) {}

  TStream& Stream() override { return stream_; }
  std::span<const std::uint8_t> Bytes() override {
    if (!flushed_) {
      stream_.Flush();
      flushed_ = true;
    }
    return file_->Map();
  }
  void Release(std::span<const std::uint8_t> part) override { file_->Release(part); }

 private:
  // Must stay declared before stream_, which is built from *file_.
  std::unique_ptr<host::ScratchFile> file_;
  ScratchStream stream_;
  bool flushed_ = false;
};

}  // namespace

PackageOutput::PackageOutput(const std::string& path)
    : folder_(FolderOf(path)), file_(host::CreatePendingFile(path)) {}

std::unique_ptr<CompressedStore> PackageOutput::ScratchStore() const {
  // The word "class" is needed: in this scope the plain name finds the method.
  return std::make_unique<class ScratchStore>(folder_);
}

}  // namespace sfx::pack
