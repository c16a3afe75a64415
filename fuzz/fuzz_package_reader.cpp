// Hostile package files: parsing the PE headers, walking the resource tree and reading the
// entries must raise or succeed, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/exception.h"
#include "tools/sfxpack/package_reader.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  try {
    const sfx::pe::Image image = sfx::pe::Image::Parse(file);
    image.EndOfSectionData();
    const sfx::pe::ResourceTree tree = sfx::pe::ReadResources(image);
    const sfx::pack::Package package = sfx::pack::ReadPackage(tree);
    for (const sfx::pack::PackageEntry& entry : package.entries) {
      // Keep each run short: a small payload decodes to at most a few megabytes.
      if (entry.is_setup && entry.payload.size() <= 4096) sfx::pack::CheckSetupPayload(entry.payload);
    }
    sfx::pack::HostResources(tree);
    // Rewriting must either refuse or produce an image that parses again; data entries may share
    // bytes, so a small file can describe a huge tree, which is not worth laying out here.
    std::uint64_t total = 0;
    for (const auto& [type, names] : tree)
      for (const auto& [name, languages] : names)
        for (const auto& [language, resource] : languages) total += resource.bytes.size();
    if (total > (16u << 20)) return 0;
    const auto rewritten = sfx::pe::RewriteResources(image, tree, {});
    sfx::pe::ReadResources(sfx::pe::Image::Parse(rewritten));
  } catch (const sfx::Exception&) {
  }
  return 0;
}
