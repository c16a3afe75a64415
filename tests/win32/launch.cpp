// launch: starts a program with an exact command line and ends with that program's exit code.
//
//   launch.exe CMDLINE_FILE
//
// The file holds the command line in UTF-8 as the started program is to receive it (program path
// included, quotes as written), given to CreateProcessW. A launcher that builds the command line from
// separate arguments would quote and escape them, which would hide exactly the forms a command-line
// parser must handle. CMDLINE_FILE.env, when it exists, holds one NAME=VALUE per line (UTF-8): each
// sets a variable of the environment the program inherits (TMP, for instance). Both come from files
// so that no text passes through the ANSI code page on its way.
// With SFX_LAUNCH_AFFINITY set in launch's own environment (a mask in decimal), the program runs
// on those processors alone: started suspended, it sees the mask from its first instruction on.
// Exit code 254: bad arguments or an unreadable file; 255: the program could not be started.
// The program's whole 32-bit exit code is also written, in decimal, to CMDLINE_FILE.exit: a Linux
// parent sees only its low 8 bits.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

#include "handles.h"

namespace {

std::optional<std::string> ReadWhole(const std::wstring& path) {
  const helpers::Handle file = helpers::Own(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string text(65536, '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) return std::nullopt;
  text.resize(got);
  return text;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

bool SetEnvironment(const std::string& lines) {
  std::size_t start = 0;
  while (start < lines.size()) {
    std::size_t end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || equals == 0) return false;
    SetEnvironmentVariableW(FromUtf8(line.substr(0, equals)).c_str(),
                            FromUtf8(line.substr(equals + 1)).c_str());
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: launch CMDLINE_FILE\n");
    return 254;
  }
  const std::wstring command_file = argv[1];
  if (const auto environment = ReadWhole(command_file + L".env");
      environment && !SetEnvironment(*environment)) {
    std::fprintf(stderr, "launch: bad environment file\n");
    return 254;
  }
  const auto command_text = ReadWhole(command_file);
  if (!command_text) {
    std::fprintf(stderr, "launch: cannot read the command file\n");
    return 254;
  }
  std::wstring command = FromUtf8(*command_text);

  wchar_t affinity_text[32] = {};
  const DWORD_PTR affinity = GetEnvironmentVariableW(L"SFX_LAUNCH_AFFINITY", affinity_text, 32) > 0
                                 ? std::wcstoul(affinity_text, nullptr, 10)
                                 : 0;

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, affinity != 0 ? CREATE_SUSPENDED : 0,
                      nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "launch: CreateProcess failed with error %lu\n", GetLastError());
    return 255;
  }
  const helpers::Process child(info);
  if (affinity != 0) {
    if (!SetProcessAffinityMask(child.process.get(), affinity)) {
      std::fprintf(stderr, "launch: SetProcessAffinityMask failed with error %lu\n", GetLastError());
      TerminateProcess(child.process.get(), 255);
      return 255;
    }
    ResumeThread(child.thread.get());
  }
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(child.process.get(), &code);
  const std::wstring exit_file = command_file + L".exit";
  const helpers::Handle out = helpers::Own(CreateFileW(exit_file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string text = std::to_string(code);
  DWORD written = 0;
  if (out) WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return static_cast<int>(code);
}
