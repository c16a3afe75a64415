// An in-memory Platform for unit tests: a Windows-like file system keyed by backslash paths, the
// package resources, scripted answers and failures, and a journal of every call that changes
// something, so tests can check what happened and in which order.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system.h"
#include "platform/unicode.h"

namespace sfx::test {

// Platform::Exit in the fake: ends the code under test by unwinding. Not a std::exception, so the
// handlers of the code under test let it pass as ExitProcess would.
struct ExitRequest {
  std::uint32_t code;
};

// These are the Win32 values, so code that compares or prints the last error sees the numbers a
// real system gives.
inline constexpr std::uint32_t kErrorFileNotFound = 2;
inline constexpr std::uint32_t kErrorPathNotFound = 3;
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorDirNotEmpty = 145;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
inline constexpr std::uint32_t kErrorInvalidHandle = 6;

// Text the fake system reports, with the trailing full stop and line break a real one has.
inline std::string FakeErrorText(std::uint32_t code) {
  switch (code) {
    case kErrorFileNotFound:
      return "The system cannot find the file specified.\r\n";
    case kErrorPathNotFound:
      return "The system cannot find the path specified.\r\n";
    case kErrorAccessDenied:
      return "Access is denied.\r\n";
    case kErrorInvalidHandle:
      return "The handle is invalid.\r\n";
    case kErrorDirNotEmpty:
      return "The directory is not empty.\r\n";
    case kErrorAlreadyExists:
      return "Cannot create a file when that file already exists.\r\n";
    default:
      return "Error " + std::to_string(code) + ".\r\n";
  }
}

struct FakeNode {
  bool directory = false;
  std::uint32_t attributes = 0;  // besides the directory bit
  std::string data;
  std::uint64_t creation = 0, access = 0, write = 0;
  bool times_set = false;
  std::string security;                   // the SDDL it was made with, if any
  // Holds the sizes asked for, even where the disk space limit let fewer bytes through.
  std::vector<std::int32_t> write_sizes;  // every Write call on the file, in order
  // True from CreateOutputFile until the returned File is destroyed; meanwhile the file can be
  // neither deleted nor replaced.
  bool open = false;
};

struct ShownMessage {
  std::string text, caption;
  unsigned style;
};

struct StartedProcess {
  std::string application, command_line, current_folder;
  bool with_job = false;
};

// A ShellExecuteExW request: the program, its parameters and its folder.
struct ElevatedStart {
  std::string file, parameters, folder;
  bool operator==(const ElevatedStart&) const = default;
};

// What the progress window showed, each with the fake clock's time.
struct ProgressRecord {
  bool opened = false;
  std::string caption;
  std::uint32_t opened_at = 0;
  bool closed = false;
  std::vector<std::pair<std::uint32_t, std::string>> texts;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> positions;  // position, range
};

class FakePlatform : public Platform {
 public:
  // ---- setup ----
  void AddFolder(const std::string& path, std::uint32_t attributes = 0) {
    auto node = std::make_shared<FakeNode>();
    node->directory = true;
    node->attributes = attributes;
    nodes_[Key(path)] = node;
  }
  void AddFile(const std::string& path, std::string data = {}, std::uint32_t attributes = 0) {
    auto node = std::make_shared<FakeNode>();
    node->data = std::move(data);
    node->attributes = attributes;
    nodes_[Key(path)] = node;
  }
  // A link as a listing shows it: the reparse-point bit, plus the directory bit for a folder link.
  void AddLink(const std::string& path, bool to_folder) {
    auto node = std::make_shared<FakeNode>();
    node->directory = false;  // never descended into by the fake either
    node->attributes = kAttrReparsePoint | (to_folder ? kAttrDirectory : 0);
    nodes_[Key(path)] = node;
  }
  void AddResource(ResourceType type, std::uint16_t id, std::string bytes) {
    resources_[ResourceKey(type, id)] = std::move(bytes);
  }
  void RemoveResource(ResourceType type, std::uint16_t id) { resources_.erase(ResourceKey(type, id)); }
  // A resource that does not lie wholly inside the module's image: only its first inside bytes do
  // (none: it begins outside).
  void AddResourceOutsideImage(ResourceType type, std::uint16_t id, std::string bytes, std::size_t inside) {
    AddResource(type, id, std::move(bytes));
    inside_image_[ResourceKey(type, id)] = inside;
  }
  void AddText(std::uint16_t id, std::string_view text) {
    AddResource(ResourceType{kRtRcData, {}}, id, std::string(text) + '\0');
  }

