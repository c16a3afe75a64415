// probe: the setup program of test packages. It records what it was given and what it finds, then
// does what its control file asks.
//
//   probe.exe ...                       setup program mode (any arguments)
//   probe.exe --facts OUT CODE...       writes the temporary folder, the system message texts of the
//                                       error codes and the errors of starting a folder, a text file
//                                       and a missing file, as JSON to OUT, and ends
//   probe.exe --second                  the second program of start=NAME
//   probe.exe --hold FILE MAX_MS EVENT  keeps FILE open without sharing until SFX_PROBE_OUT.release
//                                       exists or MAX_MS have passed; signals EVENT (if it exists)
//                                       and writes SFX_PROBE_OUT.holding once the file is open
//
// Setup program mode writes one JSON record to the file named by the environment variable
// SFX_PROBE_OUT: how many progress windows of the stub were visible when it started, the command
// line, the current folder, the module path, the temporary folder and every
// entry below the current folder with attributes, size, the three file times and a CRC-32 of the
// contents. All of these come from the wide calls and are written as their exact UTF-16 units. The entries
// are listed before any file is read, so that the access times are still the ones the extraction left. Then
// it reads probe.ini in the current folder, one "key=value" per line:
//   exit=N            end with exit code N (decimal, or hexadecimal after 0x)
//   attrib=FLAGS,NAME set the attributes of NAME (relative to the current folder); FLAGS from r h s
// Names in the control file are UTF-8.
//   hold=NAME         start a copy of this program outside the current folder that keeps NAME open
//                     until SFX_PROBE_OUT.release exists (it writes SFX_PROBE_OUT.released when done)
//   sleep=MS          wait up to MS milliseconds, ending early when SFX_PROBE_OUT.release exists
//   start=NAME        start NAME (a copy of this program in the current folder) as a second program
//                     and end without waiting for it: after a second it lists the current folder as
//                     the first one does and writes that to SFX_PROBE_OUT.second
// The record also holds the security descriptors (SDDL, the access list only) of the current folder
// and of readme.txt in it, and the SID and elevation of the program's token.
// The record is written after the control file has been applied, via a temporary file and a rename,
// so a reader never sees half of it.
#include <windows.h>

#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "handles.h"
#include "json.h"

