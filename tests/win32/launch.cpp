// launch: starts a program with an exact command line and ends with that program's exit code.
//
//   launch.exe CMDLINE_FILE [NAME=VALUE...]
//
// The file holds the command line bytes as the started program is to receive them (program path
// included, quotes as written). A launcher that builds the command line from separate arguments would
// quote and escape them, which would hide exactly the forms a command-line parser must handle.
// Each NAME=VALUE sets a variable of the environment the program inherits (TMP, for instance).
// Exit code 254: the file could not be read; 255: the program could not be started.
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: launch CMDLINE_FILE [NAME=VALUE...]\n");
    return 254;
  }
  for (int i = 2; i < argc; ++i) {
    const std::string assignment = argv[i];
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos || equals == 0) return 254;
    SetEnvironmentVariableA(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str());
  }
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "launch: cannot open %s\n", argv[1]);
    return 254;
  }
  std::string command(32768, '\0');
  DWORD got = 0;
  const BOOL read = ReadFile(file, command.data(), static_cast<DWORD>(command.size() - 1), &got, nullptr);
  CloseHandle(file);
  if (!read) return 254;
  command.resize(got);

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "launch: CreateProcess failed with error %lu\n", GetLastError());
    return 255;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
