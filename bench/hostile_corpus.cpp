// Writes hostile packages for the scripts that run sfxpack on them: every case of
// tests/support/hostile_packages.h, an entry past the stub's 32-bit streams, and names of many
// folder levels.
//
//   hostile_corpus STUB FOLDER          one package per case, named CASE.exe
//   hostile_corpus STUB FOLDER LEVELS   deep-LEVELS.exe, one entry LEVELS folders down
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/hostile_packages.h"
#include "support/pe_fixture.h"

namespace {

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: hostile_corpus STUB FOLDER [LEVELS]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<std::uint8_t> stub((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const std::filesystem::path folder = argv[2];
  std::filesystem::create_directories(folder);
  try {
    if (argc == 4) {
      unsigned levels = 0;
      std::from_chars(argv[3], argv[3] + std::string(argv[3]).size(), levels);
      std::string name;
      for (unsigned i = 0; i < levels; ++i) name += "a\\";
      const sfx::test::HostileCase deep{
          "Deep",
          "setup.exe",
          {sfx::test::Entry("setup.exe", sfx::test::kHostileStamp, sfx::test::LiteralStream("MZ")),
           sfx::test::Entry(name + "f.txt", sfx::test::kHostileStamp, "deep")},
          0,
          ""};
      Write(folder / ("deep-" + std::to_string(levels) + ".exe"), sfx::test::HostilePackage(stub, deep));
      return 0;
    }
    for (const sfx::test::HostileCase& c : sfx::test::HostileCases())
      Write(folder / (c.name + ".exe"), sfx::test::HostilePackage(stub, c));
    // Stretched as the last section, which a stub with a relocation section after its resources
    // would not allow: the small image of the tests instead.
    sfx::test::WriteHugeEntryPackage(sfx::test::PeFixture{}.Make(), (folder / "HugeEntry.exe").string(),
                                     2684354560ull);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hostile_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
