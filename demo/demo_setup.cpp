// The demo package's setup program. It installs nothing: it writes what it was handed (its
// arguments, its current folder and the files there) to sfx-demo-report.txt in the folder named
// by its first argument, which is the folder the package was started from.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const fs::path out_dir = argc > 1 ? fs::path(argv[1]) : fs::current_path();
  std::ofstream report(out_dir / "sfx-demo-report.txt", std::ios::binary);
  if (!report) return 1;

  report << "arguments:\n";
  for (int i = 0; i < argc; ++i) report << "  [" << i << "] " << argv[i] << "\n";

  std::error_code error;
  const fs::path here = fs::current_path(error);
  report << "current folder: " << here.string() << "\n";

  report << "files in the current folder:\n";
  for (fs::recursive_directory_iterator it(here, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    report << "  " << fs::relative(it->path(), here).string() << "  (" << it->file_size() << " bytes)\n";
  }

  std::ifstream readme(here / "readme.txt");
  std::string line;
  if (std::getline(readme, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    report << "readme.txt begins: " << line << "\n";
  }
  return 0;
}
