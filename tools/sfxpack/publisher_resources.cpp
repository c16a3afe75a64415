/*
 * Edits a resource tree in place, giving it a new icon, version block and execution level. The
 * tree only points at bytes, so each block built here is first put into the caller's storage,
 * which has to live as long as the tree is used. The three edits touch different resource types
 * and do not depend on each other.
 */
#include "tools/sfxpack/publisher_resources.h"

#include <set>

#include "platform/exception.h"
#include "tools/sfxpack/manifest.h"

namespace sfx::pack {

namespace {

constexpr std::uint32_t kManifestId = 1;  // CREATEPROCESS_MANIFEST_RESOURCE_ID
constexpr std::uint32_t kVersionId = 1;

// The span stays valid while storage grows, since a deque's push_back leaves its earlier elements
// where they are.
std::span<const std::uint8_t> Keep(ResourceStorage& storage, std::vector<std::uint8_t> bytes) {
  storage.push_back(std::move(bytes));
  return storage.back();
}

void ReplaceIcon(pe::ResourceTree& tree, std::span<const IconImage> images, ResourceStorage& storage) {
  const auto icon_type = pe::ResourceKey::Id(pe::kRtIcon);
  const auto group_type = pe::ResourceKey::Id(pe::kRtGroupIcon);
  pe::ResourceKey group_key = pe::ResourceKey::Id(1);
  pe::ResourceKey language = pe::ResourceKey::Id(kPublisherLanguage);
  // Image ids named by the old groups, gathered before the groups are erased; a set, as several
  // groups or languages may share an image.
  std::set<std::uint32_t> listed;
  if (const auto groups = tree.find(group_type); groups != tree.end()) {
    if (!groups->second.empty()) {
      group_key = groups->second.begin()->first;
      if (!groups->second.begin()->second.empty()) language = groups->second.begin()->second.begin()->first;
    }
    for (const auto& [name, languages] : groups->second) {
      for (const auto& [lang, data] : languages) {
        try {
          for (const std::uint16_t id : GroupIconIds(data.bytes)) listed.insert(id);
        } catch (const Exception& e) {
          throw Exception("the stub's " + e.Message());
        }
      }
    }
    tree.erase(groups);
  }
  pe::NameMap& icons = tree[icon_type];
  // Only listed images go; an RT_ICON that no group names stays and keeps its id.
  for (const std::uint32_t id : listed) icons.erase(pe::ResourceKey::Id(id));

  std::vector<std::uint16_t> ids;
  // For three images while id 2 is still in use, the ids become 1, 3 and 4.
  for (std::uint32_t id = 1; ids.size() < images.size(); ++id) {
    // A group stores 16-bit ids, so the search stops before the cast below could cut one short.
    if (id > 0xFFFF) throw Exception("no free resource ids are left for the icon's images");
    if (icons.contains(pe::ResourceKey::Id(id))) continue;
    ids.push_back(static_cast<std::uint16_t>(id));
  }
  // These bytes do not pass through Keep: what the images refer to must outlive the tree's use as
  // well.
  for (std::size_t i = 0; i < images.size(); ++i)
    icons[pe::ResourceKey::Id(ids[i])][language] = {images[i].bytes, 0};
  tree[group_type][group_key][language] = {Keep(storage, GroupIconBytes(images, ids)), 0};
}

void SetLevel(pe::ResourceTree& tree, const std::string& level, ResourceStorage& storage) {
  pe::LanguageMap* manifest = nullptr;
  if (const auto type = tree.find(pe::ResourceKey::Id(pe::kRtManifest)); type != tree.end()) {
    if (const auto name = type->second.find(pe::ResourceKey::Id(kManifestId)); name != type->second.end())
      manifest = &name->second;
  }
  if (manifest == nullptr || manifest->empty())
    throw Exception(
        "the stub has no application manifest (RT_MANIFEST 1) whose execution level could be set");
  for (auto& [lang, data] : *manifest) {
    // The new text is complete before data.bytes is pointed away from the old one.
    const std::string text = SetExecutionLevel(
        std::string_view(reinterpret_cast<const char*>(data.bytes.data()), data.bytes.size()), level);
    data.bytes = Keep(storage, std::vector<std::uint8_t>(text.begin(), text.end()));
  }
}

}  // namespace

// A raise in a later step leaves the changes of the earlier ones in tree, so a caller should drop
// the tree then.
void ApplyPublisherResources(pe::ResourceTree& tree, const PublisherOptions& options,
                             ResourceStorage& storage) {
  if (!options.icon.empty()) ReplaceIcon(tree, options.icon, storage);
  if (options.version) {
    auto& versions = tree[pe::ResourceKey::Id(pe::kRtVersion)];
    versions.clear();
    versions[pe::ResourceKey::Id(kVersionId)][pe::ResourceKey::Id(kPublisherLanguage)] = {
        Keep(storage, VersionInfoBytes(*options.version)), 0};
  }
  if (options.execution_level) SetLevel(tree, *options.execution_level, storage);
}

}  // namespace sfx::pack
