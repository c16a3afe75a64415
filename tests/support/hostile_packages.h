// Hostile packages made in code: names that leave the folder or cannot be written, entries cut
// short, files that are also folders, names that land on one file, damaged setup programs, and
// names and time stamps that must come through unharmed. Each case says what list, list --json
// and extract into an empty folder must end with; they always agree.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/package_bytes.h"
#include "tools/sfxpack/pe_image.h"
#include "tools/sfxpack/pe_resources.h"

namespace sfx::test {

struct HostileCase {
  std::string name;                      // in words: the test's and the file's name
  std::string setup;                     // the setup program name as stored
  std::vector<std::string> entries;      // the "FILES" resources, numbered from 1000
  int exit_code = 0;                     // of list, list --json and extract
  std::string message;                   // part of what list reports and extract says
  std::u16string files_type = u"FILES";  // the type name of the entries as stored
  // Resources stored a second time, in German (1031): 500 to 502 for the texts, from 1000 the
  // entries.
  std::vector<std::pair<std::uint32_t, std::string>> also_in_german = {};
  // Makes the whole package instead, for what a resource tree cannot express.
  std::vector<std::uint8_t> (*make)(std::span<const std::uint8_t> stub) = nullptr;
};

inline void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

inline constexpr std::uint64_t kHostileStamp = 0x01D9000000000000ull;

std::vector<std::uint8_t> OverlappingNamesPackage(std::span<const std::uint8_t> stub);

inline std::vector<HostileCase> HostileCases() {
  const std::string setup = Entry("setup.exe", kHostileStamp, LiteralStream("MZ setup"));
  auto file = [](const std::string& name, const std::string& payload = "data") {
    return Entry(name, kHostileStamp, payload);
  };
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "a\\";
  return {
      {"Traversal",
       "setup.exe",
       {setup, file("..\\escaped.txt")},
       1,
       "Invalid file name in package: ..\\escaped.txt"},
      {"AbsolutePath", "setup.exe", {setup, file("/tmp/escaped.txt")}, 1, "Invalid file name in package"},
      {"DriveRelative", "setup.exe", {setup, file("C:escaped.txt")}, 1, "Invalid file name in package"},
      {"FileBesideItsFolder",
       "setup.exe",
       {setup, file("a"), file("a\\b")},
       1,
       "which entry 1002 needs as a folder"},
      {"FolderBesideItsFile",
       "setup.exe",
       {setup, file("a\\b"), file("a")},
       1,
       "which entry 1001 needs as a folder"},
      {"ForwardSlash", "setup.exe", {setup, file("a/b.txt")}, 1, "holds a \"/\""},
      {"HundredKilobyteName", "setup.exe", {setup, file(std::string(100000, 'x'))}, 1, "bytes long"},
      {"ThreeThousandLevels", "setup.exe", {setup, file(deep + "f.txt")}, 1, "bytes long"},
      {"LongPart", "setup.exe", {setup, file(std::string(200, '\xE9'))}, 1, "longer than the 255 bytes"},
      {"EndsInsideItsHeader",
       "setup.exe",
       {setup, std::string("short.txt") + '\0' + "abc"},
       1,
       "entry 1001 ends inside its header"},
      {"SameNameTwice",
       "setup.exe",
       {setup, file("dup.txt", "first"), file("dup.txt", "second")},
       1,
       "entries 1001 and 1002 are both written to dup.txt"},
      {"DamagedSetupProgram",
       "setup.exe",
       {Entry("setup.exe", kHostileStamp, LiteralStream("MZ", false)), file("a.txt")},
       1,
       "damaged"},
      {"EmptySetupName", "", {setup}, 1, "the setup program name is empty"},
      {"SetupProgramMissing",
       "nothere.exe",
       {setup},
       1,
       "no entry is named like the setup program nothere.exe"},
      {"NoEntries", "setup.exe", {}, 1, "No embedded files found."},
      {"UndefinedBytes",
       "setup.exe",
       {setup, file("hole\x81.txt", "one"), file("hole\x8D.txt", "two")},
       0,
       ""},
      {"ControlCharacters",
       "setup.exe",
       {setup, file("esc\x1b[2J.txt"), file("bel\x07 cr\r lf\n.txt")},
       1,
       "which no Windows file name may hold"},
      {"Wildcard", "setup.exe", {setup, file("a"), file("*\\b")}, 1, "holds the character 0x2A"},
      {"DeviceName",
       "setup.exe",
       {setup, file("sub\\NUL.txt")},
       1,
       "Invalid file name in package: sub\\NUL.txt"},
      {"TrailingDot", "setup.exe", {setup, file("readme.")}, 1, "Invalid file name in package: readme."},
      {"ConsoleName", "setup.exe", {setup, file("CONIN$")}, 1, "Invalid file name in package: CONIN$"},
      {"PortZero",
       "setup.exe",
       {setup, file("sub\\lpt0.log")},
       1,
       "Invalid file name in package: sub\\lpt0.log"},
      // Code page 1252's superscript one, which Windows reads as the device COM1.
      {"SuperscriptPort",
       "setup.exe",
       {setup, file("COM\xB9.txt")},
       1,
       "Invalid file name in package: COM\xC2\xB9.txt"},
      {"LetterCaseOnly",
       "setup.exe",
       {setup, file("Readme.txt"), file("README.TXT")},
       1,
       "Two files in the package have the same name: Readme.txt and README.TXT"},
      {"FarTimeStamps",
       "setup.exe",
       {setup, Entry("late.txt", 0x8000000000000000ull, "x"), Entry("last.txt", 0xFFFFFFFFFFFFFFFFull, "y")},
       0,
       ""},
      // Which language the loader picks depends on the user's: the package means two things.
      {"SetupProgramInTwoLanguages",
       "setup.exe",
       {setup, file("a.txt")},
       1,
       "entry 1000 is stored in 2 languages: which one the stub extracts depends on the user's language",
       u"FILES",
       {{1000, Entry("setup.exe", kHostileStamp, LiteralStream(std::string(4096, 'M')))}}},
      {"SetupNameInTwoLanguages",
       "setup.exe",
       {setup, file("other.exe")},
       1,
       "the setup program name (RT_RCDATA 502) is stored in 2 languages",
       u"FILES",
       {{502, std::string("other.exe") + '\0'}}},
      {"CaptionInTwoLanguages",
       "setup.exe",
       {setup},
       1,
       "the caption (RT_RCDATA 501) is stored in 2 languages",
       u"FILES",
       {{501, std::string("Anders") + '\0'}}},
      {"FilesTypeInLowerCase", "setup.exe", {setup, file("a.txt")}, 1, "not spelt \"FILES\"", u"files"},
      {"ThirtyThousandOverlappingNames",
       "setup.exe",
       {},
       1,
       "damaged resource directory: its names overlap",
       u"FILES",
       {},
       OverlappingNamesPackage},
  };
}

// The stub with the case's texts and entries as its package resources, and a content table's
// bytes when given.
inline std::vector<std::uint8_t> HostilePackage(std::span<const std::uint8_t> stub, const HostileCase& c,
                                                const std::optional<std::string>& table = std::nullopt) {
  if (c.make != nullptr) return c.make(stub);
  static const std::string kPrompt(1, '\0');
  static const std::string kCaption = std::string("Hostile") + '\0';
  const std::string setup = c.setup + '\0';
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(stub));
  const auto lang = pe::ResourceKey::Id(0);
  auto& texts = tree[pe::ResourceKey::Id(pe::kRtRcData)];
  texts[pe::ResourceKey::Id(500)] = {{lang, {bytes(kPrompt), 0}}};
  texts[pe::ResourceKey::Id(501)] = {{lang, {bytes(kCaption), 0}}};
  texts[pe::ResourceKey::Id(502)] = {{lang, {bytes(setup), 0}}};
  if (table) texts[pe::ResourceKey::Id(kContentTableId)] = {{lang, {bytes(*table), 0}}};
  for (std::size_t i = 0; i < c.entries.size(); ++i)
    tree[pe::ResourceKey::Name(c.files_type)][pe::ResourceKey::Id(1000 + static_cast<std::uint32_t>(i))] = {
        {lang, {bytes(c.entries[i]), 0}}};
  for (const auto& [id, content] : c.also_in_german) {
    auto& names = id < 1000 ? texts : tree[pe::ResourceKey::Name(c.files_type)];
    names[pe::ResourceKey::Id(id)][pe::ResourceKey::Id(1031)] = {bytes(content), 0};
  }
  return pe::RewriteResources(pe::Image::Parse(stub), tree, {});
}

