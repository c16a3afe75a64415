#include "tools/sfxpack/package_reader.h"

#include <algorithm>

#include "compression/pkstream.h"
#include "package/name_rule.h"
#include "platform/exception.h"
#include "tools/sfxpack/streams.h"

namespace sfx::pack {

namespace {

constexpr std::uint32_t kMaxId = 0xFFFF;

std::optional<std::string> NarrowAscii(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c == 0 || c >= 0x80) return std::nullopt;
    out += static_cast<char>(c);
  }
  return out;
}

bool IsFilesType(const pe::ResourceKey& key) {
  if (!key.named) return false;
  const auto narrow = NarrowAscii(key.name);
  if (!narrow || narrow->size() != 5) return false;
  std::string upper = *narrow;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return upper == "FILES";
}

std::string UpToNul(std::span<const std::uint8_t> bytes) {
  const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return {bytes.begin(), nul};
}

std::optional<std::string> Text(const pe::ResourceTree& tree, std::uint32_t id) {
  const pe::ResourceData* data =
      pe::FindResource(tree, pe::ResourceKey::Id(pe::kRtRcData), pe::ResourceKey::Id(id));
  if (data == nullptr) return std::nullopt;
  return UpToNul(data->bytes);
}

}  // namespace

Package ReadPackage(const pe::ResourceTree& tree) {
  Package package;
  package.prompt = Text(tree, 500);
  package.caption = Text(tree, 501);
  package.setup_name = Text(tree, 502);
  if (!package.prompt) package.problems.push_back("the prompt (RT_RCDATA 500) is missing");
  if (!package.caption) package.problems.push_back("the caption (RT_RCDATA 501) is missing");
  if (!package.setup_name) {
    package.problems.push_back("the setup program name (RT_RCDATA 502) is missing");
  } else if (package.setup_name->empty()) {
    package.problems.push_back(
        "the setup program name is empty: the stub reports \"Invalid package.  Setup failed.\"");
  }

  for (const auto& [type, names] : tree) {
    if (!IsFilesType(type)) continue;
    for (const auto& [key, languages] : names) {
      if (key.named || key.id > kMaxId) {
        package.problems.push_back("a \"FILES\" resource without a 16-bit number is ignored by the stub");
        continue;
      }
      if (languages.empty()) continue;
      const std::span<const std::uint8_t> bytes = languages.begin()->second.bytes;
      PackageEntry entry;
      entry.id = static_cast<std::uint16_t>(key.id);
      entry.name = UpToNul(bytes);
      entry.stored_size = bytes.size();
      const std::size_t header = entry.name.size() + 9;
      if (bytes.size() >= header) {
        std::uint64_t time = 0;
        for (int i = 7; i >= 0; --i)
          time = time << 8 | bytes[entry.name.size() + 1 + static_cast<std::size_t>(i)];
        entry.filetime = time;
        entry.payload = bytes.subspan(header);
      } else {
        package.problems.push_back("entry " + std::to_string(entry.id) + " ends inside its header");
      }
      if (!IsSafeEntryName(entry.name))
        package.problems.push_back("Invalid file name in package: " + entry.name);
      entry.is_setup = package.setup_name && entry.name == *package.setup_name;
      package.entries.push_back(std::move(entry));
    }
  }
  std::sort(package.entries.begin(), package.entries.end(),
            [](const PackageEntry& a, const PackageEntry& b) { return a.id < b.id; });
  if (package.entries.empty()) package.problems.push_back("No embedded files found.");
  if (package.setup_name && !package.setup_name->empty() &&
      std::none_of(package.entries.begin(), package.entries.end(),
                   [](const PackageEntry& e) { return e.is_setup; }))
    package.problems.push_back("no entry is named like the setup program " + *package.setup_name);
  return package;
}

SetupCheck CheckSetupPayload(std::span<const std::uint8_t> payload) {
  TResourceStream source(payload);
  CountingStream destination;
  TPKStream stream(source, destination);
  SetupCheck check;
  check.result = stream.Decompress();
  check.size = destination.Count();
  check.crc = stream.CRC;
  switch (check.result) {
    case pk::kOk:
      break;
    case pk::kBadDictionary:
      check.problem = "damaged: unknown dictionary size";
      break;
    case pk::kBadMode:
      check.problem = "damaged: unknown literal mode";
      break;
    case pk::kShortInput:
      check.problem = "damaged: too short for a compressed stream";
      break;
    case pk::kTruncated:
      check.problem = "damaged: input ends before the end marker";
      break;
    default:
      check.problem = "damaged: result " + std::to_string(check.result);
      break;
  }
  return check;
}

std::vector<host::HostResource> HostResources(const pe::ResourceTree& tree) {
  std::vector<host::HostResource> resources;
  for (const auto& [type, names] : tree) {
    host::HostResource resource;
    if (type.named) {
      const auto narrow = NarrowAscii(type.name);
      if (!narrow) continue;
      resource.type_name = *narrow;
    } else {
      if (type.id > kMaxId) continue;
      resource.type_id = static_cast<std::uint16_t>(type.id);
    }
    for (const auto& [key, languages] : names) {
      if (key.named || key.id > kMaxId || languages.empty()) continue;
      resource.id = static_cast<std::uint16_t>(key.id);
      resource.bytes = languages.begin()->second.bytes;
      resources.push_back(resource);
    }
  }
  return resources;
}

}  // namespace sfx::pack
