// launch: starts a program with an exact command line and ends with that program's exit code.
//
//   launch.exe CMDLINE_FILE [NAME=VALUE...]
//
// The file holds the command line bytes as the started program is to receive them (program path
// included, quotes as written). A launcher that builds the command line from separate arguments would
// quote and escape them, which would hide exactly the forms a command-line parser must handle.
// Each NAME=VALUE sets a variable of the environment the program inherits (TMP, for instance).
// Exit code 254: bad arguments or an unreadable file; 255: the program could not be started.
// The program's whole 32-bit exit code is also written, in decimal, to CMDLINE_FILE.exit: a Linux
// parent sees only its low 8 bits.
#include <windows.h>

#include <cstdio>
#include <string>

#include "handles.h"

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

  std::string command(32768, '\0');
  {
    const helpers::Handle file = helpers::Own(CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD got = 0;
    if (!file ||
        !ReadFile(file.get(), command.data(), static_cast<DWORD>(command.size() - 1), &got, nullptr)) {
      std::fprintf(stderr, "launch: cannot read %s\n", argv[1]);
      return 254;
    }
    command.resize(got);
  }

  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &info)) {
    std::fprintf(stderr, "launch: CreateProcess failed with error %lu\n", GetLastError());
    return 255;
  }
  const helpers::Process child(info);
  WaitForSingleObject(child.process.get(), INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(child.process.get(), &code);
  const std::string exit_file = std::string(argv[1]) + ".exit";
  const helpers::Handle out = helpers::Own(CreateFileA(exit_file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const std::string text = std::to_string(code);
  DWORD written = 0;
  if (out) WriteFile(out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return static_cast<int>(code);
}
