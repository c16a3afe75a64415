// The setup program of the extraction benchmark: notes the moment it starts, as a FILETIME in
// decimal, in the file "started" in the folder its command line names (the stub's folder), and
// ends. Anything may follow its image in the file, to give the setup program a size.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  FILETIME now;
  GetSystemTimePreciseAsFileTime(&now);
  const unsigned long long stamp =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // The command line is the program's own path, one blank, then the folder, unquoted.
  const std::string line = GetCommandLineA();
  const std::size_t blank = line.find(' ');
  if (blank == std::string::npos) return 1;
  const std::string path = line.substr(blank + 1) + "\\started";
  FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "%llu\n", stamp);
  std::fclose(out);
  return 0;
}
