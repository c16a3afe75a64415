// Writes sfxpack's manual page or its bash completion, made from the tool's own option tables.
//   sfxpack_doc man|completion OUT
#include <fstream>
#include <iostream>
#include <string_view>

#include "tools/sfxpack/help.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: sfxpack_doc man|completion OUT\n";
    return 2;
  }
  const std::string_view what = argv[1];
  if (what != "man" && what != "completion") {
    std::cerr << "sfxpack_doc: unknown " << what << "\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << (what == "man" ? sfx::pack::ManPage() : sfx::pack::BashCompletion());
  out.close();
  if (!out) {
    std::cerr << "sfxpack_doc: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