  // ---- inspection ----
  bool Has(const std::string& path) const { return nodes_.count(Key(path)) != 0; }
  // A path that was never added makes at throw std::out_of_range, so asking for the wrong node
  // cannot pass quietly.
  const FakeNode& Node(const std::string& path) const { return *nodes_.at(Key(path)); }
  FakeNode& Node(const std::string& path) { return *nodes_.at(Key(path)); }
  // Every path below folder (at any depth), in order.
  std::vector<std::string> Below(const std::string& folder) const {
    std::vector<std::string> found;
    // The added backslash keeps C:\AB from counting as something below C:\A.
    const std::string prefix = Key(folder) + "\\";
    for (const auto& [path, node] : nodes_) {
      if (path.compare(0, prefix.size(), prefix) == 0) found.push_back(path);
    }
    return found;
  }

  // ---- scripting ----
  std::string module_path = "C:\\Downloads\\pkg.exe";
  std::string command_line = "\"C:\\Downloads\\pkg.exe\"";
  std::string temp_path = "C:\\TEMP\\";
  std::uint32_t mutex_result = kWaitObject0;
  std::deque<int> answers;                 // ShowMessage answers in turn; then IDYES for questions, IDOK else
  std::set<std::string> refuse_delete;     // RemoveFile / RemoveFolder fail with access denied
  std::set<std::string> refuse_create;     // CreateOutputFile / MakeDirectory fail with access denied
  std::optional<std::int64_t> disk_space;  // bytes that writes may still add, all files together
  std::optional<std::uint64_t> free_space;   // what FreeSpace reports; empty: the system cannot tell
  std::optional<std::uint32_t> start_error;  // StartProcess fails with this error
  std::uint32_t wait_result = kWaitObject0;
  std::uint32_t wait_error = kErrorInvalidHandle;
  std::uint32_t exit_code = 0;                   // the setup program's
  std::optional<std::uint32_t> exit_code_error;  // reading the exit code fails with this error
  std::function<void(FakePlatform&)> on_start;   // runs when the setup program starts; raises nothing
  // Runs before every write to a file; may raise (the platform itself never does, a file may).
  std::function<void(FakePlatform&)> on_file_write;
  std::optional<std::string> temp_path2;          // GetTempPath2W's folder; none: the call is missing
  std::map<std::string, std::string> long_paths;  // LongPath's answers; any other path stays
  std::optional<TokenFacts> token = TokenFacts{false, "S-1-5-21-7-8-9-1001"};  // none: unreadable
  std::optional<std::uint32_t> job_error;       // MakeJob fails with this error
  bool joins_job = true;                        // the setup program can be put into the job
  std::vector<std::string> job_programs;        // other programs running in the job, in order
  std::optional<std::uint32_t> elevated_error;  // StartElevated fails with this error
  std::uint32_t clock_ms = 0;                   // Milliseconds()
  std::uint32_t ms_per_write = 0;               // added to the clock by every file write
  int file_writes = 0;                          // every Write call on any file
  unsigned processors = 1;                      // Processors()
  // Held by every write and by the clock: writes at offsets come from several threads.
  std::recursive_mutex lock;
  bool progress_available = true;  // OpenProgressWindow gives a window
  // Asked by the window whenever the code polls it: true once the user has pressed Cancel.
  std::function<bool(const FakePlatform&)> cancel_when;
  LocalTime now{2027, 1, 2, 13, 45, 7, 42};
  std::set<unsigned char> undecodable_bytes;  // TextFromCodePage refuses texts holding any of these

