// Who a package says published it, read back from its resources and headers: the version
// information, the main icon's images, the execution level its manifest requests and whether it
// carries a signature. Nothing is trusted: a damaged resource is reported as such, never raised.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::pack {

struct VersionShown {
  std::string file_version, product_version;                 // the fixed part's numbers, "2.1.0.0"
  std::vector<std::pair<std::string, std::string>> strings;  // every string table's texts, UTF-8
  std::string damage;                                        // empty, or what is wrong with the resource
};

struct IconShown {
  unsigned width = 0, height = 0, bits = 0;
};

struct PublisherIdentity {
  std::optional<VersionShown> version;  // none: no version resource
  std::vector<IconShown> icon;          // the main (first) icon group's images
  std::string icon_damage;              // empty, or what is wrong with the icon group
  std::optional<std::string> level;     // none: no manifest, or one without a level
  std::uint32_t signature_size = 0;     // the certificate table's size; 0 when unsigned
};

PublisherIdentity ReadIdentity(const pe::Image& image, const pe::ResourceTree& tree);

}  // namespace sfx::pack