namespace {

using helpers::Own;

// Paths may be longer than MAX_PATH here: a test may point the temporary folder deep down.
constexpr DWORD kLongPath = 32768;

struct Entry {
  std::wstring Name;
  DWORD Attributes = 0;
  std::uint64_t Size = 0;
  std::uint64_t Creation = 0;
  std::uint64_t Access = 0;
  std::uint64_t Write = 0;
  std::uint32_t Crc = 0;
  bool Directory = false;
};

std::uint64_t Ticks(const FILETIME& t) {
  return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

using helpers::JsonString;
using helpers::JsonWide;

std::wstring FromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::wstring Decimal(unsigned long value) {
  wchar_t digits[16];
  std::swprintf(digits, sizeof digits / sizeof digits[0], L"%lu", value);
  return digits;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteWhole(const std::wstring& path, std::string_view data) {
  const helpers::Handle file = Own(
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  return ok != FALSE && written == data.size();
}

bool ReadWhole(const std::wstring& path, std::string& data) {
  const helpers::Handle file = Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  data.clear();
  char buffer[65536];
  DWORD got = 0;
  while (true) {
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    data.append(buffer, got);
  }
}

// The CRC-32 of a file, read in pieces: setup programs of test packages run to hundreds of MB.
bool FileCrc32(const std::wstring& path, std::uint32_t& result) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    table[n] = c;
  }
  const helpers::Handle file = Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::vector<unsigned char> buffer(1 << 20);
  std::uint32_t crc = 0xFFFFFFFFu;
  DWORD got = 0;
  while (true) {
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    for (DWORD i = 0; i < got; ++i) crc = table[(crc ^ buffer[i]) & 0xFF] ^ (crc >> 8);
  }
  result = ~crc;
  return true;
}

void ListTree(const std::wstring& root, const std::wstring& prefix, std::vector<Entry>& entries) {
  WIN32_FIND_DATAW data;
  const std::wstring pattern = root + (prefix.empty() ? L"" : L"\\" + prefix) + L"\\*";
  const helpers::Search search = helpers::OwnSearch(FindFirstFileW(pattern.c_str(), &data));
  if (!search) return;
  std::vector<std::wstring> folders;
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    Entry e;
    e.Name = prefix.empty() ? std::wstring(name) : prefix + L"\\" + std::wstring(name);
    e.Attributes = data.dwFileAttributes;
    e.Size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    e.Creation = Ticks(data.ftCreationTime);
    e.Access = Ticks(data.ftLastAccessTime);
    e.Write = Ticks(data.ftLastWriteTime);
    e.Directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A link is listed but not followed: what it points to lies outside the folder.
    if (e.Directory && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) folders.push_back(e.Name);
    entries.push_back(e);
  } while (FindNextFileW(search.get(), &data));
  for (const std::wstring& folder : folders) ListTree(root, folder, entries);
}

// The text of a call that fills a buffer of kLongPath wide characters and returns its length.
template <typename Call>
std::wstring LongText(const Call& call) {
  std::wstring text(kLongPath, L'\0');
  const DWORD length = call(text.data());
  text.resize(length < kLongPath ? length : 0);
  return text;
}

std::wstring ModulePath() {
  return LongText([](wchar_t* buffer) { return GetModuleFileNameW(nullptr, buffer, kLongPath); });
}

std::wstring TempPath() {
  return LongText([](wchar_t* buffer) { return GetTempPathW(kLongPath, buffer); });
}

std::wstring CurrentDir() {
  return LongText([](wchar_t* buffer) { return GetCurrentDirectoryW(kLongPath, buffer); });
}

std::wstring Environment(const wchar_t* name) {
  return LongText([name](wchar_t* buffer) { return GetEnvironmentVariableW(name, buffer, kLongPath); });
}

DWORD AttributeFlags(std::string_view flags) {
  DWORD attributes = 0;
  for (const char c : flags) {
    if (c == 'r') attributes |= FILE_ATTRIBUTE_READONLY;
    if (c == 'h') attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (c == 's') attributes |= FILE_ATTRIBUTE_SYSTEM;
  }
  return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Starts a copy of this program from the temporary folder that opens `target` and signals an event
// once it holds the file; the copy lives outside the current folder so that only the held file keeps
// the folder from being removed.
bool StartHolder(const std::wstring& target) {
  const std::wstring copy = TempPath() + L"sfx-hold-" + Decimal(GetCurrentProcessId()) + L".exe";
  if (!CopyFileW(ModulePath().c_str(), copy.c_str(), FALSE)) return false;
  const std::wstring event_name = L"SfxProbeHold" + Decimal(GetCurrentProcessId());
  const helpers::Handle event = Own(CreateEventW(nullptr, TRUE, FALSE, event_name.c_str()));
  if (!event) return false;
  std::wstring command = L"\"" + copy + L"\" --hold \"" + target + L"\" 60000 " + event_name;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  const std::wstring temp = TempPath();
  if (!CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, temp.c_str(),
                      &startup, &process))
    return false;
  const helpers::Process child(process);
  HANDLE waits[2] = {event.get(), child.process.get()};
  return WaitForMultipleObjects(2, waits, FALSE, 20000) == WAIT_OBJECT_0;
}

void WaitForRelease(const std::wstring& out, DWORD max_ms) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < max_ms && !FileExists(out + L".release")) Sleep(20);
}

int Hold(const std::wstring& target, DWORD max_ms, const std::wstring& event_name) {
  const std::wstring out = Environment(L"SFX_PROBE_OUT");
  {
    const helpers::Handle file = Own(
        CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return 3;
    if (const helpers::Handle event = Own(OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str()))) {
      SetEvent(event.get());
    }
    if (!out.empty()) WriteWhole(out + L".holding", "holding");
    WaitForRelease(out, max_ms);
  }
  if (!out.empty()) WriteWhole(out + L".released", "released");
  return 0;
}

struct Control {
  DWORD ExitCode = 0;
  DWORD SleepMs = 0;
  std::vector<std::pair<DWORD, std::string>> Attributes;  // names as UTF-8, as the record shows them
  std::vector<std::string> Holds;
  std::vector<std::string> Starts;
  bool Found = false;
};

