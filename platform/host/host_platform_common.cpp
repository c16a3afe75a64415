// The parts of the packaging tool's platform that are the same on every host: the package's
// resources, the texts and answers of the stub's boxes, and the FILETIME conversions. The files and
// folders are in host_platform.cpp (POSIX) and platform/winhost (Win32).
#include <algorithm>

#include "platform/host/host_platform.h"

namespace sfx::host {

namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace

UnixTime FiletimeToUnix(std::uint64_t filetime) {
  const std::int64_t ticks =
      static_cast<std::int64_t>(filetime - static_cast<std::uint64_t>(kFiletimeUnixEpoch));
  std::int64_t seconds = ticks / 10000000;
  std::int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  return {seconds, rest * 100};
}

std::uint64_t UnixToFiletime(std::int64_t seconds, std::int64_t nanoseconds) {
  return static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100 + kFiletimeUnixEpoch);
}

HostPlatform::HostPlatform(std::vector<HostResource> resources, std::string windows_root,
                           std::string host_root, NameRule accept_name, NameConverter convert_name)
    : resources_(std::move(resources)),
      windows_root_(std::move(windows_root)),
      host_root_(std::move(host_root)),
      accept_name_(std::move(accept_name)),
      convert_name_(std::move(convert_name)) {}

const HostResource* HostPlatform::Find(ResourceType type, std::uint16_t id) const {
  for (const HostResource& r : resources_) {
    const bool same_type = type.name.empty() ? r.type_name.empty() && r.type_id == type.id
                                             : EqualAsciiNoCase(r.type_name, type.name);
    if (same_type && r.id == id) return &r;
  }
  return nullptr;
}

std::optional<std::span<const std::uint8_t>> HostPlatform::Resource(ResourceType type, std::uint16_t id) {
  const HostResource* r = Find(type, id);
  if (r == nullptr) return std::nullopt;
  return r->bytes;
}

std::vector<std::uint16_t> HostPlatform::ResourceIds(ResourceType type) {
  std::vector<std::uint16_t> ids;
  for (const HostResource& r : resources_) {
    const bool same_type = type.name.empty() ? r.type_name.empty() && r.type_id == type.id
                                             : EqualAsciiNoCase(r.type_name, type.name);
    if (same_type) ids.push_back(r.id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string HostPlatform::NameCaseKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::string HostPlatform::TempPath() { return windows_root_ + "\\"; }

std::uint32_t HostPlatform::TakeNamedMutex(const std::string&) { return kWaitObject0; }

int HostPlatform::ShowMessage(const std::string& text, const std::string& caption, unsigned style) {
  messages_.push_back(caption + ": " + text);
  return (style & kMbTypeMask) == kMbYesNo ? kIdYes : kIdOk;
}

void HostPlatform::Beep(std::uint32_t) {}

std::string HostPlatform::ModulePath() { return windows_root_ + ".exe"; }

std::string HostPlatform::CommandLine() {
  std::string line(1, '"');
  line += ModulePath();
  line += '"';
  return line;
}

bool HostPlatform::EqualIgnoreCase(std::string_view a, std::string_view b) { return EqualAsciiNoCase(a, b); }

void HostPlatform::Exit(std::uint32_t code) { throw ExitRequested{code}; }

}  // namespace sfx::host
