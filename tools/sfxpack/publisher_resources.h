// The resources that say who published a package and how it runs: its icon, its version
// information and the execution level its manifest requests. Each replaces the stub's own only
// when it is given.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "tools/sfxpack/icon_file.h"
#include "tools/sfxpack/pe_resources.h"
#include "tools/sfxpack/version_info.h"

namespace sfx::pack {

// The language of the resources written here: U.S. English, as the version table states.
inline constexpr std::uint32_t kPublisherLanguage = kVersionLanguage;

struct PublisherOptions {
  std::vector<IconImage> icon;                 // none: the stub's icon stays
  std::optional<VersionInfo> version;          // none: the stub's version resource, if any, stays
  std::optional<std::string> execution_level;  // none: the stub's manifest stays as it is
};

// Bytes that a tree's resources point into; a deque so that adding never moves earlier ones.
using ResourceStorage = std::deque<std::vector<std::uint8_t>>;

// Writes the given resources into tree, keeping the new bytes in storage:
// - the icon: every icon group of the stub and the icon images those groups list go; one RT_ICON
//   per image, under the lowest ids that no remaining RT_ICON uses, and one RT_GROUP_ICON under
//   the key of the stub's first group (1 when it has none), so that it stays the main icon;
// - the version: every RT_VERSION of the stub goes; the new one is RT_VERSION 1;
// - the execution level: the requestedExecutionLevel of every language of RT_MANIFEST 1.
// Raises when the stub's icon groups are damaged or it has no manifest to rewrite.
void ApplyPublisherResources(pe::ResourceTree& tree, const PublisherOptions& options,
                             ResourceStorage& storage);

}  // namespace sfx::pack
