#include "tools/sfxpack/publisher_identity.h"

#include <cstdio>

#include "platform/exception.h"
#include "platform/unicode.h"
#include "tools/sfxpack/manifest.h"

namespace sfx::pack {

namespace {

using Bytes = std::span<const std::uint8_t>;

// The first language of the first resource of a numbered type.
Bytes FirstOfType(const pe::ResourceTree& tree, std::uint32_t type) {
  const auto it = tree.find(pe::ResourceKey::Id(type));
  if (it == tree.end() || it->second.empty() || it->second.begin()->second.empty()) return {};
  return it->second.begin()->second.begin()->second.Read();
}

// One block of a version resource: its key, value and children, as VS_VERSIONINFO nests them.
struct Block {
  std::u16string key;
  Bytes value;
  bool text = false;
  Bytes children;
};

std::size_t Aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

// The block at the start of bytes (which starts 4-byte aligned); raises when it does not fit.
Block ReadBlock(Bytes bytes, std::size_t& length) {
  if (bytes.size() < 6) throw Exception("a block is cut short");
  length = pe::LoadU16(bytes, 0);
  const std::size_t value_length = pe::LoadU16(bytes, 2);
  Block block;
  block.text = pe::LoadU16(bytes, 4) == 1;
  if (length < 6 || length > bytes.size()) throw Exception("a block's length lies outside the resource");
  std::size_t at = 6;
  for (;; at += 2) {
    if (at + 2 > length) throw Exception("a block's name has no end");
    const char16_t c = pe::LoadU16(bytes, at);
    if (c == 0) break;
    block.key.push_back(c);
  }
  at = Aligned(at + 2);
  const std::size_t value_bytes = block.text ? value_length * 2 : value_length;
  if (at + value_bytes > length) throw Exception("a block's value lies outside it");
  block.value = bytes.subspan(at, value_bytes);
  at = Aligned(at + value_bytes);
  block.children = at < length ? bytes.subspan(at, length - at) : Bytes{};
  return block;
}

std::vector<Block> Children(Bytes bytes) {
  std::vector<Block> blocks;
  while (bytes.size() >= 6) {
    std::size_t length = 0;
    blocks.push_back(ReadBlock(bytes, length));
    bytes = bytes.subspan(std::min(Aligned(length), bytes.size()));
  }
  return blocks;
}

std::string Utf8Of(Bytes utf16) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < utf16.size(); i += 2) {
    const char16_t c = pe::LoadU16(utf16, i);
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf8FromUtf16(text);
}

std::string VersionText(std::uint32_t high, std::uint32_t low) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF);
  return text;
}

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;

VersionShown ReadVersion(Bytes bytes) {
  VersionShown shown;
  try {
    std::size_t length = 0;
    const Block root = ReadBlock(bytes, length);
    if (root.value.size() < 24 || pe::LoadU32(root.value, 0) != kFixedSignature)
      throw Exception("it has no fixed part");
    shown.file_version = VersionText(pe::LoadU32(root.value, 8), pe::LoadU32(root.value, 12));
    shown.product_version = VersionText(pe::LoadU32(root.value, 16), pe::LoadU32(root.value, 20));
    for (const Block& info : Children(root.children)) {
      if (info.key != u"StringFileInfo") continue;
      for (const Block& table : Children(info.children)) {
        for (const Block& text : Children(table.children))
          shown.strings.emplace_back(Utf8FromUtf16(text.key), Utf8Of(text.value));
      }
    }
  } catch (const Exception& e) {
    shown.damage = e.Message();
  }
  return shown;
}

}  // namespace

PublisherIdentity ReadIdentity(const pe::Image& image, const pe::ResourceTree& tree) {
  PublisherIdentity identity;
  if (const Bytes version = FirstOfType(tree, pe::kRtVersion); !version.empty())
    identity.version = ReadVersion(version);

  if (const Bytes group = FirstOfType(tree, pe::kRtGroupIcon); !group.empty()) {
    constexpr std::size_t kHeader = 6, kEntry = 14;
    const std::size_t count = group.size() >= kHeader ? pe::LoadU16(group, 4) : 0;
    if (group.size() < kHeader || group.size() < kHeader + count * kEntry) {
      identity.icon_damage = "the icon group is cut short";
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = kHeader + i * kEntry;
        // A width or height of 0 stands for 256.
        identity.icon.push_back({group[at] == 0 ? 256u : group[at], group[at + 1] == 0 ? 256u : group[at + 1],
                                 pe::LoadU16(group, at + 6)});
      }
    }
  }

  if (const Bytes manifest = FirstOfType(tree, pe::kRtManifest); !manifest.empty()) {
    try {
      identity.level =
          ExecutionLevelOf(std::string_view(reinterpret_cast<const char*>(manifest.data()), manifest.size()));
    } catch (const Exception&) {
      // No level to show.
    }
  }
  identity.signature_size = image.Directory(pe::kDirSecurity).size;
  return identity;
}

}  // namespace sfx::pack
