// sfxpack extract on hostile packages, into a folder that holds links planted by an attacker.
// After every input: nothing outside the folder changed, a failed extract left the folder as it
// was, no temporary file stayed, and list agrees with an extract into an empty folder.
//
// The input is the package's setup program name, then its "FILES" entries as stored (name, NUL,
// time stamp, payload), separated by the two bytes FF FE; after the last FF FD, if there is one,
// the bytes of its content table.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_platform.h"
#include "tests/support/command.h"
#include "tests/support/hostile_packages.h"
#include "tests/support/pe_fixture.h"
#include "tools/sfxpack/commands.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSeparator = "\xFF\xFE";
constexpr std::string_view kTableSeparator = "\xFF\xFD";

extern std::string said;

void Check(bool condition, const char* what) {
  if (!condition) {
    fprintf(stderr, "fuzz_extract: %s\n%s", what, said.c_str());
    abort();
  }
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& p = it->path();
    std::string what;
    struct stat st {};
    ::lstat(p.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      what = "link " + fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      what = "folder";
    } else {
      std::ifstream in(p, std::ios::binary);
      what = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    files[p.lexically_relative(root).string()] = what;
  }
  return files;
}

// The last part of each stored name: a package may store a name of the temporary form itself.
std::set<std::string> StoredFileNames(const std::vector<std::string>& entries) {
  std::set<std::string> names;
  for (const std::string& entry : entries) {
    const std::string_view name = std::string_view(entry).substr(0, entry.find('\0'));
    const std::size_t cut = name.find_last_of("\\/");
    names.emplace(cut == std::string_view::npos ? name : name.substr(cut + 1));
  }
  return names;
}

// Whether a temporary file of the run stayed in the folder.
bool TemporaryStayed(const fs::path& root, const std::set<std::string>& stored) {
  for (const auto& [path, what] : Snapshot(root)) {
    const std::string name = fs::path(path).filename().string();
    if (sfx::host::IsTemporaryName(name) && !stored.contains(name)) return true;
  }
  return false;
}

// What the commands said, shown when a check fails.
std::string said;

// The command reading the package whole, or in windows of a page (as sfxpack.exe reads one too
// large for its address space).
int Run(int (*command)(const std::vector<std::string>&, std::ostream&, std::ostream&,
                       const sfx::host::MappingLimits&),
        const std::vector<std::string>& args, const sfx::host::MappingLimits& limits = {}) {
  std::ostringstream out, err;
  const int code = command(args, out, err, limits);
  said += args[0] + " -> " + std::to_string(code) + "\n" + out.str() + err.str();
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> stub = sfx::test::PeFixture{}.Make();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  sfx::test::HostileCase c;
  std::optional<std::string> table;
  if (const std::size_t at = input.rfind(kTableSeparator); at != std::string_view::npos) {
    table.emplace(input.substr(at + kTableSeparator.size()));
    input = input.substr(0, at);
  }
  for (bool first = true;; first = false) {
    const std::size_t cut = input.find(kSeparator);
    const std::string_view record = input.substr(0, cut);
    if (first) {
      c.setup.assign(record.substr(0, record.find('\0')));
    } else {
      c.entries.emplace_back(record);
    }
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + kSeparator.size());
  }
  std::vector<std::uint8_t> package;
  try {
    package = sfx::test::HostilePackage(stub, c, table);
  } catch (const std::exception&) {
    return 0;  // more than the PE format can hold
  }

  std::string pattern = (fs::temp_directory_path() / "fuzz-extract-XXXXXX").string();
  const fs::path work = ::mkdtemp(pattern.data());
  std::ofstream(work / "pkg.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
  fs::create_directories(work / "outside");
  fs::create_directories(work / "out");
  std::ofstream(work / "outside" / "kept.txt") << "outside";
  std::ofstream(work / "out" / "old.txt") << "the user's";
  fs::create_hard_link(work / "outside" / "kept.txt", work / "out" / "hard.txt");
  fs::create_symlink(work / "outside" / "kept.txt", work / "out" / "file-link");
  fs::create_directory_symlink(work / "outside", work / "out" / "link");
  const auto outside = Snapshot(work / "outside");
  const auto before = Snapshot(work / "out");

  const std::string pkg = (work / "pkg.exe").string();
  said.clear();
  const int planted = Run(sfx::pack::ExtractCommand, {pkg, (work / "out").string()});
  const int empty = Run(sfx::pack::ExtractCommand, {pkg, (work / "empty").string()});
  const int listed = Run(sfx::pack::ListCommand, {pkg});
  const int windowed =
      Run(sfx::pack::ExtractCommand, {pkg, (work / "windowed").string()}, sfx::test::kPageWindows);
  const int listed_windowed = Run(sfx::pack::ListCommand, {pkg}, sfx::test::kPageWindows);

  Check(Snapshot(work / "outside") == outside, "a file outside the folder changed");
  Check(fs::is_regular_file(work / "outside" / "kept.txt"), "the file outside is gone");
  if (planted != 0) Check(Snapshot(work / "out") == before, "a failed extract left something behind");
  if (empty != 0) Check(!fs::exists(work / "empty"), "a failed extract left its folder behind");
  const auto stored = StoredFileNames(c.entries);
  Check(!TemporaryStayed(work / "out", stored), "a temporary file stayed");
  Check(!TemporaryStayed(work / "empty", stored), "a temporary file stayed");
  Check(listed == empty, "list and extract into an empty folder disagree");
  Check(windowed == empty && listed_windowed == listed, "a package read in windows reads otherwise");
  if (empty == 0)
    Check(Snapshot(work / "windowed") == Snapshot(work / "empty"), "read in windows, it extracts otherwise");

  std::error_code ignored;
  fs::remove_all(work, ignored);
  return 0;
}