// A package whose resource directory of a megabyte or two names 30,000 resources, each name a
// different start in one run of 96,000 code units: each reads as a name of 32,768 units or more,
// 3 GB of names in all.
inline std::vector<std::uint8_t> OverlappingNamesPackage(std::span<const std::uint8_t> stub) {
  constexpr std::uint32_t kNames = 30000;
  std::string run((kNames + 65536) * 2, '\0');
  for (std::size_t i = 0; i < run.size() / 2; ++i) {
    const auto unit = static_cast<std::uint16_t>(0x8000 | ((i * 2654435761u) >> 13 & 0x7FFF));
    run[2 * i] = static_cast<char>(unit & 0xFF);
    run[2 * i + 1] = static_cast<char>(unit >> 8);
  }
  HostileCase plain{"", "setup.exe", {Entry("setup.exe", kHostileStamp, LiteralStream("MZ"))}, 0, ""};
  std::vector<std::uint8_t> file = HostilePackage(stub, plain);
  pe::ResourceTree tree = pe::ReadResources(pe::Image::Parse(file));
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  const auto lang = pe::ResourceKey::Id(0);
  tree[pe::ResourceKey::Id(pe::kRtRcData)][pe::ResourceKey::Id(900)] = {{lang, {bytes(run), 0}}};
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < kNames; ++i) names.push_back(std::to_string(100000 + i));
  for (const std::string& name : names) {
    tree[pe::ResourceKey::Name(u"NAMES")][pe::ResourceKey::Name(std::u16string(name.begin(), name.end()))] = {
        {lang, {bytes(name), 0}}};
  }
  file = pe::RewriteResources(pe::Image::Parse(file), tree, {});
  // Every name of type NAMES pointed into the run instead.
  const pe::Image image = pe::Image::Parse(file);
  const pe::DataDirectory directory = image.Directory(pe::kDirResource);
  const pe::Section& section = *image.SectionAt(directory.address);
  const std::size_t root = section.raw_pointer + (directory.address - section.virtual_address);
  const pe::ResourceTree written = pe::ReadResources(image);
  const pe::ResourceData* data =
      pe::FindResource(written, pe::ResourceKey::Id(pe::kRtRcData), pe::ResourceKey::Id(900));
  const std::uint64_t run_at = static_cast<std::uint64_t>(data->bytes.data() - file.data()) - root;
  // NAMES is the root's only named type, its first entry; its table lists the 30,000 names.
  const std::size_t types = root + 16;
  const std::size_t table = root + (pe::LoadU32(file, types + 4) & 0x7FFFFFFF);
  for (std::uint32_t i = 0; i < kNames; ++i)
    pe::StoreU32(file, table + 16 + 8 * i, static_cast<std::uint32_t>(0x80000000u | (run_at + 2 * i)));
  return file;
}

