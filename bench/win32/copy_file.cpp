// The yardstick of the extraction benchmark: copies one file to another with CopyFileA, as a
// plain copy of the setup program's bytes would be made.
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return CopyFileA(argv[1], argv[2], FALSE) ? 0 : 1;
}
