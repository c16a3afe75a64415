// The parts of the packaging tool's platform that are the same on every host: the package's
// resources, the texts and answers of the stub's boxes, and the FILETIME conversions. The files and
// folders are in host_platform.cpp (POSIX) and platform/winhost (Win32).
#include <algorithm>
#include <chrono>
#include <random>
#include <string_view>

#include "platform/exception.h"
#include "platform/host/host_platform.h"
#include "platform/host/interrupt.h"
#include "platform/threads.h"

namespace sfx::host {

namespace {

// Decides which stored paths may reach the host and answers the system calls that need no file.
// Locate strips the Windows root, asks the name rule and has HostParts convert and check the
// parts; the file operations act on its result, and Display turns the same parts into text for
// messages. Resources are looked up in the caller's list by a linear search. The remaining answers
// are fixed ones, derived from the Windows root or collected in memory, so nothing is shown or
// started.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The loader upper-cases the type name asked for and compares it exactly with the stored one.
bool SameTypeName(std::string_view stored, std::string_view asked) {
  return stored.size() == asked.size() &&
         std::equal(stored.begin(), stored.end(), asked.begin(), [](char s, char a) {
           return s == (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a);
         });
}

// Bytes outside A to Z must match exactly, whatever the locale or code page.
bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

constexpr std::string_view kTemporaryPrefix = ".sfx-";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryLetterCount = 12;

}  // namespace

std::string TemporaryName() {
  std::random_device random;
  std::uniform_int_distribution<std::size_t> letter(0, kTemporaryLetters.size() - 1);
  std::string name(kTemporaryPrefix);
  for (std::size_t i = 0; i < kTemporaryLetterCount; ++i) name += kTemporaryLetters[letter(random)];
  return name;
}

bool IsTemporaryName(std::string_view name) {
  if (!name.starts_with(kTemporaryPrefix)) return false;
  name.remove_prefix(kTemporaryPrefix.size());
  return name.size() == kTemporaryLetterCount &&
         name.find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

UnixTime FiletimeToUnix(std::uint64_t filetime) {
  // Split before subtracting: every 64-bit count has its place on the 64-bit second scale.
  constexpr std::uint64_t kTicks = 10000000;
  // The remainder is never negative, so times before 1970 round down as POSIX wants: half a second
  // before 1970 gives -1 seconds and 500000000 nanoseconds.
  const auto seconds = static_cast<std::int64_t>(filetime / kTicks) - kFiletimeUnixEpoch / 10000000;
  return {seconds, static_cast<std::int64_t>(filetime % kTicks) * 100};
}

std::uint64_t UnixToFiletime(std::int64_t seconds, std::int64_t nanoseconds) {
  // Anything finer than 100 ns is cut off: 1 second and 250 ns become the epoch plus 10000002
  // ticks.
  return static_cast<std::uint64_t>(seconds * 10000000 + nanoseconds / 100 + kFiletimeUnixEpoch);
}

std::optional<std::vector<std::string>> HostParts(std::string_view stored, const NameConverter& convert) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Runs one step past the end so that the last part is handled like the others. Without a
  // converter, a doubled or trailing separator makes an empty part and refuses the whole name.
  for (std::size_t i = 0; i <= stored.size(); ++i) {
    if (i < stored.size() && stored[i] != '\\' && stored[i] != '/') continue;
    const std::string_view part = stored.substr(start, i - start);
    std::string name = convert ? convert(part) : std::string(part);
    // Checked after conversion, because the converter could itself produce a separator or dots.
    // The length 4 is given so that the NUL counts as one of the refused characters.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos)
      return std::nullopt;
    parts.push_back(std::move(name));
    start = i + 1;
  }
  return parts;
}

std::optional<HostPlatform::Parts> HostPlatform::Locate(std::string_view windows_path) const {
  if (windows_path == windows_root_) return Parts{};
  if (windows_path.size() <= windows_root_.size() + 1 || !windows_path.starts_with(windows_root_) ||
      windows_path[windows_root_.size()] != '\\')
    return std::nullopt;
  std::string_view rest = windows_path.substr(windows_root_.size() + 1);
  if (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);  // a folder as TPath names it
  if (rest.empty() || !accept_name_ || !accept_name_(rest)) return std::nullopt;
  return HostParts(rest, {});
}

std::string HostPlatform::Display(std::span<const std::string> parts) const {
  std::string path = host_root_;
  for (const std::string& part : parts) {
    // A root that ends in a separator gets no second one: / and a give /a, out and a give out/a.
    if (path.empty() || path.back() != kHostSeparator) path += kHostSeparator;
    path += part;
  }
  return path;
}

std::optional<std::string> HostPlatform::HostPath(std::string_view windows_path) const {
  const auto parts = Locate(windows_path);
  if (!parts) return std::nullopt;
  return Display(*parts);
}

std::string HostPlatform::AnotherRunMessage() const { return "another sfxpack is writing to " + host_root_; }

// Returns false so that callers can set the code and leave in one statement.
bool HostPlatform::Fail(int error) {
  last_error_ = static_cast<std::uint32_t>(error);
  return false;
}

void HostPlatform::Written(std::uint64_t count) {
  // After every write: a signal, or a package that shrank, stops the copy at once.
  CheckInterrupted();
  constexpr std::uint64_t kProgressStep = 16 << 20;
  const std::uint64_t before = written_ / kProgressStep;
  written_ += count;
  if (written_ / kProgressStep != before && progress_) progress_();
}

const HostResource* HostPlatform::Find(ResourceType type, std::uint16_t id) const {
  for (const HostResource& r : resources_) {
    const bool same_type = type.name.empty() ? r.type_name.empty() && r.type_id == type.id
                                             : SameTypeName(r.type_name, type.name);
    if (same_type && r.id == id) return &r;
  }
  return nullptr;
}

std::optional<ResourceBytes> HostPlatform::Resource(ResourceType type, std::uint16_t id) noexcept {
  const HostResource* r = Find(type, id);
  if (r == nullptr) return std::nullopt;
  if (!r->read) return ResourceBytes{r->bytes};
  try {
    return ResourceBytes{r->read()};
  } catch (const Exception& e) {
    if (failure_.empty()) failure_ = e.Message();
    return std::nullopt;
  }
}

std::vector<std::uint16_t> HostPlatform::ResourceIds(ResourceType type) noexcept {
  std::vector<std::uint16_t> ids;
  for (const HostResource& r : resources_) {
    const bool same_type = type.name.empty() ? r.type_name.empty() && r.type_id == type.id
                                             : SameTypeName(r.type_name, type.name);
    if (same_type) ids.push_back(r.id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

std::string HostPlatform::NameCaseKey(std::string_view name) noexcept {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

std::optional<std::string> HostPlatform::TextFromCodePage(std::string_view bytes,
                                                          unsigned codepage) noexcept {
  if (!decode_text_) return std::string(bytes);
  return decode_text_(bytes, codepage);
}

std::string HostPlatform::TempPath() noexcept { return windows_root_ + "\\"; }

std::optional<std::string> HostPlatform::TempPath2() noexcept { return std::nullopt; }

std::string HostPlatform::LongPath(const std::string& path) noexcept { return path; }

std::unique_ptr<File> HostPlatform::OpenAppendFile(const std::string&) noexcept {
  Refuse();
  return nullptr;
}

bool HostPlatform::MakeDirectoryWithSecurity(const std::string&, const std::string&) noexcept {
  return Refuse();
}

bool HostPlatform::MoveEntry(const std::string&, const std::string&) noexcept { return Refuse(); }

std::unique_ptr<Job> HostPlatform::MakeJob() noexcept {
  Refuse();
  return nullptr;
}

std::unique_ptr<Process> HostPlatform::StartProcess(const std::string&, const std::string&,
                                                    const std::string&, Job*) noexcept {
  Refuse();
  return nullptr;
}

std::unique_ptr<Process> HostPlatform::StartElevated(const std::string&, const std::string&,
                                                     const std::string&) noexcept {
  Refuse();
  return nullptr;
}

std::optional<TokenFacts> HostPlatform::Token() noexcept {
  Refuse();
  return std::nullopt;
}

std::uint32_t HostPlatform::TakeNamedMutex(const std::string&) noexcept { return kWaitObject0; }

int HostPlatform::ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept {
  messages_.push_back(caption + ": " + text);
  return (style & kMbTypeMask) == kMbYesNo ? kIdYes : kIdOk;
}

void HostPlatform::Beep(std::uint32_t) noexcept {}

std::unique_ptr<ProgressWindow> HostPlatform::OpenProgressWindow(const std::string&) noexcept {
  return nullptr;
}

std::uint32_t HostPlatform::Milliseconds() noexcept {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

unsigned HostPlatform::Processors() noexcept { return ProcessorCount(); }

std::string HostPlatform::ModulePath() noexcept { return windows_root_ + ".exe"; }

std::string HostPlatform::CommandLine() noexcept {
  std::string line(1, '"');
  line += ModulePath();
  line += '"';
  return line;
}

LocalTime HostPlatform::Now() noexcept { return {}; }

bool HostPlatform::EqualIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return EqualAsciiNoCase(a, b);
}

// Unwinding destroys an output file that is still open, which then keeps its temporary name for
// Undo to delete.
void HostPlatform::Exit(std::uint32_t code) { throw ExitRequested{code}; }

}  // namespace sfx::host