  // ---- records ----
  std::vector<std::string> journal;  // "mkdir X", "create X", "delete X", "rmdir X", "attrib X 128",
                                     // "start X", "close process", "message TEXT", "beep", "exit N",
                                     // "append X", "move A B", "make job", "start elevated X P",
                                     // "wait for PROGRAM"
  std::vector<ShownMessage> messages;
  std::vector<StartedProcess> started;
  std::vector<ElevatedStart> elevated;
  std::vector<std::string> mutex_names;
  ProgressRecord progress;
  int progress_windows_opened = 0;
  std::vector<std::string> search_patterns;
  std::vector<std::string> free_space_asked;  // FreeSpace's folders, in turn
  std::vector<unsigned> code_pages_asked;     // by TextFromCodePage, in turn
  // Searches whose DirSearch object is still alive; anything but zero at the end of a test means
  // one was left open.
  int open_searches = 0;
  int searches_opened = 0;
  int searches_closed = 0;

  // ---- Platform ----
  std::optional<ResourceBytes> Resource(ResourceType type, std::uint16_t id) noexcept override {
    const auto key = ResourceKey(type, id);
    const auto found = resources_.find(key);
    if (found == resources_.end()) return std::nullopt;
    ResourceBytes resource{std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(found->second.data()), found->second.size())};
    if (const auto cut = inside_image_.find(key); cut != inside_image_.end()) {
      resource.bytes = resource.bytes.first(std::min(cut->second, resource.bytes.size()));
      resource.whole = false;
    }
    return resource;
  }