Control ReadControl(const std::wstring& path) {
  Control control;
  std::string text;
  if (!ReadWhole(path, text)) return control;
  control.Found = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "exit") {
      control.ExitCode = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 0));
    } else if (key == "sleep") {
      control.SleepMs = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "attrib") {
      const size_t comma = value.find(',');
      if (comma != std::string::npos)
        control.Attributes.emplace_back(AttributeFlags(value.substr(0, comma)), value.substr(comma + 1));
    } else if (key == "hold") {
      control.Holds.push_back(value);
    } else if (key == "start") {
      control.Starts.push_back(value);
    }
  }
  return control;
}

std::string ErrorText(DWORD code) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                      code, 0, text, sizeof text, nullptr);
  return std::string(text, length);
}

// The error of starting `program` as a setup program is started, or 0 if it starts.
DWORD StartError(const std::wstring& program, const std::wstring& folder) {
  std::wstring command = program + L" Z:\\";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process))
    return GetLastError();
  const helpers::Process child(process);
  TerminateProcess(child.process.get(), 0);
  return 0;
}

// What the expected outcomes of a run depend on: the temporary folder, the raw (untrimmed) system
// message texts of some error codes, and the errors this system gives for starting a folder, a text
// file and a missing file as a program. The message texts are those of the single-byte calls,
// which the boxes are read with.
int Facts(const std::wstring& out, const std::vector<std::wstring>& codes) {
  const std::wstring folder = TempPath() + L"sfx-facts-" + Decimal(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring text_file = folder + L"\\text.exe";
  WriteWhole(text_file, "This is a text file, not a program.\r\n");
  std::vector<std::pair<std::string, DWORD>> starts = {
      {"folder", StartError(folder + L"\\", folder)},
      {"text", StartError(text_file, folder)},
      {"missing", StartError(folder + L"\\none.exe", folder)}};
  DeleteFileW(text_file.c_str());
  RemoveDirectoryW(folder.c_str());

  std::vector<DWORD> all;
  for (const std::wstring& code : codes)
    all.push_back(static_cast<DWORD>(std::wcstoul(code.c_str(), nullptr, 10)));
  std::string record = "{\"temp_path\":" + JsonWide(TempPath()) + ",\"start_errors\":{";
  for (size_t i = 0; i < starts.size(); ++i) {
    record +=
        std::string(i != 0 ? "," : "") + JsonString(starts[i].first) + ":" + std::to_string(starts[i].second);
    all.push_back(starts[i].second);
  }
  record += "},\"errors\":{";
  for (size_t i = 0; i < all.size(); ++i) {
    record += std::string(i != 0 ? "," : "") + JsonString(std::to_string(all[i])) + ":" +
              JsonString(ErrorText(all[i]));
  }
  record += "}}\n";
  return WriteWhole(out, record) ? 0 : 1;
}

std::string Utf8FromWide(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return std::string();
  std::string utf8(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length - 1));
  return utf8;
}

// The access list of a file or folder as SDDL ("D:P(A;OICI;FA;;;SY)..."); "unreadable: N" when the
// system gives none.
std::string AccessList(const std::wstring& path) {
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<std::uint8_t> descriptor(needed != 0 ? needed : 1);
  if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
    return "unreadable: " + std::to_string(GetLastError());
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr))
    return "unconvertible: " + std::to_string(GetLastError());
  std::string sddl = Utf8FromWide(text);
  LocalFree(text);
  return sddl;
}

// The SID of the token's user and whether the token is elevated.
std::pair<std::string, bool> TokenFacts() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {"", false};
  const helpers::Handle token = Own(raw);
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size);
  std::uint8_t user[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
  std::string sid;
  LPWSTR text = nullptr;
  if (GetTokenInformation(token.get(), TokenUser, user, sizeof user, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &text)) {
    sid = Utf8FromWide(text);
    LocalFree(text);
  }
  return {sid, elevation.TokenIsElevated != 0};
}

// Starts a program of the current folder as a second program of the setup and returns at once.
bool StartSecond(const std::wstring& current, const std::string& name) {
  const std::wstring program = current + L"\\" + FromUtf8(name);
  std::wstring command = L"\"" + program + L"\" --second";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, current.c_str(),
                      &startup, &process))
    return false;
  const helpers::Process child(process);
  return true;
}

// The second program: what it finds in the folder a while after the setup program has ended.
int Second() {
  Sleep(1000);
  std::vector<Entry> entries;
  ListTree(CurrentDir(), L"", entries);
  std::string list;
  for (size_t i = 0; i < entries.size(); ++i) list += (i != 0 ? "," : "") + JsonWide(entries[i].Name);
  return WriteWhole(Environment(L"SFX_PROBE_OUT") + L".second", "{\"files\":[" + list + "]}\n") ? 0 : 1;
}

