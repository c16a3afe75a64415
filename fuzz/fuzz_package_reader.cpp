// Hostile package files: parsing the PE headers, walking the resource tree, reading the entries,
// checking them and decompressing the setup program must raise or succeed, never read out of
// bounds; rewriting the resources must refuse or give an image that parses again. Nothing is
// skipped for its size: the rewrite goes to memory that gives back each piece of resource data
// once written, so a small file that describes a huge tree costs time, not memory.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/exception.h"
#include "tools/sfxpack/package_check.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace {

// An image written into reserved address space: only the pages that keep bytes cost memory.
class SparseImage : public sfx::pe::ImageSink {
 public:
  static constexpr std::size_t kReserve = std::size_t{1} << 33;  // past the format's 4 GiB

  SparseImage()
      : base_(static_cast<std::uint8_t*>(::mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0))) {}
  ~SparseImage() override { ::munmap(base_, kReserve); }

  void Write(std::span<const std::uint8_t> bytes) override {
    std::memcpy(base_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::memcpy(base_ + offset, bytes.data(), bytes.size());
  }
  // The last count bytes written are resource data, whose contents no check reads again.
  void Drop(std::size_t count) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t begin = (size_ - count + page - 1) / page * page;
    const std::size_t end = size_ / page * page;
    if (end > begin) ::madvise(base_ + begin, end - begin, MADV_DONTNEED);
  }
  std::span<const std::uint8_t> Bytes() const { return {base_, size_}; }

 private:
  std::uint8_t* base_;
  std::size_t size_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  try {
    const sfx::pe::Image image = sfx::pe::Image::Parse(file);
    image.EndOfSectionData();
    const sfx::pe::ResourceTree tree = sfx::pe::ReadResources(image);
    const sfx::pack::Package package = sfx::pack::ReadPackage(tree);
    sfx::pack::CheckPackage(package, sfx::pack::CodePage());
    for (const sfx::pack::PackageEntry& entry : package.entries) {
      if (entry.is_setup) sfx::pack::CheckSetupPayload(entry.Payload());
    }
    sfx::pack::HostResources(tree);
    SparseImage rewritten;
    sfx::pe::RewriteOptions options;
    options.written = [&rewritten](std::span<const std::uint8_t> piece) { rewritten.Drop(piece.size()); };
    sfx::pe::WriteResources(image, tree, options, rewritten);
    sfx::pe::ReadResources(sfx::pe::Image::Parse(rewritten.Bytes()));
  } catch (const sfx::Exception&) {
  }
  return 0;
}