  std::vector<std::uint16_t> ResourceIds(ResourceType type) noexcept override {
    // A resource directory keeps numbered entries in ascending order; the map does too.
    std::vector<std::uint16_t> ids;
    const std::string prefix = TypeKey(type) + "#";
    for (const auto& [key, bytes] : resources_) {
      if (key.compare(0, prefix.size(), prefix) == 0)
        ids.push_back(static_cast<std::uint16_t>(std::stoi(key.substr(prefix.size()))));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::unique_ptr<File> CreateOutputFile(const std::string& path) noexcept override {
    journal.push_back("create " + path);
    const std::string key = Key(path);
    if (refuse_create.count(key) || !IsFolder(Parent(key)) || key.empty() || key.back() == '\\') {
      Fail(IsFolder(Parent(key)) ? kErrorAccessDenied : kErrorPathNotFound);
      return nullptr;
    }
    if (auto found = nodes_.find(key); found != nodes_.end()) {
      const FakeNode& old = *found->second;
      if (old.directory || old.open || (old.attributes & (kAttrReadOnly | kAttrHidden | kAttrSystem))) {
        Fail(kErrorAccessDenied);
        return nullptr;
      }
    }
    auto node = std::make_shared<FakeNode>();
    node->open = true;
    nodes_[key] = node;
    return std::make_unique<FakeFile>(*this, node);
  }

  std::unique_ptr<File> OpenAppendFile(const std::string& path) noexcept override {
    journal.push_back("append " + path);
    const std::string key = Key(path);
    if (refuse_create.count(key) || !IsFolder(Parent(key))) {
      Fail(IsFolder(Parent(key)) ? kErrorAccessDenied : kErrorPathNotFound);
      return nullptr;
    }
    auto found = nodes_.find(key);
    if (found == nodes_.end()) found = nodes_.emplace(key, std::make_shared<FakeNode>()).first;
    if (found->second->directory) {
      Fail(kErrorAccessDenied);
      return nullptr;
    }
    auto file = std::make_unique<FakeFile>(*this, found->second);
    file->Seek(0, SeekOrigin::End);
    return file;
  }

  std::string TempPath() noexcept override { return temp_path; }
  std::optional<std::string> TempPath2() noexcept override { return temp_path2; }
  std::string LongPath(const std::string& path) noexcept override {
    const auto found = long_paths.find(path);
    return found != long_paths.end() ? found->second : path;
  }

  std::optional<std::uint64_t> FreeSpace(const std::string& folder) noexcept override {
    free_space_asked.push_back(folder);
    return free_space;
  }

  // As a system compares names: ASCII letters and the accented ones of code page 1252 in capitals.
  std::string NameCaseKey(std::string_view name) noexcept override {
    std::u16string units = Utf16FromUtf8(name).value_or(std::u16string());
    for (char16_t& c : units) c = Upper1252(c);
    return Utf8FromUtf16(units);
  }

  // The ANSI code page is 1252, as Windows reads it: the bytes it leaves undefined are the control
  // characters of their values. Code page 65001 is UTF-8. A text holding one of
  // undecodable_bytes is invalid, as a broken sequence of a multi-byte code page would be.
  std::optional<std::string> TextFromCodePage(std::string_view bytes, unsigned codepage) noexcept override {
    code_pages_asked.push_back(codepage);
    if (std::any_of(bytes.begin(), bytes.end(),
                    [this](char c) { return undecodable_bytes.count(static_cast<unsigned char>(c)) != 0; }))
      return std::nullopt;
    if (codepage == 65001) {
      // UTF-8 proper: a surrogate's three-byte form (0xED 0xA0 to 0xBF) is refused, a pair made of
      // a four-byte form is not.
      bool surrogate = false;
      for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        surrogate = surrogate || (static_cast<unsigned char>(bytes[i]) == 0xED &&
                                  static_cast<unsigned char>(bytes[i + 1]) >= 0xA0);
      if (!Utf16FromUtf8(bytes) || surrogate) return std::nullopt;
      return std::string(bytes);
    }
    if (codepage != kAnsiCodePage && codepage != 1252) return std::nullopt;
    std::u16string units;
    for (const char c : bytes) units += From1252(static_cast<unsigned char>(c));
    return Utf8FromUtf16(units);
  }

  static char16_t From1252(unsigned char byte) {
    static constexpr char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? kHigh[byte - 0x80] : char16_t{byte};
  }

  static char16_t Upper1252(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
      return static_cast<char16_t>(c - 0x20);
    if (c == 0x161 || c == 0x153 || c == 0x17E) return static_cast<char16_t>(c - 1);  // š œ ž
    if (c == 0xFF) return 0x178;                                                      // ÿ
    return c;
  }

  bool MakeDirectory(const std::string& path) noexcept override {
    journal.push_back("mkdir " + path);
    const std::string key = Key(path);
    if (refuse_create.count(key)) return Fail(kErrorAccessDenied);
    if (nodes_.count(key)) return Fail(kErrorAlreadyExists);
    if (!IsFolder(Parent(key))) return Fail(kErrorPathNotFound);
    AddFolder(key);
    return true;
  }

  bool MakeDirectoryWithSecurity(const std::string& path, const std::string& sddl) noexcept override {
    if (!MakeDirectory(path)) return false;
    Node(path).security = sddl;
    return true;
  }

  bool MoveEntry(const std::string& from, const std::string& to) noexcept override {
    journal.push_back("move " + from + " " + to);
    const auto found = nodes_.find(Key(from));
    if (found == nodes_.end()) return Fail(kErrorFileNotFound);
    if (const auto there = nodes_.find(Key(to)); there != nodes_.end() && there->second->directory)
      return Fail(kErrorAccessDenied);
    if (!IsFolder(Parent(Key(to)))) return Fail(kErrorPathNotFound);
    if (found->second->directory || found->second->open) return Fail(kErrorAccessDenied);
    auto node = found->second;
    nodes_.erase(found);
    nodes_[Key(to)] = node;
    return true;
  }

  std::unique_ptr<DirSearch> FindFirst(const std::string& pattern, FindEntry& first) noexcept override {
    search_patterns.push_back(pattern);
    std::vector<FindEntry> entries;
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "\\*") == 0) {
      const std::string folder = Key(pattern.substr(0, pattern.size() - 2));
      if (!IsFolder(folder)) {
        Fail(kErrorPathNotFound);
        return nullptr;
      }
      entries.push_back({".", kAttrDirectory});
      entries.push_back({"..", kAttrDirectory});
      for (const auto& [path, node] : nodes_) {
        if (Parent(path) == folder) entries.push_back({path.substr(folder.size() + 1), Attributes(*node)});
      }
    } else {
      const std::string key = Key(pattern);
      const auto found = nodes_.find(key);
      if (found == nodes_.end()) {
        Fail(kErrorFileNotFound);
        return nullptr;
      }
      entries.push_back({key.substr(key.find_last_of('\\') + 1), Attributes(*found->second)});
    }
    first = entries.front();
    entries.erase(entries.begin());
    ++searches_opened;
    ++open_searches;
    return std::make_unique<FakeSearch>(*this, std::move(entries));
  }