// Writes to path a package of stub whose entry 1001, "big.bin", claims size bytes: the
// resource section is stretched to hold it, and the file past the real bytes is a hole.
inline void WriteHugeEntryPackage(std::span<const std::uint8_t> stub, const std::string& path,
                                  std::uint64_t size) {
  HostileCase c{"HugeEntry",
                "setup.exe",
                {Entry("setup.exe", kHostileStamp, LiteralStream("MZ")),
                 Entry("big.bin", kHostileStamp, "PLACEHOLDER")},
                0,
                ""};
  std::vector<std::uint8_t> file = HostilePackage(stub, c);
  const pe::Image image = pe::Image::Parse(file);
  const pe::DataDirectory directory = image.Directory(pe::kDirResource);
  const pe::Section& section = image.Sections().back();
  const pe::ResourceTree tree = pe::ReadResources(image);
  const pe::ResourceData* big =
      pe::FindResource(tree, pe::ResourceKey::Name(u"FILES"), pe::ResourceKey::Id(1001));
  if (big == nullptr || image.SectionAt(directory.address) != &section)
    throw std::logic_error("no entry 1001 in the last section");
  const std::uint64_t at = static_cast<std::uint64_t>(big->bytes.data() - file.data());
  const std::uint32_t rva = static_cast<std::uint32_t>(section.virtual_address + (at - section.raw_pointer));
  // The data entry: the RVA and size of the placeholder, side by side in the directory.
  const std::size_t dir_start = section.raw_pointer + (directory.address - section.virtual_address);
  std::size_t entry = 0;
  for (std::size_t i = dir_start; i + 8 <= at && entry == 0; i += 4) {
    if (pe::LoadU32(file, i) == rva && pe::LoadU32(file, i + 4) == big->bytes.size()) entry = i;
  }
  if (entry == 0) throw std::logic_error("no data entry for entry 1001");
  const std::uint64_t end = at + size;
  const std::uint64_t raw_size = pe::AlignUp(end - section.raw_pointer, image.FileAlignment());
  pe::StoreU32(file, entry + 4, static_cast<std::uint32_t>(size));
  const std::size_t header =
      image.SectionTableOffset() + pe::kSectionHeaderSize * (image.Sections().size() - 1);
  pe::StoreU32(file, header + pe::section::kVirtualSize, static_cast<std::uint32_t>(raw_size));
  pe::StoreU32(file, header + pe::section::kSizeOfRawData, static_cast<std::uint32_t>(raw_size));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (::truncate(path.c_str(), static_cast<off_t>(section.raw_pointer + raw_size)) != 0)
    throw std::runtime_error("cannot stretch " + path);
}

}  // namespace sfx::test