// The stub's progress windows still on the screen, of any process.
int VisibleProgressWindows() {
  int count = 0;
  for (HWND window = FindWindowExW(nullptr, nullptr, L"SfxProgress", nullptr); window != nullptr;
       window = FindWindowExW(nullptr, window, L"SfxProgress", nullptr)) {
    count += IsWindowVisible(window) ? 1 : 0;
  }
  return count;
}

[[noreturn]] void SetupProgram() {
  // First of all: the stub must have closed its window before it started this program.
  const int progress_windows = VisibleProgressWindows();
  const std::wstring out = Environment(L"SFX_PROBE_OUT");
  const std::wstring command_line = GetCommandLineW();
  const std::wstring current = CurrentDir();
  std::vector<Entry> entries;
  ListTree(current, L"", entries);

  for (Entry& e : entries) {
    if (!e.Directory) FileCrc32(current + L"\\" + e.Name, e.Crc);
  }

  const Control control = ReadControl(current + L"\\probe.ini");
  std::string actions;
  for (const auto& [attributes, name] : control.Attributes) {
    // Only attributes that read back as set make the stub's removal face them.
    const std::wstring path = current + L"\\" + FromUtf8(name);
    const bool ok = SetFileAttributesW(path.c_str(), attributes) &&
                    (GetFileAttributesW(path.c_str()) & attributes) == attributes;
    actions +=
        std::string(actions.empty() ? "" : ",") + JsonString("attrib " + name + (ok ? " ok" : " failed"));
  }
  for (const std::string& name : control.Holds) {
    const bool ok = StartHolder(current + L"\\" + FromUtf8(name));
    actions +=
        std::string(actions.empty() ? "" : ",") + JsonString("hold " + name + (ok ? " ok" : " failed"));
  }
  for (const std::string& name : control.Starts) {
    const bool ok = StartSecond(current, name);
    actions +=
        std::string(actions.empty() ? "" : ",") + JsonString("start " + name + (ok ? " ok" : " failed"));
  }
  const auto [user_sid, elevated] = TokenFacts();

  std::string record = "{\"command_line\":" + JsonWide(command_line);
  record += ",\"current_dir\":" + JsonWide(current);
  record += ",\"module\":" + JsonWide(ModulePath());
  record += ",\"temp_path\":" + JsonWide(TempPath());
  record += ",\"folder_sddl\":" + JsonString(AccessList(current));
  record += ",\"file_sddl\":" + JsonString(AccessList(current + L"\\readme.txt"));
  record += ",\"user_sid\":" + JsonString(user_sid);
  record += ",\"elevated\":";
  record += elevated ? "true" : "false";
  record += ",\"progress_windows\":" + std::to_string(progress_windows);
  record += ",\"control_found\":";
  record += control.Found ? "true" : "false";
  record += ",\"actions\":[" + actions + "],\"files\":[";
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (i != 0) record += ',';
    record += "{\"name\":" + JsonWide(e.Name) + ",\"directory\":" + (e.Directory ? "true" : "false") +
              ",\"attributes\":" + std::to_string(e.Attributes) + ",\"size\":" + std::to_string(e.Size) +
              ",\"creation\":" + std::to_string(e.Creation) + ",\"access\":" + std::to_string(e.Access) +
              ",\"write\":" + std::to_string(e.Write) + ",\"crc32\":" + std::to_string(e.Crc) + "}";
  }
  record += "]}\n";
  if (!out.empty()) {
    const std::wstring temporary = out + L".tmp";
    if (WriteWhole(temporary, record)) MoveFileExW(temporary.c_str(), out.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  if (control.SleepMs != 0) WaitForRelease(out, control.SleepMs);
  // ExitProcess takes every code, also those above what an int holds.
  ExitProcess(control.ExitCode);
}

}  // namespace

// The arguments as the system gives them in UTF-16.
int wmain(int argc, wchar_t** argv) {
  const std::wstring_view mode = argc > 1 ? argv[1] : L"";
  if (mode == L"--second") return Second();
  if (mode == L"--facts" && argc >= 3)
    return Facts(argv[2], std::vector<std::wstring>(argv + 3, argv + argc));
  if (mode == L"--hold" && argc == 5) {
    return Hold(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), argv[4]);
  }
  SetupProgram();
}