  bool SetAttributes(const std::string& path, std::uint32_t attributes) noexcept override {
    journal.push_back("attrib " + path + " " + std::to_string(attributes));
    const auto found = nodes_.find(Key(path));
    if (found == nodes_.end()) return Fail(kErrorFileNotFound);
    found->second->attributes = attributes == kAttrNormal ? 0 : attributes;
    return true;
  }

  bool RemoveFile(const std::string& path) noexcept override {
    journal.push_back("delete " + path);
    const std::string key = Key(path);
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return Fail(kErrorFileNotFound);
    const FakeNode& node = *found->second;
    if (node.directory || (node.attributes & kAttrDirectory) || refuse_delete.count(key) ||
        (node.attributes & kAttrReadOnly) || node.open) {
      return Fail(kErrorAccessDenied);
    }
    nodes_.erase(found);
    return true;
  }

  bool RemoveFolder(const std::string& path) noexcept override {
    journal.push_back("rmdir " + path);
    const std::string key = Key(path);
    const auto found = nodes_.find(key);
    if (found == nodes_.end()) return Fail(kErrorFileNotFound);
    const FakeNode& node = *found->second;
    const bool folder_link = (node.attributes & kAttrReparsePoint) && (node.attributes & kAttrDirectory);
    if (!node.directory && !folder_link) return Fail(kErrorPathNotFound);
    if (refuse_delete.count(key) || (node.attributes & kAttrReadOnly)) return Fail(kErrorAccessDenied);
    if (!Below(key).empty()) return Fail(kErrorDirNotEmpty);
    nodes_.erase(found);
    return true;
  }

  std::uint32_t LastError() noexcept override { return last_error_; }
  std::string ErrorText(std::uint32_t code) noexcept override { return FakeErrorText(code); }

  std::unique_ptr<Job> MakeJob() noexcept override {
    journal.push_back("make job");
    if (job_error) {
      Fail(*job_error);
      return nullptr;
    }
    return std::make_unique<FakeJob>(*this);
  }

  std::unique_ptr<Process> StartProcess(const std::string& application, const std::string& line,
                                        const std::string& current_folder, Job* job) noexcept override {
    journal.push_back("start " + line);
    started.push_back({application, line, current_folder, job != nullptr});
    if (start_error) {
      Fail(*start_error);
      return nullptr;
    }
    const auto found = nodes_.find(Key(application));
    if (found == nodes_.end() || found->second->directory) {
      Fail(kErrorFileNotFound);
      return nullptr;
    }
    if (on_start) on_start(*this);
    return std::make_unique<FakeProcess>(*this, job != nullptr && joins_job);
  }

  std::unique_ptr<Process> StartElevated(const std::string& file, const std::string& parameters,
                                         const std::string& folder) noexcept override {
    journal.push_back("start elevated " + file + " " + parameters);
    elevated.push_back({file, parameters, folder});
    if (elevated_error) {
      Fail(*elevated_error);
      return nullptr;
    }
    if (on_start) on_start(*this);
    return std::make_unique<FakeProcess>(*this, false);
  }

  std::optional<TokenFacts> Token() noexcept override {
    if (!token) Fail(kErrorAccessDenied);
    return token;
  }

  std::uint32_t TakeNamedMutex(const std::string& name) noexcept override {
    mutex_names.push_back(name);
    return mutex_result;
  }

  int ShowMessage(const std::string& text, const std::string& caption, unsigned style) noexcept override {
    journal.push_back("message " + text);
    messages.push_back({text, caption, style});
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return style == kMbYesNo ? kIdYes : 1;
  }

  void Beep(std::uint32_t type) noexcept override { journal.push_back("beep " + std::to_string(type)); }

  std::unique_ptr<ProgressWindow> OpenProgressWindow(const std::string& caption) noexcept override {
    const std::lock_guard held(lock);
    ++progress_windows_opened;
    if (!progress_available) return nullptr;
    journal.push_back("progress open");
    progress.opened = true;
    progress.caption = caption;
    progress.opened_at = clock_ms;
    return std::make_unique<FakeProgressWindow>(*this);
  }

  std::uint32_t Milliseconds() noexcept override {
    const std::lock_guard held(lock);
    return clock_ms;
  }
  unsigned Processors() noexcept override { return processors; }

  std::string ModulePath() noexcept override { return module_path; }
  std::string CommandLine() noexcept override { return command_line; }
  LocalTime Now() noexcept override { return now; }

  bool EqualIgnoreCase(std::string_view a, std::string_view b) noexcept override {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  }

  [[noreturn]] void Exit(std::uint32_t code) override {
    journal.push_back("exit " + std::to_string(code));
    // Throwing keeps the promise of noreturn: control never comes back to the caller, but
    // destructors on the way do run.
    throw ExitRequest{code};
  }

  // Paths are compared as given, but a trailing backslash does not count (C:\ is C:).
  static std::string Key(const std::string& path) {
    std::string key = path;
    // The size test keeps a lone backslash from becoming an empty key. Only one closing backslash
    // is removed, and letter case is left as it is.
    if (key.size() > 1 && key.back() == '\\') key.pop_back();
    return key;
  }

 private:
  class FakeFile final : public File {
   public:
    FakeFile(FakePlatform& owner, std::shared_ptr<FakeNode> node) : owner_(owner), node_(std::move(node)) {}
    ~FakeFile() override { node_->open = false; }
    std::int32_t Read(void* buffer, std::int32_t count) override {
      const auto available = static_cast<std::int64_t>(node_->data.size()) - position_;
      const auto n =
          static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(count, available)));
      std::copy_n(node_->data.data() + position_, n, static_cast<char*>(buffer));
      position_ += n;
      return n;
    }
    std::int32_t Write(const void* buffer, std::int32_t count) override {
      const std::lock_guard held(owner_.lock);
      if (owner_.on_file_write) owner_.on_file_write(owner_);
      node_->write_sizes.push_back(count);
      owner_.clock_ms += owner_.ms_per_write;
      ++owner_.file_writes;
      std::int32_t n = count;
      if (owner_.disk_space) {
        n = static_cast<std::int32_t>(
            std::max<std::int64_t>(0, std::min<std::int64_t>(n, *owner_.disk_space)));
        *owner_.disk_space -= n;
      }
      const auto end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(n);
      if (node_->data.size() < end) node_->data.resize(end);
      std::copy_n(static_cast<const char*>(buffer), n, node_->data.begin() + position_);
      position_ += n;
      return n;
    }
    // As a write at the position, which is then put back.
    std::int32_t WriteAt(std::uint64_t offset, const void* buffer, std::int32_t count) override {
      const std::lock_guard held(owner_.lock);
      const std::int64_t kept = position_;
      position_ = static_cast<std::int64_t>(offset);
      struct PutBack {
        std::int64_t& position;
        std::int64_t kept;
        ~PutBack() { position = kept; }
      } put_back{position_, kept};
      return Write(buffer, count);
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
      const std::int64_t base = origin == SeekOrigin::Begin ? 0
                                : origin == SeekOrigin::Current
                                    ? position_
                                    : static_cast<std::int64_t>(node_->data.size());
      if (base + offset < 0) return -1;
      position_ = base + offset;
      return position_;
    }
    bool SetTimes(std::uint64_t creation, std::uint64_t access, std::uint64_t write) override {
      node_->creation = creation;
      node_->access = access;
      node_->write = write;
      node_->times_set = true;
      return true;
    }

   private:
    FakePlatform& owner_;
    std::shared_ptr<FakeNode> node_;
    std::int64_t position_ = 0;
  };

  class FakeProgressWindow final : public ProgressWindow {
   public:
    explicit FakeProgressWindow(FakePlatform& owner) : owner_(owner) {}
    ~FakeProgressWindow() override {
      owner_.progress.closed = true;
      owner_.journal.push_back("progress close");
    }
    void SetFile(const std::string& text) noexcept override {
      const std::lock_guard held(owner_.lock);
      owner_.progress.texts.emplace_back(owner_.clock_ms, text);
    }
    void SetPosition(std::uint32_t position, std::uint32_t range) noexcept override {
      owner_.progress.positions.emplace_back(position, range);
    }
    bool CancelRequested() noexcept override {
      const std::lock_guard held(owner_.lock);
      return owner_.cancel_when && owner_.cancel_when(owner_);
    }

   private:
    FakePlatform& owner_;
  };

  class FakeSearch final : public DirSearch {
   public:
    FakeSearch(FakePlatform& owner, std::vector<FindEntry> rest) : owner_(owner), rest_(std::move(rest)) {}
    ~FakeSearch() override {
      --owner_.open_searches;
      ++owner_.searches_closed;
    }
    bool Next(FindEntry& entry) noexcept override {
      if (rest_.empty()) return owner_.Fail(18);  // ERROR_NO_MORE_FILES
      entry = rest_.front();
      rest_.erase(rest_.begin());
      return true;
    }

   private:
    FakePlatform& owner_;
    std::vector<FindEntry> rest_;
  };

  // The programs of job_programs, numbered by their place; a wait for one ends it.
  class FakeJob final : public Job {
   public:
    explicit FakeJob(FakePlatform& owner) : owner_(owner) {}
    std::vector<JobMember> Members() noexcept override {
      std::vector<JobMember> members;
      for (std::size_t i = 0; i < owner_.job_programs.size(); ++i)
        members.push_back({static_cast<std::uint32_t>(i), owner_.job_programs[i]});
      return members;
    }
    std::uint32_t Wait(std::uint32_t id) noexcept override {
      owner_.journal.push_back("wait for " + owner_.job_programs.at(id));
      owner_.job_programs.erase(owner_.job_programs.begin() + id);
      return kWaitObject0;
    }

   private:
    FakePlatform& owner_;
  };

  class FakeProcess final : public Process {
   public:
    FakeProcess(FakePlatform& owner, bool in_job) : owner_(owner), in_job_(in_job) {}
    ~FakeProcess() override {
      // Closing a handle may change the last error; the code under test must have read it already.
      owner_.last_error_ = 0;
      owner_.journal.push_back("close process");
    }
    std::uint32_t Wait() noexcept override {
      owner_.journal.push_back("wait");
      if (owner_.wait_result != kWaitObject0) owner_.last_error_ = owner_.wait_error;
      return owner_.wait_result;
    }
    std::optional<std::uint32_t> ExitCode() noexcept override {
      owner_.journal.push_back("exit code");
      if (owner_.exit_code_error) {
        owner_.last_error_ = *owner_.exit_code_error;
        return std::nullopt;
      }
      return owner_.exit_code;
    }
    bool InJob() const noexcept override { return in_job_; }

   private:
    FakePlatform& owner_;
    bool in_job_;
  };

  // Returns false so that methods with a bool result can record the error and return in one
  // statement; those returning a pointer call it and then return nullptr.
  bool Fail(std::uint32_t code) {
    last_error_ = code;
    return false;
  }

  // Expects a path already passed through Key, since a closing backslash would make the path its
  // own parent. A name without a backslash has the empty string as parent.
  static std::string Parent(const std::string& key) {
    const std::size_t at = key.find_last_of('\\');
    return at == std::string::npos ? std::string() : key.substr(0, at);
  }

  bool IsFolder(const std::string& key) const {
    const auto found = nodes_.find(key);
    return found != nodes_.end() && found->second->directory;
  }

  static std::uint32_t Attributes(const FakeNode& node) {
    // Adds the directory bit that AddFolder keeps apart, giving the value a caller would see in a
    // real listing.
    return node.attributes | (node.directory ? kAttrDirectory : 0);
  }

  static std::string TypeKey(const ResourceType& type) {
    if (!type.name.empty()) return std::string(type.name);
    // Numbered types start with #, so type number 10 and a type named "10" get different keys.
    std::string key(1, '#');
    key += std::to_string(type.id);
    return key;
  }
  static std::string ResourceKey(const ResourceType& type, std::uint16_t id) {
    // Zero-padded so that the map orders identifiers numerically.
    std::string number = std::to_string(id);
    // Five places are enough for any 16-bit identifier, as 65535 has five digits, so the
    // subtraction cannot go below zero. Type number 10 with identifier 500 gives "#10#00500".
    return TypeKey(type) + "#" + std::string(5 - number.size(), '0') + number;
  }

  std::map<std::string, std::shared_ptr<FakeNode>> nodes_;
  std::map<std::string, std::string> resources_;
  std::map<std::string, std::size_t> inside_image_;  // resources that run past the image
  // Set by failures and not cleared by a later success, so it means something only right after a
  // failed call.
  std::uint32_t last_error_ = 0;
};

}  // namespace sfx::test
